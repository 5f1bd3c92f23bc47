(* faults.mod - Beispielmodul: Laufzeitfehler auf dem C167-Board       *)
(* Rechnet mit MUL und DIV und löst dann nacheinander jede Prüfung aus: *)
(* Indexfehler, Überlauf, Stapelüberlauf. Jedes "run" führt zum         *)
(* nächsten. Übersetzt für den Start bei 0E000h.                        *)

MODULE Faults;

FROM C167 IMPORT DISWDT;

CONST
  Size  = 8;               (* Einträge der Tabelle *)
  Scale = 5000;            (* Faktor, mit dem der Mittelwert überläuft *)

VAR
  Sum   : CARDINAL;        (* Summe der Tabelle *)
  Mean  : CARDINAL;        (* Mittelwert *)
  Index : CARDINAL;        (* Laufindex *)
  Big   : CARDINAL;        (* Mittelwert * Scale *)
  Depth : CARDINAL;        (* Rekursionstiefe *)
  Table : ARRAY [0..Size-1] OF CARDINAL;   (* Quadrate *)

(* Ruft sich selbst auf, bis der Stapel überläuft. *)
PROCEDURE Deep;
BEGIN
  INC(Depth);
  Deep
END Deep;

BEGIN (* Faults *)
  DISWDT;                  (* Watchdog aus *)
  Sum := 0;
  FOR Index := 0 TO Size-1 DO
    Table[Index] := Index * Index;
    Sum := Sum + Table[Index]
  END;
  Mean := Sum DIV Size;    (* 140 DIV 8 = 17 *)
  Index := Size;
  Table[Index] := Mean;    (* Indexfehler: Index = Size *)
  Big := Mean * Scale;     (* Überlauf: 85000 > 65535 *)
  Depth := 0;
  Deep;                    (* Stapelüberlauf *)
  LOOP END
END Faults.
