/*
 * Expands a 16 by 16 grid of mnemonics and lengths into a flat table indexed by an instruction's
 * first byte. A cell's place in the grid is its opcode, the row being the high nibble and the
 * column the low one, so the order of cells must not change. The first call of opcodeTable() has
 * makeTable() build the flat table, and later calls return the same array. Where the second byte
 * selects the instruction, the mnemonic names the alternatives, as in ATOMIC/EXTR.
 */
#include "c166_decode.h"

namespace c166 {

namespace {

// One row of the opcode table: 16 first bytes xyh for y = 0..F. A length
// of 0 marks an undefined opcode.
struct Cell
{
    const char* mnemonic;
    // In bytes. The 0 stays inside this file, since makeTable() turns it into length 2 with
    // defined false.
    std::uint8_t length;
};
using Row = std::array<Cell, 16>;

// The rows of the manual's encoding tables, 0xh to Fxh. Columns Dh, Eh and
// Fh are JMPR cc, BCLR bitoff.x and BSET bitoff.x in every row.
constexpr std::array<Row, 16> kRows{{
    {{{"ADD", 2}, {"ADDB", 2}, {"ADD", 4}, {"ADDB", 4}, {"ADD", 4}, {"ADDB", 4}, {"ADD", 4},
      {"ADDB", 4}, {"ADD", 2}, {"ADDB", 2}, {"BFLDL", 4}, {"MUL", 2}, {"ROL", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"ADDC", 2}, {"ADDCB", 2}, {"ADDC", 4}, {"ADDCB", 4}, {"ADDC", 4}, {"ADDCB", 4},
      {"ADDC", 4}, {"ADDCB", 4}, {"ADDC", 2}, {"ADDCB", 2}, {"BFLDH", 4}, {"MULU", 2},
      {"ROL", 2}, {"JMPR", 2}, {"BCLR", 2}, {"BSET", 2}}},
    {{{"SUB", 2}, {"SUBB", 2}, {"SUB", 4}, {"SUBB", 4}, {"SUB", 4}, {"SUBB", 4}, {"SUB", 4},
      {"SUBB", 4}, {"SUB", 2}, {"SUBB", 2}, {"BCMP", 4}, {"PRIOR", 2}, {"ROR", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"SUBC", 2}, {"SUBCB", 2}, {"SUBC", 4}, {"SUBCB", 4}, {"SUBC", 4}, {"SUBCB", 4},
      {"SUBC", 4}, {"SUBCB", 4}, {"SUBC", 2}, {"SUBCB", 2}, {"BMOVN", 4}, {"?", 0}, {"ROR", 2},
      {"JMPR", 2}, {"BCLR", 2}, {"BSET", 2}}},
    {{{"CMP", 2}, {"CMPB", 2}, {"CMP", 4}, {"CMPB", 4}, {"?", 0}, {"?", 0}, {"CMP", 4},
      {"CMPB", 4}, {"CMP", 2}, {"CMPB", 2}, {"BMOV", 4}, {"DIV", 2}, {"SHL", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"XOR", 2}, {"XORB", 2}, {"XOR", 4}, {"XORB", 4}, {"XOR", 4}, {"XORB", 4}, {"XOR", 4},
      {"XORB", 4}, {"XOR", 2}, {"XORB", 2}, {"BOR", 4}, {"DIVU", 2}, {"SHL", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"AND", 2}, {"ANDB", 2}, {"AND", 4}, {"ANDB", 4}, {"AND", 4}, {"ANDB", 4}, {"AND", 4},
      {"ANDB", 4}, {"AND", 2}, {"ANDB", 2}, {"BAND", 4}, {"DIVL", 2}, {"SHR", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"OR", 2}, {"ORB", 2}, {"OR", 4}, {"ORB", 4}, {"OR", 4}, {"ORB", 4}, {"OR", 4}, {"ORB", 4},
      {"OR", 2}, {"ORB", 2}, {"BXOR", 4}, {"DIVLU", 2}, {"SHR", 2}, {"JMPR", 2}, {"BCLR", 2},
      {"BSET", 2}}},
    {{{"CMPI1", 2}, {"NEG", 2}, {"CMPI1", 4}, {"?", 0}, {"MOV", 4}, {"?", 0}, {"CMPI1", 4},
      {"IDLE", 4}, {"MOV", 2}, {"MOVB", 2}, {"JB", 4}, {"?", 0}, {"?", 0}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"CMPI2", 2}, {"CPL", 2}, {"CMPI2", 4}, {"?", 0}, {"MOV", 4}, {"?", 0}, {"CMPI2", 4},
      {"PWRDN", 4}, {"MOV", 2}, {"MOVB", 2}, {"JNB", 4}, {"TRAP", 2}, {"JMPI", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"CMPD1", 2}, {"NEGB", 2}, {"CMPD1", 4}, {"?", 0}, {"MOVB", 4}, {"DISWDT", 4},
      {"CMPD1", 4}, {"SRVWDT", 4}, {"MOV", 2}, {"MOVB", 2}, {"JBC", 4}, {"CALLI", 2},
      {"ASHR", 2}, {"JMPR", 2}, {"BCLR", 2}, {"BSET", 2}}},
    {{{"CMPD2", 2}, {"CPLB", 2}, {"CMPD2", 4}, {"?", 0}, {"MOVB", 4}, {"EINIT", 4}, {"CMPD2", 4},
      {"SRST", 4}, {"MOV", 2}, {"MOVB", 2}, {"JNBS", 4}, {"CALLR", 2}, {"ASHR", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"MOVBZ", 2}, {"?", 0}, {"MOVBZ", 4}, {"?", 0}, {"MOV", 4}, {"MOVBZ", 4}, {"SCXT", 4},
      {"?", 0}, {"MOV", 2}, {"MOVB", 2}, {"CALLA", 4}, {"RET", 2}, {"NOP", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"MOVBS", 2}, {"ATOMIC/EXTR", 2}, {"MOVBS", 4}, {"?", 0}, {"MOV", 4}, {"MOVBS", 4},
      {"SCXT", 4}, {"EXTP/EXTS", 4}, {"MOV", 2}, {"MOVB", 2}, {"CALLS", 4}, {"RETS", 2},
      {"EXTP/EXTS", 2}, {"JMPR", 2}, {"BCLR", 2}, {"BSET", 2}}},
    {{{"MOV", 2}, {"MOVB", 2}, {"PCALL", 4}, {"?", 0}, {"MOVB", 4}, {"?", 0}, {"MOV", 4},
      {"MOVB", 4}, {"MOV", 2}, {"MOVB", 2}, {"JMPA", 4}, {"RETP", 2}, {"PUSH", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
    {{{"MOV", 2}, {"MOVB", 2}, {"MOV", 4}, {"MOVB", 4}, {"MOVB", 4}, {"?", 0}, {"MOV", 4},
      {"MOVB", 4}, {"?", 0}, {"?", 0}, {"JMPS", 4}, {"RETI", 2}, {"POP", 2}, {"JMPR", 2},
      {"BCLR", 2}, {"BSET", 2}}},
}};

// A row with too many cells does not compile, but one with too few does: its last cells become a
// null mnemonic with length 0, which would come out here as undefined opcodes.
std::array<OpcodeInfo, 256> makeTable()
{
    std::array<OpcodeInfo, 256> table{};
    // The counter is wider than a byte because an 8-bit one would wrap from 255 to 0 and never end
    // the loop.
    for (std::size_t op = 0; op < 256; ++op) {
        // For example, 0xDA takes row 13, column 10, which is CALLS with 4 bytes.
        const Cell& cell = kRows[op >> 4][op & 0xF];
        // 0x8B, an empty cell, becomes "?", length 2, not defined, so code that advances by the
        // length still moves on. The 2 is typed because a plain int result would be a narrowing
        // error inside the braces.
        table[op] = {cell.mnemonic, cell.length == 0 ? std::uint8_t{2} : cell.length,
                     cell.length != 0};
    }
    return table;
}

} // namespace

const std::array<OpcodeInfo, 256>& opcodeTable()
{
    // Built once on first use, even with several threads, so static initializers elsewhere can
    // call this too. The returned reference stays valid until static objects are destroyed at
    // exit.
    static const std::array<OpcodeInfo, 256> table = makeTable();
    return table;
}

} // namespace c166
