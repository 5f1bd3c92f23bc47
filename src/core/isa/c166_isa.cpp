#include "c166_isa.h"

namespace c166 {

namespace {

using F = Form;
using W = Width;

// The first bytes that are not an ALU row nor one of the columns Dh, Eh, Fh
// (JMPR cc, BCLR, BSET in every row).
struct Entry
{
    std::uint8_t opcode;
    const char* mnemonic;
    std::uint8_t length;
    Form form;
    Width width;
    Flow flow = Flow::FallThrough;
};

constexpr Entry kOthers[] = {
    {0x0A, "BFLDL", 4, F::BitFieldLow, W::Word},
    {0x1A, "BFLDH", 4, F::BitFieldHigh, W::Word},
    {0x2A, "BCMP", 4, F::BitBit, W::Bit},
    {0x3A, "BMOVN", 4, F::BitBit, W::Bit},
    {0x4A, "BMOV", 4, F::BitBit, W::Bit},
    {0x5A, "BOR", 4, F::BitBit, W::Bit},
    {0x6A, "BAND", 4, F::BitBit, W::Bit},
    {0x7A, "BXOR", 4, F::BitBit, W::Bit},
    {0x0B, "MUL", 2, F::GprGpr, W::Word},
    {0x1B, "MULU", 2, F::GprGpr, W::Word},
    {0x2B, "PRIOR", 2, F::GprGpr, W::Word},
    {0x4B, "DIV", 2, F::GprLow, W::Word},
    {0x5B, "DIVU", 2, F::GprLow, W::Word},
    {0x6B, "DIVL", 2, F::GprLow, W::Word},
    {0x7B, "DIVLU", 2, F::GprLow, W::Word},
    {0x0C, "ROL", 2, F::GprGpr, W::Word},
    {0x1C, "ROL", 2, F::GprNibbleData, W::Word},
    {0x2C, "ROR", 2, F::GprGpr, W::Word},
    {0x3C, "ROR", 2, F::GprNibbleData, W::Word},
    {0x4C, "SHL", 2, F::GprGpr, W::Word},
    {0x5C, "SHL", 2, F::GprNibbleData, W::Word},
    {0x6C, "SHR", 2, F::GprGpr, W::Word},
    {0x7C, "SHR", 2, F::GprNibbleData, W::Word},
    {0xAC, "ASHR", 2, F::GprGpr, W::Word},
    {0xBC, "ASHR", 2, F::GprNibbleData, W::Word},
    // Compare and loop control.
    {0x80, "CMPI1", 2, F::GprNibbleData, W::Word},
    {0x90, "CMPI2", 2, F::GprNibbleData, W::Word},
    {0xA0, "CMPD1", 2, F::GprNibbleData, W::Word},
    {0xB0, "CMPD2", 2, F::GprNibbleData, W::Word},
    {0x82, "CMPI1", 4, F::GprMem, W::Word},
    {0x92, "CMPI2", 4, F::GprMem, W::Word},
    {0xA2, "CMPD1", 4, F::GprMem, W::Word},
    {0xB2, "CMPD2", 4, F::GprMem, W::Word},
    {0x86, "CMPI1", 4, F::GprImmediate, W::Word},
    {0x96, "CMPI2", 4, F::GprImmediate, W::Word},
    {0xA6, "CMPD1", 4, F::GprImmediate, W::Word},
    {0xB6, "CMPD2", 4, F::GprImmediate, W::Word},
    {0x81, "NEG", 2, F::GprHigh, W::Word},
    {0x91, "CPL", 2, F::GprHigh, W::Word},
    {0xA1, "NEGB", 2, F::GprHigh, W::Byte},
    {0xB1, "CPLB", 2, F::GprHigh, W::Byte},
    // Moves.
    {0x84, "MOV", 4, F::IndirectMem, W::Word},
    {0x94, "MOV", 4, F::MemIndirect, W::Word},
    {0xA4, "MOVB", 4, F::IndirectMem, W::Byte},
    {0xB4, "MOVB", 4, F::MemIndirect, W::Byte},
    {0x88, "MOV", 2, F::PreDecrementGpr, W::Word},
    {0x89, "MOVB", 2, F::PreDecrementGpr, W::Byte},
    {0x98, "MOV", 2, F::GprPostIncrement, W::Word},
    {0x99, "MOVB", 2, F::GprPostIncrement, W::Byte},
    {0xA8, "MOV", 2, F::GprIndirect, W::Word},
    {0xA9, "MOVB", 2, F::GprIndirect, W::Byte},
    {0xB8, "MOV", 2, F::IndirectGpr, W::Word},
    {0xB9, "MOVB", 2, F::IndirectGpr, W::Byte},
    {0xC8, "MOV", 2, F::IndirectIndirect, W::Word},
    {0xC9, "MOVB", 2, F::IndirectIndirect, W::Byte},
    {0xD8, "MOV", 2, F::PostIncIndirect, W::Word},
    {0xD9, "MOVB", 2, F::PostIncIndirect, W::Byte},
    {0xE8, "MOV", 2, F::IndirectPostInc, W::Word},
    {0xE9, "MOVB", 2, F::IndirectPostInc, W::Byte},
    {0xC4, "MOV", 4, F::OffsetGpr, W::Word},
    {0xD4, "MOV", 4, F::GprOffset, W::Word},
    {0xE4, "MOVB", 4, F::OffsetGpr, W::Byte},
    {0xF4, "MOVB", 4, F::GprOffset, W::Byte},
    {0xC0, "MOVBZ", 2, F::ExtendGprByte, W::ByteToWord},
    {0xD0, "MOVBS", 2, F::ExtendGprByte, W::ByteToWord},
    {0xC2, "MOVBZ", 4, F::RegMem, W::ByteToWord},
    {0xD2, "MOVBS", 4, F::RegMem, W::ByteToWord},
    {0xC5, "MOVBZ", 4, F::MemReg, W::ByteToWord},
    {0xD5, "MOVBS", 4, F::MemReg, W::ByteToWord},
    {0xE0, "MOV", 2, F::GprNibbleData, W::Word},
    {0xE1, "MOVB", 2, F::GprNibbleData, W::Byte},
    {0xF0, "MOV", 2, F::GprGpr, W::Word},
    {0xF1, "MOVB", 2, F::GprGpr, W::Byte},
    {0xE6, "MOV", 4, F::RegImmediate, W::Word},
    {0xE7, "MOVB", 4, F::RegImmediate, W::Byte},
    {0xF2, "MOV", 4, F::RegMem, W::Word},
    {0xF3, "MOVB", 4, F::RegMem, W::Byte},
    {0xF6, "MOV", 4, F::MemReg, W::Word},
    {0xF7, "MOVB", 4, F::MemReg, W::Byte},
    // Jumps, calls, returns.
    {0x8A, "JB", 4, F::BitJump, W::Bit, Flow::ConditionalJump},
    {0x9A, "JNB", 4, F::BitJump, W::Bit, Flow::ConditionalJump},
    {0xAA, "JBC", 4, F::BitJump, W::Bit, Flow::ConditionalJump},
    {0xBA, "JNBS", 4, F::BitJump, W::Bit, Flow::ConditionalJump},
    {0x9B, "TRAP", 2, F::TrapNumber, W::None, Flow::Trap},
    {0x9C, "JMPI", 2, F::ConditionIndirect, W::None, Flow::JumpIndirect},
    {0xAB, "CALLI", 2, F::ConditionIndirect, W::None, Flow::CallIndirect},
    {0xBB, "CALLR", 2, F::CallRelative, W::None, Flow::Call},
    {0xCA, "CALLA", 4, F::ConditionAbsolute, W::None, Flow::ConditionalCall},
    {0xDA, "CALLS", 4, F::SegmentAbsolute, W::None, Flow::Call},
    {0xEA, "JMPA", 4, F::ConditionAbsolute, W::None, Flow::ConditionalJump},
    {0xFA, "JMPS", 4, F::SegmentAbsolute, W::None, Flow::Jump},
    {0xE2, "PCALL", 4, F::RegAbsolute, W::Word, Flow::Call},
    {0xCB, "RET", 2, F::None, W::None, Flow::Return},
    {0xDB, "RETS", 2, F::None, W::None, Flow::ReturnSegment},
    {0xEB, "RETP", 2, F::Reg, W::Word, Flow::ReturnPop},
    {0xFB, "RETI", 2, F::None, W::None, Flow::ReturnInterrupt},
    // System stack.
    {0xEC, "PUSH", 2, F::Reg, W::Word},
    {0xFC, "POP", 2, F::Reg, W::Word},
    {0xC6, "SCXT", 4, F::RegImmediate, W::Word},
    {0xD6, "SCXT", 4, F::RegMem, W::Word},
    // System control.
    {0xCC, "NOP", 2, F::None, W::None},
    {0x87, "IDLE", 4, F::Protected, W::None, Flow::Halt},
    {0x97, "PWRDN", 4, F::Protected, W::None, Flow::Halt},
    {0xA5, "DISWDT", 4, F::Protected, W::None},
    {0xA7, "SRVWDT", 4, F::Protected, W::None},
    {0xB5, "EINIT", 4, F::Protected, W::None},
    {0xB7, "SRST", 4, F::Protected, W::None, Flow::Reset},
    {0xD1, "ATOMIC/EXTR", 2, F::Sequence, W::None},
    {0xD7, "EXTP/EXTS", 4, F::ExtendValue, W::None},
    {0xDC, "EXTP/EXTS", 2, F::ExtendGpr, W::None},
};

constexpr const char* kAluMnemonics[8][2] = {
    {"ADD", "ADDB"}, {"ADDC", "ADDCB"}, {"SUB", "SUBB"}, {"SUBC", "SUBCB"},
    {"CMP", "CMPB"}, {"XOR", "XORB"},   {"AND", "ANDB"}, {"OR", "ORB"},
};

// The manual's minimum state times (from internal program memory); a taken
// branch costs 2 more, a fetch from elsewhere more still.
constexpr std::uint8_t minimumStates(unsigned op)
{
    switch (op) {
    case 0x0B: // MUL, MULU
    case 0x1B:
        return 10;
    case 0x4B: // DIV, DIVU, DIVL, DIVLU
    case 0x5B:
    case 0x6B:
    case 0x7B:
        return 20;
    case 0xCB: // RET, RETS, RETP, RETI
    case 0xDB:
    case 0xEB:
    case 0xFB:
    case 0x9B: // TRAP
    case 0xDA: // CALLS, CALLR, PCALL
    case 0xBB:
    case 0xE2:
    case 0xFA: // JMPS
    case 0xD4: // MOV[B] Rn,[Rm+#data16]
    case 0xF4:
        return 4;
    default:
        return 2;
    }
}

std::array<OpcodeDescription, 256> makeTable()
{
    std::array<OpcodeDescription, 256> table{};
    for (auto& entry : table)
        entry = {"?", 2, Form::Undefined, Width::None, 2, Flow::FallThrough};

    // ADD .. OR: the operation by the row, the form by the column.
    static constexpr Form kAluForms[5] = {Form::GprGpr, Form::RegMem, Form::MemReg,
                                          Form::RegImmediate, Form::GprShort};
    for (unsigned row = 0; row < 8; ++row)
        for (unsigned column = 0; column < 10; ++column) {
            if (row == 4 && (column == 4 || column == 5))
                continue; // there is no CMP mem, reg
            const bool isByte = column & 1;
            const Form form = kAluForms[column / 2];
            const std::uint8_t length =
                form == Form::GprGpr || form == Form::GprShort ? 2 : 4;
            table[row << 4 | column] = {kAluMnemonics[row][isByte ? 1 : 0], length, form,
                                        isByte ? Width::Byte : Width::Word, 2,
                                        Flow::FallThrough};
        }
    for (unsigned row = 0; row < 16; ++row) {
        table[row << 4 | 0xD] = {"JMPR", 2, Form::JumpRelative, Width::None, 2,
                                 row == 0 ? Flow::Jump : Flow::ConditionalJump};
        table[row << 4 | 0xE] = {"BCLR", 2, Form::BitOfOpcode, Width::Bit, 2, Flow::FallThrough};
        table[row << 4 | 0xF] = {"BSET", 2, Form::BitOfOpcode, Width::Bit, 2, Flow::FallThrough};
    }
    for (const Entry& e : kOthers)
        table[e.opcode] = {e.mnemonic, e.length, e.form, e.width, 2, e.flow};
    for (unsigned op = 0; op < 256; ++op)
        table[op].states = minimumStates(op);
    return table;
}

} // namespace

const std::array<OpcodeDescription, 256>& instructionSet()
{
    static const std::array<OpcodeDescription, 256> table = makeTable();
    return table;
}

std::string_view conditionName(unsigned cc)
{
    static constexpr std::string_view kNames[16] = {"UC",  "NET", "EQ",  "NE",  "V",   "NV",
                                                    "N",   "NN",  "ULT", "UGE", "SGT", "SLE",
                                                    "SLT", "SGE", "UGT", "ULE"};
    return kNames[cc & 0xF];
}

bool conditionHolds(unsigned cc, unsigned flags)
{
    const bool n = flags & 1u;
    const bool c = flags & 2u;
    const bool v = flags & 4u;
    const bool z = flags & 8u;
    const bool e = flags & 16u;
    const bool lt = n != v;
    switch (cc & 0xF) {
    case 0x0:
        return true;
    case 0x1:
        return !(z || e);
    case 0x2:
        return z;
    case 0x3:
        return !z;
    case 0x4:
        return v;
    case 0x5:
        return !v;
    case 0x6:
        return n;
    case 0x7:
        return !n;
    case 0x8:
        return c;
    case 0x9:
        return !c;
    case 0xA:
        return !(z || lt);
    case 0xB:
        return z || lt;
    case 0xC:
        return lt;
    case 0xD:
        return !lt;
    case 0xE:
        return !(z || c);
    default:
        return z || c;
    }
}

} // namespace c166
