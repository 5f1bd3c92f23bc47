(* demo.mod - Beispielmodul für ein C167-Board                        *)
(* Ein Lauflicht an Port 2: die LEDs wandern von P2.0 nach P2.7, ein    *)
(* Zähler zählt die Runden, eine Unterroutine verzögert jeden Schritt. *)
(* Übersetzt für den Start bei 0E000h.                                  *)

MODULE Demo;

FROM C167 IMPORT P2, DP2, DISWDT;

CONST
  LedMask   = 00FFH;       (* acht LEDs an P2.0 .. P2.7 *)
  DelayLoop = 0040H;       (* Wartezeit pro Schritt *)
  Rounds    = 100;         (* nach so vielen Runden von vorn *)

VAR
  Counter : CARDINAL;      (* Anzahl der Runden *)
  Pattern : CARDINAL;      (* aktuelles LED-Muster *)

(* Wartet n Schleifen lang; grob, aber ohne Timer. *)
PROCEDURE Delay(n : CARDINAL);
BEGIN
  WHILE n # 0 DO
    DEC(n)
  END
END Delay;

(* Schiebt das Muster um eine LED weiter und zählt volle Runden. *)
PROCEDURE NextPattern;
BEGIN
  Pattern := Pattern * 2;
  IF Pattern > LedMask THEN
    Pattern := 1;
    INC(Counter)           (* eine Runde ist fertig *)
  END;
  P2 := Pattern
END NextPattern;

BEGIN (* Demo *)
  DISWDT;                  (* Watchdog aus, das Board läuft frei *)
  DP2 := LedMask;          (* Port 2 als Ausgang *)
  P2 := 0;
  Counter := 0;
  Pattern := 1;
  LOOP
    NextPattern;
    Delay(DelayLoop);
    IF Counter = Rounds THEN
      Counter := 0         (* Zähler läuft über: von vorn *)
    END
  END
END Demo.
