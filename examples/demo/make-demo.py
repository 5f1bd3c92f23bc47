#!/usr/bin/env python3
"""Writes the example module sets: demo.mod, demo.lst, demo.hex, the same
three for faults, and stage2.bin.

The demo is a running light on port 2 in the Modula-2 style of a C16x
module; faults computes with multiply and divide and then runs into each of
the run-time checks (an index, an arithmetic overflow, a recursion that
overflows the stack). This script plays the compiler: it lays out each
module's code (every encoding as the C166 instruction set manual gives it),
writes the source and the listing, writes the code as a flat binary and lets
srec_cat (Debian package srecord) turn that binary into the Intel HEX image,
so the image is made by a tool that has nothing to do with this project.

Run it from anywhere; the files land beside it. The generated files are
committed, so nobody needs srec_cat to try the demo.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CODE_BASE = 0xE000

SOURCE = """\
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
"""


def line_of(text, source=None):
    """Number of the first source line that starts with `text` (stripped)."""
    for number, line in enumerate((source or SOURCE).splitlines(), start=1):
        if line.strip().startswith(text):
            return number
    raise SystemExit("no source line starts with " + repr(text))


def le16(value):
    return [value & 0xFF, (value >> 8) & 0xFF]


# The code in memory order: the module body (main) first, then the two
# procedures. Each entry: (source line or None, label or None, mnemonic,
# bytes or a function of the label table and the entry's own address).
def rel(target):
    """A JMPR/CALLR displacement: words from the next instruction."""
    def encode(labels, address, opcode):
        distance = (labels[target] - (address + 2)) // 2
        if not -128 <= distance <= 127:
            raise SystemExit("jump too far to " + target)
        return [opcode, distance & 0xFF]
    return encode


COUNTER = 0xF600
PATTERN = 0xF602
P2 = 0xFFC0


def nth_line(text, n):
    """Number of the n-th source line that is exactly `text` (1-based; -1 the last)."""
    found = [k for k, line in enumerate(SOURCE.splitlines(), 1) if line == text]
    return found[n - 1] if n > 0 else found[n]


def build_code():
    code = [
        # module body: main
        (line_of("DISWDT;"), "main", "DISWDT", [0xA5, 0x5A, 0xA5, 0xA5]),
        (line_of("DP2 := LedMask"), None, "MOV    DP2,#00FFh", [0xE6, 0xE1] + le16(0x00FF)),
        (line_of("P2 := 0;"), None, "MOV    R0,#0", [0xE0, 0x00]),
        (None, None, "MOV    P2,R0", [0xF6, 0xF0] + le16(P2)),
        (line_of("Counter := 0;"), None, "MOV    0F600h,R0", [0xF6, 0xF0] + le16(COUNTER)),
        (nth_line("  Pattern := 1;", 1), None, "MOV    R1,#1", [0xE0, 0x11]),
        (None, None, "MOV    0F602h,R1", [0xF6, 0xF1] + le16(PATTERN)),
        (line_of("NextPattern;"), "loop", "CALLR  NextPattern", ("NextPattern", 0xBB)),
        (line_of("Delay(DelayLoop)"), None, "MOV    R8,#0040h", [0xE6, 0xF8] + le16(0x0040)),
        (None, None, "CALLR  Delay", ("Delay", 0xBB)),
        (line_of("IF Counter = Rounds"), None, "MOV    R2,0F600h",
         [0xF2, 0xF2] + le16(COUNTER)),
        (None, None, "CMP    R2,#0064h", [0x46, 0xF2] + le16(100)),
        (None, None, "JMPR   cc_NE,endif1", ("endif1", 0x3D)),
        (line_of("Counter := 0   "), None, "MOV    R0,#0", [0xE0, 0x00]),
        (None, None, "MOV    0F600h,R0", [0xF6, 0xF0] + le16(COUNTER)),
        (nth_line("  END", -1), "endif1", "JMPR   cc_UC,loop", ("loop", 0x0D)),
        # PROCEDURE Delay(n): n arrives in R8
        (line_of("WHILE n # 0"), "Delay", "CMP    R8,#0", [0x48, 0x80]),
        (None, None, "JMPR   cc_EQ,wend", ("wend", 0x2D)),
        (line_of("DEC(n)"), None, "SUB    R8,#1", [0x28, 0x81]),
        (None, None, "JMPR   cc_UC,Delay", ("Delay", 0x0D)),
        (line_of("END Delay"), "wend", "RET", [0xCB, 0x00]),
        # PROCEDURE NextPattern
        (line_of("Pattern := Pattern * 2"), "NextPattern", "MOV    R1,0F602h",
         [0xF2, 0xF1] + le16(PATTERN)),
        (None, None, "SHL    R1,#1", [0x5C, 0x11]),
        (None, None, "MOV    0F602h,R1", [0xF6, 0xF1] + le16(PATTERN)),
        (line_of("IF Pattern > LedMask"), None, "CMP    R1,#00FFh", [0x46, 0xF1] + le16(0x00FF)),
        (None, None, "JMPR   cc_ULE,endif2", ("endif2", 0xFD)),
        (nth_line("    Pattern := 1;", 1), None, "MOV    R1,#1", [0xE0, 0x11]),
        (None, None, "MOV    0F602h,R1", [0xF6, 0xF1] + le16(PATTERN)),
        (line_of("INC(Counter)"), None, "MOV    R2,0F600h", [0xF2, 0xF2] + le16(COUNTER)),
        (None, None, "ADD    R2,#1", [0x08, 0x21]),
        (None, None, "MOV    0F600h,R2", [0xF6, 0xF2] + le16(COUNTER)),
        (line_of("P2 := Pattern"), "endif2", "MOV    P2,R1", [0xF6, 0xF1] + le16(P2)),
        (line_of("END NextPattern"), None, "RET", [0xCB, 0x00]),
    ]
    return place(code)


def place(code):
    """Addresses for the entries from CODE_BASE on, and the label table."""
    def size(entry):
        return 2 if isinstance(entry[3], tuple) else len(entry[3])

    labels, address = {}, CODE_BASE
    for entry in code:
        if entry[1]:
            labels[entry[1]] = address
        address += size(entry)

    placed, address = [], CODE_BASE
    for line, label, mnemonic, body in code:
        if isinstance(body, tuple):
            target, opcode = body
            data = rel(target)(labels, address, opcode)
            mnemonic = mnemonic.replace(target, "%05Xh" % labels[target])
        else:
            data = body
        placed.append((line, label, address, data, mnemonic))
        address += len(data)
    return placed, labels


FAULTS_SOURCE = """\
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
"""

SUM, MEAN, INDEX, BIG, DEPTH, TABLE = 0xF600, 0xF602, 0xF604, 0xF606, 0xF608, 0xF610
MDL = 0xFE0E


def build_faults():
    def line(text):
        return line_of(text, FAULTS_SOURCE)

    code = [
        # module body: main
        (line("DISWDT;"), "main", "DISWDT", [0xA5, 0x5A, 0xA5, 0xA5]),
        (line("Sum := 0;"), None, "MOV    R0,#0", [0xE0, 0x00]),
        (None, None, "MOV    0F600h,R0", [0xF6, 0xF0] + le16(SUM)),
        (line("FOR Index"), None, "MOV    R4,#0", [0xE0, 0x04]),
        (line("Table[Index] := Index * Index"), "for", "MOV    0F604h,R4",
         [0xF6, 0xF4] + le16(INDEX)),
        (None, None, "MULU   R4,R4", [0x1B, 0x44]),
        (None, None, "MOV    R5,MDL", [0xF2, 0xF5] + le16(MDL)),
        (None, None, "MOV    R6,R4", [0xF0, 0x64]),
        (None, None, "SHL    R6,#1", [0x5C, 0x16]),
        (None, None, "MOV    [R6+#0F610h],R5", [0xC4, 0x56] + le16(TABLE)),
        (line("Sum := Sum + Table[Index]"), None, "MOV    R1,0F600h",
         [0xF2, 0xF1] + le16(SUM)),
        (None, None, "ADD    R1,R5", [0x00, 0x15]),
        (None, None, "MOV    0F600h,R1", [0xF6, 0xF1] + le16(SUM)),
        (line("END;"), None, "CMPI1  R4,#7", [0x80, 0x74]),
        (None, None, "JMPR   cc_NE,for", ("for", 0x3D)),
        (line("Mean := Sum DIV Size"), None, "MOV    MDL,R1", [0xF6, 0xF1] + le16(MDL)),
        (None, None, "MOV    R2,#8", [0xE0, 0x82]),
        (None, None, "DIVU   R2", [0x5B, 0x22]),
        (None, None, "MOV    R3,MDL", [0xF2, 0xF3] + le16(MDL)),
        (None, None, "MOV    0F602h,R3", [0xF6, 0xF3] + le16(MEAN)),
        (line("Index := Size;"), None, "MOV    R4,#8", [0xE0, 0x84]),
        (None, None, "MOV    0F604h,R4", [0xF6, 0xF4] + le16(INDEX)),
        (line("Table[Index] := Mean"), None, "CMP    R4,#7", [0x48, 0x47]),
        (None, None, "JMPR   cc_ULE,inRange", ("inRange", 0xFD)),
        (None, None, "TRAP   #0Ch", [0x9B, 0x0C << 1]),
        (None, "inRange", "MOV    R6,R4", [0xF0, 0x64]),
        (None, None, "SHL    R6,#1", [0x5C, 0x16]),
        (None, None, "MOV    [R6+#0F610h],R3", [0xC4, 0x36] + le16(TABLE)),
        (line("Big := Mean * Scale"), None, "MOV    R5,#1388h", [0xE6, 0xF5] + le16(5000)),
        (None, None, "MULU   R3,R5", [0x1B, 0x35]),
        (None, None, "JMPR   cc_NV,noOverflow", ("noOverflow", 0x5D)),
        (None, None, "TRAP   #0Dh", [0x9B, 0x0D << 1]),
        (None, "noOverflow", "MOV    R7,MDL", [0xF2, 0xF7] + le16(MDL)),
        (None, None, "MOV    0F606h,R7", [0xF6, 0xF7] + le16(BIG)),
        (line("Depth := 0;"), None, "MOV    R0,#0", [0xE0, 0x00]),
        (None, None, "MOV    0F608h,R0", [0xF6, 0xF0] + le16(DEPTH)),
        (line("Deep;"), None, "CALLR  Deep", ("Deep", 0xBB)),
        (line("LOOP END"), "end", "JMPR   cc_UC,end", ("end", 0x0D)),
        # PROCEDURE Deep
        (line("INC(Depth)"), "Deep", "MOV    R8,0F608h", [0xF2, 0xF8] + le16(DEPTH)),
        (None, None, "ADD    R8,#1", [0x08, 0x81]),
        (None, None, "MOV    0F608h,R8", [0xF6, 0xF8] + le16(DEPTH)),
        (line("Deep"), None, "CALLR  Deep", ("Deep", 0xBB)),
        (line("END Deep"), None, "RET", [0xCB, 0x00]),
    ]
    return place(code)


def listing(placed, labels, source=None, module="Demo", stem="demo", names=None,
            variables=None):
    source = SOURCE if source is None else source
    names = ("main", "Delay", "NextPattern", "loop") if names is None else names
    if variables is None:
        variables = [("Counter", COUNTER), ("Pattern", PATTERN)]
    header = [
        "TarvikC16x Modula-2 Compiler  V2.1          Listing            Seite 1",
        "Modul: %s   Quelle: %s.mod   Code ab 0E000h" % (module, stem),
        "",
        "  Adresse   Code       Befehl                  Zeile",
        "",
    ]
    by_line = {}
    current = None
    for line, label, address, data, mnemonic in placed:
        if line is not None:
            current = line
        by_line.setdefault(current, []).append((line, label, address, data, mnemonic))

    out = list(header)
    for number, text in enumerate(source.splitlines(), start=1):
        if text.strip().startswith("BEGIN (* %s *)" % module):
            out.append("                      ;@ #MainStart: main")
            out.append("   \\0E000 : main:")
        for line, label, address, data, mnemonic in by_line.get(number, []):
            if label and label[0].isupper():
                out.append("   \\%05X : %s:" % (address, label))
            code = "".join("%02X" % b for b in data)
            row = "   \\%05X : %-10s %-24s" % (address, code, mnemonic)
            out.append(row + (";@ %d" % line if line is not None else "").rstrip())
            out[-1] = out[-1].rstrip()
    end = placed[-1][2] + len(placed[-1][3])
    out += [
        "",
        "Codegröße: %d Bytes (0E000h .. 0%04Xh)" % (end - CODE_BASE, end - 1),
        "",
        "Symboltabelle",
        "",
        "  Name          Art         Adresse",
    ]
    for name in names:
        out.append("   \\%05X : %s:" % (labels[name], name))
    for name, address in variables:
        out.append("  %-13s VAR         0%04Xh" % (name, address))
    return "\n".join(out) + "\n"


def stage2():
    """A second-stage loader stand-in: plausible code, B7h B7h only at its end."""
    body = [
        0xE6, 0xF0, 0x00, 0xE0,  # MOV  R0,#0E000h   where the image goes
        0xE6, 0xF1, 0x00, 0x00,  # MOV  R1,#0        record byte count
        0x9A, 0xB7, 0xFE, 0x70,  # JNB  S0RIR,$      wait for a byte
        0x7E, 0xB7,              # BCLR S0RIR
        0xF2, 0xF2, 0xB2, 0xFE,  # MOV  R2,S0RBUF
        0x46, 0xF2, 0x3A, 0x00,  # CMP  R2,#':'
        0x3D, 0xF8,              # JMPR cc_NE,wait
    ]
    # a table of hex digit values the loader uses to decode records
    table = [0xFF] * 48 + list(range(10)) + [0xFF] * 7 + list(range(10, 16))
    data = body + table + [0xCC, 0x00] * 4
    data += [0xB7, 0xB7]
    for i in range(len(data) - 2):
        assert not (data[i] == 0xB7 and data[i + 1] == 0xB7)
    return bytes(data)


def write_module(stem, source, placed, lst):
    image = bytearray()
    for _, _, address, data, _ in placed:
        assert address == CODE_BASE + len(image)
        image += bytes(data)
    with open(os.path.join(HERE, stem + ".mod"), "w", encoding="utf-8", newline="\n") as f:
        f.write(source)
    with open(os.path.join(HERE, stem + ".lst"), "w", encoding="utf-8", newline="\n") as f:
        f.write(lst)
    with tempfile.TemporaryDirectory() as tmp:
        binary = os.path.join(tmp, stem + ".bin")
        with open(binary, "wb") as f:
            f.write(image)
        subprocess.run(
            ["srec_cat", binary, "-binary", "-offset", "0x%X" % CODE_BASE,
             "-o", os.path.join(HERE, stem + ".hex"), "-intel",
             "-output_block_size=16", "-disable=exec-start-address"],
            check=True)


def main():
    placed, labels = build_code()
    write_module("demo", SOURCE, placed, listing(placed, labels))
    placed, labels = build_faults()
    write_module("faults", FAULTS_SOURCE, placed,
                 listing(placed, labels, FAULTS_SOURCE, "Faults", "faults",
                         ("main", "Deep", "for", "inRange", "noOverflow", "end"),
                         [("Sum", SUM), ("Mean", MEAN), ("Index", INDEX), ("Big", BIG),
                          ("Depth", DEPTH), ("Table", TABLE)]))
    with open(os.path.join(HERE, "stage2.bin"), "wb") as f:
        f.write(stage2())
    return 0


if __name__ == "__main__":
    sys.exit(main())
