// The C166 core against golden cases written from the instruction set
// manual's operation descriptions and flag rules: registers and memory
// before, the instruction's bytes at E000h, registers, memory and flags
// after.
#include "cpu/c166_core.h"
#include "c166_isa.h"
#include "cpu/c166_registers.h"

#include "board_test_support.h"

#include <array>
#include <utility>
#include <vector>

namespace {

using c166::Core;

// Code start for the golden cases and, through load(), for the trap tests. The absolute addresses
// expected in the tables are worked out from it: JbTaken is a 4-byte instruction at E000h with a
// displacement of 2 words, so it must land on E000h + 4 + 2 * 2 = E008h. Moving the start would
// break those rows.
constexpr std::uint32_t kCode = 0xE000;
// Address of a general register as a word in memory: R(1) is FC02h, R(8) is FC10h. It holds while
// CP keeps its reset value, so a row that moves CP must not use it for the new bank. The byte
// registers are halves of the same words, which is why MovbByteRegisters, copying the low half of
// R1 to its high half, turns 0080h into 8080h.
constexpr std::uint32_t R(unsigned n)
{
    return 0xFC00 + 2 * n; // the GPRs at the reset CP
}
// Flag masks that the rows join with |. Such a joined value has type int, and it can fill the
// 16-bit field of a braced row because it is a constant the compiler can see to fit; with masks
// known only at run time the rows would be narrowing errors.
constexpr std::uint16_t N = c166::kPswN, C = c166::kPswC, V = c166::kPswV, Z = c166::kPswZ,
                        E = c166::kPswE;

using Words = std::vector<std::pair<std::uint32_t, std::uint16_t>>;

// One row is one instruction with its surroundings. The flags and the next address are compared
// for every row, but memory and registers only where the after list names them, so a side effect
// that matters, such as a pointer that must stay put, has to be listed: AddIndirect names R3 for
// that reason.
struct Golden
{
    // Printed by PrintTo when a case fails, in place of the row's contents.
    const char* name;
    // Registers and memory share this one list, because the core keeps its registers in memory:
    // R(n), the PSW, SP and MDH:MDL are all just addresses here. An empty list runs the
    // instruction on the plain reset state.
    Words before; // words written after the reset; kPsw sets the flags
    Bytes code;
    // Pushed words appear at their own stack addresses. CallsPushesCspThenIp starts with SP at
    // FC00h, so CSP goes to FBFEh, the return address E004h to FBFCh, and SP ends at FBFCh.
    Words after;          // words expected after one instruction
    // Flags that the instruction leaves alone must be repeated here if the row set them before.
    // MovFlagsFromSourceVAndCKept starts with V and C and still expects them beside E and N, while
    // AndClearsVAndC starts with the same two and expects Z alone.
    std::uint16_t flags;  // E Z V C N after
    // Because 0 means the fall-through address, a row cannot expect a jump to address 0. Branches
    // whose condition fails leave this field out. A segment shows in the upper bits:
    // JmpsSetsTheSegment goes to offset 1000h of segment 2, written 021000h.
    std::uint32_t ip = 0; // expected CSP:IP; 0: the next instruction
    // GoogleTest finds this through the argument's type, so it has to stay a friend or a function
    // in the same namespace as the row.
    friend void PrintTo(const Golden& row, std::ostream* out) { *out << row.name; }
};

// GoogleTest builds a new fixture for each row, so memory and core start fresh and no row depends
// on the one before it.
class CoreGolden : public testing::TestWithParam<Golden>
{
protected:
    // Handed to the core by reference on each call. The test prepares and checks registers through
    // this object and asks the core itself only for the instruction address.
    BoardMemory memory;
    Core core;
};

// Traced for AddCarryOutAndZero: the bytes 00h 12h are ADD R1, R2; FFFFh + 0001h is 10000h, so R1
// holds 0000h with Z and C set, and the address moves on by two bytes to E002h.
TEST_P(CoreGolden, OneInstruction)
{
    const Golden& g = GetParam();
    // The reset has to come before the row's words, so that a PSW, SP or DPP given by the row
    // replaces the reset value rather than being replaced by it.
    core.reset(memory, kCode);
    // Words go in by list order, so a later entry for the same address would win.
    for (const auto& [address, value] : g.before)
        memory.setWord(address, value);
    // Written byte by byte in the order the instruction is encoded. In memory words the low byte
    // comes first, so the operand bytes 00h F6h stand for the address F600h.
    for (std::size_t i = 0; i < g.code.size(); ++i)
        memory.setByte(kCode + static_cast<std::uint32_t>(i), g.code[i]);

    // A single step that stops on Budget has finished its instruction without a trap. A trapped
    // one would leave state that says nothing about the row, so the assertion ends the case there,
    // with the core's own text as the message.
    const Core::Event event = core.step(memory);
    ASSERT_EQ(event.stop, Core::Stop::Budget) << event.what;
    // Addresses are shown in hexadecimal on failure, to be matched with the row; the two compared
    // values are printed by GoogleTest in its own way.
    for (const auto& [address, value] : g.after)
        EXPECT_EQ(memory.wordAt(address), value) << "word at " << std::hex << address;
    // Masked because the PSW holds more than flags. MovToPswOverridesTheFlags writes 080Bh: the
    // low bits 0Bh are Z, C and N and are compared here, while the 0800h bit is checked through
    // the after list.
    EXPECT_EQ(memory.wordAt(c166::kPsw) & c166::kPswFlags, g.flags) << "flags";
    // The length follows from the first byte, so a 2-byte instruction is expected to end at E002h
    // and a 4-byte one at E004h. JmprConditionNotMet, with a displacement of 5 words it must
    // ignore, therefore expects E002h and not E00Ch.
    const std::uint32_t next = kCode + c166::describe(g.code[0]).length;
    EXPECT_EQ(core.address(), g.ip != 0 ? g.ip : next);
}

// --- arithmetic: the flags by the standard rules, E from the source operand ---
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, CoreGolden,
    testing::Values(
        Golden{"AddCarryOutAndZero",
               {{R(1), 0xFFFF}, {R(2), 0x0001}},
               {0x00, 0x12},
               {{R(1), 0x0000}, {R(2), 0x0001}},
               Z | C},
        Golden{"AddSignedOverflow",
               {{R(1), 0x7FFF}, {R(2), 0x0001}},
               {0x00, 0x12},
               {{R(1), 0x8000}},
               V | N},
        Golden{"AddSourceLowestNegativeSetsE",
               {{R(1), 0x0001}, {R(2), 0x8000}},
               {0x00, 0x12},
               {{R(1), 0x8001}},
               E | N},
        Golden{"AddcZeroOnlyIfZWasSet",
               {{c166::kPsw, C}, {R(1), 0x0001}, {R(2), 0xFFFE}},
               {0x10, 0x12},
               {{R(1), 0x0000}},
               C},
        Golden{"AddcKeepsZOverWords",
               {{c166::kPsw, C | Z}, {R(1), 0x0001}, {R(2), 0xFFFE}},
               {0x10, 0x12},
               {{R(1), 0x0000}},
               Z | C},
        Golden{"AddData3", {{R(1), 0x0010}}, {0x08, 0x15}, {{R(1), 0x0015}}, 0},
        Golden{"AddIndirectPostIncrement",
               {{R(1), 0x0001}, {R(2), 0xF600}, {0xF600, 0x1234}},
               {0x08, 0x1E},
               {{R(1), 0x1235}, {R(2), 0xF602}},
               0},
        Golden{"AddIndirect",
               {{R(1), 0x0001}, {R(3), 0xF600}, {0xF600, 0x1234}},
               {0x08, 0x1B},
               {{R(1), 0x1235}, {R(3), 0xF600}},
               0},
        Golden{"AddRegMem",
               {{R(1), 0x0100}, {0xF600, 0x0023}},
               {0x02, 0xF1, 0x00, 0xF6},
               {{R(1), 0x0123}},
               0},
        Golden{"AddMemReg",
               {{R(1), 0x0100}, {0xF600, 0x0023}},
               {0x04, 0xF1, 0x00, 0xF6},
               {{0xF600, 0x0123}, {R(1), 0x0100}},
               0},
        Golden{"AddRegData16", {{R(1), 0x0001}}, {0x06, 0xF1, 0x34, 0x12}, {{R(1), 0x1235}}, 0},
        Golden{"AddbCarryFromBit7", {{R(1), 0x01FF}}, {0x01, 0x23}, {{R(1), 0x0100}}, Z | C},
        Golden{"AddbSourceLowestNegative", {{R(1), 0x8001}}, {0x01, 0x23}, {{R(1), 0x8081}}, E | N},
        Golden{"AddbSignedOverflow", {{R(1), 0x017F}}, {0x01, 0x23}, {{R(1), 0x0180}}, V | N},
        Golden{"SubbSignedUnderflow", {{R(1), 0x0180}}, {0x21, 0x23}, {{R(1), 0x017F}}, V},
        Golden{
            "SubBorrow", {{R(1), 0x0001}, {R(2), 0x0002}}, {0x20, 0x12}, {{R(1), 0xFFFF}}, C | N},
        Golden{"SubSignedUnderflow",
               {{R(1), 0x8000}, {R(2), 0x0001}},
               {0x20, 0x12},
               {{R(1), 0x7FFF}},
               V},
        Golden{"SubcBorrowInAndZKept",
               {{c166::kPsw, Z | C}, {R(1), 0x0001}, {R(2), 0x0000}},
               {0x30, 0x12},
               {{R(1), 0x0000}},
               Z},
        Golden{"SubbData3", {{R(1), 0x1200}}, {0x29, 0x21}, {{R(1), 0x12FF}}, C | N},
        Golden{"CmpEqualLeavesOperands",
               {{R(1), 0x0005}, {R(2), 0x0005}},
               {0x40, 0x12},
               {{R(1), 0x0005}},
               Z},
        Golden{"CmpData3", {{R(8), 0x0000}}, {0x48, 0x80}, {{R(8), 0x0000}}, Z},
        Golden{"CmpRegData16UnsignedBelow",
               {{R(2), 0x0063}},
               {0x46, 0xF2, 0x64, 0x00},
               {{R(2), 0x0063}},
               C | N},
        Golden{"CmpbRegData8", {{R(1), 0x0080}}, {0x47, 0xF2, 0x80, 0x00}, {{R(1), 0x0080}}, Z | E},
        Golden{"Cmpi1ComparesThenIncrements", {{R(1), 0x0005}}, {0x80, 0x51}, {{R(1), 0x0006}}, Z},
        Golden{"Cmpi2Data16", {{R(1), 0x0003}}, {0x96, 0xF1, 0x05, 0x00}, {{R(1), 0x0005}}, C | N},
        Golden{"Cmpd1Mem",
               {{R(1), 0x0010}, {0xF600, 0x0010}},
               {0xA2, 0xF1, 0x00, 0xF6},
               {{R(1), 0x000F}},
               Z},
        Golden{"Cmpd2Data16", {{R(1), 0x0010}}, {0xB6, 0xF1, 0x10, 0x00}, {{R(1), 0x000E}}, Z},
        Golden{
            "NegLowestNegative", {{R(1), 0x8000}}, {0x81, 0x10}, {{R(1), 0x8000}}, E | V | C | N},
        Golden{"NegZeroHasNoBorrow",
               {{c166::kPsw, C}, {R(1), 0x0000}},
               {0x81, 0x10},
               {{R(1), 0x0000}},
               Z},
        Golden{"Negb", {{R(1), 0x0001}}, {0xA1, 0x20}, {{R(1), 0x00FF}}, C | N},
        Golden{"CplClearsVAndC",
               {{c166::kPsw, V | C}, {R(1), 0x00FF}},
               {0x91, 0x10},
               {{R(1), 0xFF00}},
               N},
        Golden{"CplbOfLowestNegative", {{R(1), 0x0080}}, {0xB1, 0x20}, {{R(1), 0x007F}}, E}),
    RowName());

// --- logic, shifts and rotates ---
INSTANTIATE_TEST_SUITE_P(
    LogicAndShifts, CoreGolden,
    testing::Values(
        Golden{"AndClearsVAndC",
               {{c166::kPsw, V | C}, {R(1), 0xF0F0}, {R(2), 0x0F0F}},
               {0x60, 0x12},
               {{R(1), 0x0000}},
               Z},
        Golden{"OrSetsN", {{R(1), 0x8000}, {R(2), 0x0001}}, {0x70, 0x12}, {{R(1), 0x8001}}, N},
        Golden{"XorSourceLowestNegative",
               {{R(1), 0x0001}, {R(2), 0x8000}},
               {0x50, 0x12},
               {{R(1), 0x8001}},
               E | N},
        Golden{"AndbMemReg",
               {{R(1), 0x000F}, {0xF600, 0x12FF}},
               {0x65, 0xF2, 0x00, 0xF6},
               {{0xF600, 0x120F}},
               0},
        Golden{"ShlCarryIsTheLastMsbOut", {{R(1), 0x8001}}, {0x5C, 0x11}, {{R(1), 0x0002}}, C},
        Golden{"ShlByZeroClearsC",
               {{c166::kPsw, C | V}, {R(1), 0x8000}},
               {0x5C, 0x01},
               {{R(1), 0x8000}},
               N},
        Golden{"ShlCountFromLow4BitsOfRegister",
               {{R(1), 0x0001}, {R(2), 0x0011}},
               {0x4C, 0x12},
               {{R(1), 0x0002}},
               0},
        Golden{"ShrRoundsIntoV", {{R(1), 0x000E}}, {0x7C, 0x31}, {{R(1), 0x0001}}, V | C},
        Golden{
            "ShrNothingLostBeforeTheLast", {{R(1), 0x0004}}, {0x7C, 0x31}, {{R(1), 0x0000}}, Z | C},
        Golden{"AshrKeepsTheSign", {{R(1), 0x8000}}, {0xBC, 0x41}, {{R(1), 0xF800}}, N},
        Golden{"RolThroughBit0AndCarry", {{R(1), 0x1234}}, {0x1C, 0x41}, {{R(1), 0x2341}}, C},
        Golden{"RorCarryAndRounding", {{R(1), 0x0003}}, {0x3C, 0x21}, {{R(1), 0xC000}}, V | C | N},
        Golden{"PriorCountsShiftsToNormalize", {{R(2), 0x0100}}, {0x2B, 0x12}, {{R(1), 0x0007}}, 0},
        Golden{"PriorOfZero", {{R(1), 0x1111}, {R(2), 0x0000}}, {0x2B, 0x12}, {{R(1), 0x0000}}, Z}),
    RowName());

// --- multiply and divide: MDH:MDL ---
INSTANTIATE_TEST_SUITE_P(
    MultiplyDivide, CoreGolden,
    testing::Values(Golden{"MulSignedFitsInAWord",
                           {{R(1), 0xFFFF}, {R(2), 0x0002}},
                           {0x0B, 0x12},
                           {{c166::kMdh, 0xFFFF}, {c166::kMdl, 0xFFFE}},
                           N},
                    Golden{"MulBeyondAWordSetsV",
                           {{R(1), 0x4000}, {R(2), 0x0004}},
                           {0x0B, 0x12},
                           {{c166::kMdh, 0x0001}, {c166::kMdl, 0x0000}},
                           V},
                    Golden{"MuluBeyondAWordSetsV",
                           {{R(1), 0x0100}, {R(2), 0x0100}},
                           {0x1B, 0x12},
                           {{c166::kMdh, 0x0001}, {c166::kMdl, 0x0000}},
                           V},
                    Golden{"MuluZero",
                           {{R(1), 0x0000}, {R(2), 0x1234}},
                           {0x1B, 0x12},
                           {{c166::kMdh, 0x0000}, {c166::kMdl, 0x0000}},
                           Z},
                    Golden{"DivTruncatesTowardZero",
                           {{c166::kMdl, 0xFFF9}, {R(2), 0x0002}},
                           {0x4B, 0x22},
                           {{c166::kMdl, 0xFFFD}, {c166::kMdh, 0xFFFF}},
                           N},
                    Golden{"DivByZeroSetsVAndKeepsMd",
                           {{c166::kMdl, 0x0005}, {c166::kMdh, 0x0007}},
                           {0x4B, 0x22},
                           {{c166::kMdl, 0x0005}, {c166::kMdh, 0x0007}},
                           V},
                    Golden{"Divu",
                           {{c166::kMdl, 0xFFFF}, {R(2), 0x0010}},
                           {0x5B, 0x22},
                           {{c166::kMdl, 0x0FFF}, {c166::kMdh, 0x000F}},
                           0},
                    Golden{"Divlu",
                           {{c166::kMdh, 0x0001}, {c166::kMdl, 0x2345}, {R(2), 0x0010}},
                           {0x7B, 0x22},
                           {{c166::kMdl, 0x1234}, {c166::kMdh, 0x0005}},
                           0},
                    Golden{"DivluQuotientBeyondAWord",
                           {{c166::kMdh, 0x0002}, {R(2), 0x0001}},
                           {0x7B, 0x22},
                           {{c166::kMdh, 0x0002}, {c166::kMdl, 0x0000}},
                           V | Z},
                    Golden{"DivlSigned",
                           {{c166::kMdh, 0xFFFF}, {c166::kMdl, 0xFF00}, {R(2), 0x0010}},
                           {0x6B, 0x22},
                           {{c166::kMdl, 0xFFF0}, {c166::kMdh, 0x0000}},
                           N}),
    RowName());

// --- moves and the addressing modes ---
INSTANTIATE_TEST_SUITE_P(
    Moves, CoreGolden,
    testing::Values(
        Golden{"MovFlagsFromSourceVAndCKept",
               {{c166::kPsw, V | C}, {R(2), 0x8000}},
               {0xF0, 0x12},
               {{R(1), 0x8000}},
               E | V | C | N},
        Golden{"MovData4", {}, {0xE0, 0x51}, {{R(1), 0x0005}}, 0},
        Golden{"MovData4Zero", {{R(1), 0x1234}}, {0xE0, 0x01}, {{R(1), 0x0000}}, Z},
        Golden{"MovIndirectPostIncrement",
               {{R(2), 0xF600}, {0xF600, 0xBEEF}},
               {0x98, 0x12},
               {{R(1), 0xBEEF}, {R(2), 0xF602}},
               N},
        Golden{"MovPreDecrement",
               {{R(1), 0x1234}, {R(2), 0xF604}},
               {0x88, 0x12},
               {{R(2), 0xF602}, {0xF602, 0x1234}},
               0},
        Golden{"MovIndirectToIndirectPostIncrement",
               {{R(1), 0xF610}, {R(2), 0xF600}, {0xF600, 0x0042}},
               {0xD8, 0x12},
               {{0xF610, 0x0042}, {R(1), 0xF612}, {R(2), 0xF600}},
               0},
        Golden{"MovWithDisplacement",
               {{R(2), 0xF600}, {0xF604, 0x7777}},
               {0xD4, 0x12, 0x04, 0x00},
               {{R(1), 0x7777}},
               0},
        Golden{"MovToDisplacement",
               {{R(1), 0x5555}, {R(2), 0xF600}},
               {0xC4, 0x12, 0xFE, 0xFF},
               {{0xF5FE, 0x5555}},
               0},
        Golden{"MovMemThroughDpp1",
               {{c166::kDpp0 + 2, 0x0005}, {0x14000, 0xBEEF}},
               {0xF2, 0xF1, 0x00, 0x40},
               {{R(1), 0xBEEF}},
               N},
        Golden{"MovMemToIndirect",
               {{R(3), 0xF620}, {0xF600, 0x0101}},
               {0x84, 0x03, 0x00, 0xF6},
               {{0xF620, 0x0101}},
               0},
        Golden{"MovRegToMemIsPort2",
               {{R(1), 0x0080}},
               {0xF6, 0xF1, 0xC0, 0xFF},
               {{c166::kP2, 0x0080}},
               0},
        Golden{"MovbRegData8ClearsTheSfrHighByte",
               {{c166::kDp2, 0xFF00}},
               {0xE7, 0xE1, 0x0F, 0x00},
               {{c166::kDp2, 0x000F}},
               0},
        Golden{"MovbByteRegisters", {{R(1), 0x0080}}, {0xF1, 0x32}, {{R(1), 0x8080}}, E | N},
        Golden{"MovbzZeroExtendsAndClearsN", {{R(2), 0x8000}}, {0xC0, 0x51}, {{R(1), 0x0080}}, 0},
        Golden{"MovbsSignExtends", {{R(2), 0x8000}}, {0xD0, 0x51}, {{R(1), 0xFF80}}, N},
        Golden{"MovToPswOverridesTheFlags",
               {},
               {0xE6, 0x88, 0x0B, 0x08},
               {{c166::kPsw, 0x080B}},
               Z | C | N},
        Golden{"MovCspIsReadOnly", {}, {0xE6, 0x04, 0x05, 0x00}, {{c166::kCsp, 0x0000}}, 0},
        Golden{
            "MovSpKeepsItInInternalRam", {}, {0xE6, 0x09, 0x01, 0x00}, {{c166::kSp, 0xF000}}, 0}),
    RowName());

// --- bits: flags from the bits, not from the word ---
INSTANTIATE_TEST_SUITE_P(
    Bits, CoreGolden,
    testing::Values(
        Golden{"BsetInBitAddressableRam", {{0xFD02, 0x0000}}, {0x3F, 0x01}, {{0xFD02, 0x0008}}, Z},
        Golden{"BclrOnAGpr", {{R(1), 0x0001}}, {0x0E, 0xF1}, {{R(1), 0x0000}}, N},
        Golden{"BsetOnPswKeepsTheOldFlags",
               {{c166::kPsw, C}},
               {0xBF, 0x88},
               {{c166::kPsw, C | c166::kPswIen}},
               C},
        Golden{
            "BmovSourceToTarget", {{R(2), 0x0020}}, {0x4A, 0xF2, 0xF1, 0x5A}, {{R(1), 0x0400}}, N},
        Golden{"BmovnNegates",
               {{R(1), 0xFFFF}, {R(2), 0x0020}},
               {0x3A, 0xF2, 0xF1, 0x5A},
               {{R(1), 0xFBFF}},
               N},
        Golden{"BandFlagsFromBothBits",
               {{R(1), 0x0001}},
               {0x6A, 0xF2, 0xF1, 0x00},
               {{R(1), 0x0000}},
               V | N},
        Golden{"BorBothClear", {}, {0x5A, 0xF2, 0xF1, 0x00}, {{R(1), 0x0000}}, Z},
        Golden{"BxorBothSet",
               {{R(1), 0x0001}, {R(2), 0x0001}},
               {0x7A, 0xF2, 0xF1, 0x00},
               {{R(1), 0x0000}},
               V | C},
        Golden{"BcmpWritesNothing",
               {{R(2), 0x0001}},
               {0x2A, 0xF2, 0xF1, 0x00},
               {{R(1), 0x0000}},
               V | N},
        Golden{
            "BfldlMaskThenData", {{R(1), 0xAAFF}}, {0x0A, 0xF1, 0x0F, 0x05}, {{R(1), 0xAAF5}}, N},
        Golden{
            "BfldhDataThenMask", {{R(1), 0xAAFF}}, {0x1A, 0xF1, 0x05, 0x0F}, {{R(1), 0xA5FF}}, N},
        Golden{"JbTaken", {{R(1), 0x0001}}, {0x8A, 0xF1, 0x02, 0x00}, {{R(1), 0x0001}}, 0, 0xE008},
        Golden{"JnbNotTaken", {{R(1), 0x0001}}, {0x9A, 0xF1, 0x02, 0x00}, {}, 0},
        Golden{"JbcClearsTheBit",
               {{R(1), 0x0001}},
               {0xAA, 0xF1, 0x02, 0x00},
               {{R(1), 0x0000}},
               N,
               0xE008},
        Golden{"JnbsSetsTheBit", {}, {0xBA, 0xF1, 0x02, 0x00}, {{R(1), 0x0001}}, Z, 0xE008}),
    RowName());

// --- jumps, calls, returns and the system stack (SP starts at FC00h) ---
INSTANTIATE_TEST_SUITE_P(
    Branches, CoreGolden,
    testing::Values(
        Golden{"JmprBackward", {}, {0x0D, 0xFE}, {}, 0, 0xDFFE},
        Golden{"JmprConditionNotMet", {}, {0x2D, 0x05}, {}, 0},
        Golden{"JmprUnsignedLessOrEqual", {{c166::kPsw, Z}}, {0xFD, 0x05}, {}, Z, 0xE00C},
        Golden{"JmpaSignedGreater", {}, {0xEA, 0xA0, 0x00, 0xF0}, {}, 0, 0xF000},
        Golden{"JmpaSignedLess", {{c166::kPsw, N}}, {0xEA, 0xC0, 0x00, 0xF0}, {}, N, 0xF000},
        Golden{"JmpaNotEqualEndOfTable", {{c166::kPsw, E}}, {0xEA, 0x10, 0x00, 0xF0}, {}, E},
        Golden{"JmpiThroughRegister", {{R(4), 0x1236}}, {0x9C, 0x04}, {}, 0, 0x1236},
        Golden{"JmpsSetsTheSegment",
               {},
               {0xFA, 0x02, 0x00, 0x10},
               {{c166::kCsp, 0x0002}},
               0,
               0x021000},
        Golden{"CallrPushesTheReturnAddress",
               {},
               {0xBB, 0x05},
               {{c166::kSp, 0xFBFE}, {0xFBFE, 0xE002}},
               0,
               0xE00C},
        Golden{"CallaConditionNotMetPushesNothing",
               {},
               {0xCA, 0x20, 0x00, 0x30},
               {{c166::kSp, 0xFC00}},
               0},
        Golden{"CallsPushesCspThenIp",
               {},
               {0xDA, 0x01, 0x00, 0x20},
               {{c166::kSp, 0xFBFC}, {0xFBFE, 0x0000}, {0xFBFC, 0xE004}},
               0,
               0x012000},
        Golden{"PcallPushesRegisterThenIp",
               {{R(1), 0x8000}},
               {0xE2, 0xF1, 0x00, 0x30},
               {{0xFBFE, 0x8000}, {0xFBFC, 0xE004}},
               E | N,
               0x3000},
        Golden{"RetPopsTheIp",
               {{c166::kSp, 0xFBFE}, {0xFBFE, 0xE100}},
               {0xCB, 0x00},
               {{c166::kSp, 0xFC00}},
               0,
               0xE100},
        Golden{"RetpPopsIpThenRegister",
               {{c166::kSp, 0xFBFC}, {0xFBFC, 0xE100}, {0xFBFE, 0x0000}},
               {0xEB, 0xF3},
               {{R(3), 0x0000}, {c166::kSp, 0xFC00}},
               Z,
               0xE100},
        Golden{"RetiRestoresIpCspAndPsw",
               {{c166::kSp, 0xFBFA}, {0xFBFA, 0xE200}, {0xFBFC, 0x0000}, {0xFBFE, 0x0803}},
               {0xFB, 0x88},
               {{c166::kSp, 0xFC00}, {c166::kPsw, 0x0803}},
               C | N,
               0xE200},
        Golden{"PushSetsFlagsFromTheWord",
               {{R(1), 0x0000}},
               {0xEC, 0xF1},
               {{c166::kSp, 0xFBFE}, {0xFBFE, 0x0000}},
               Z},
        Golden{"PopIntoARegister",
               {{c166::kSp, 0xFBFE}, {0xFBFE, 0x8000}},
               {0xFC, 0xF5},
               {{R(5), 0x8000}, {c166::kSp, 0xFC00}},
               E | N},
        Golden{"ScxtSwitchesTheRegisterBank",
               {},
               {0xC6, 0x08, 0x00, 0xFB},
               {{c166::kCp, 0xFB00}, {0xFBFE, 0xFC00}},
               0},
        Golden{"TrapEntersTheVector",
               {{0x0080, 0xCC00}},
               {0x9B, 0x40},
               {{0xFBFE, 0x0000}, {0xFBFC, 0x0000}, {0xFBFA, 0xE002}, {c166::kSp, 0xFBFA}},
               0,
               0x0080},
        Golden{"NopChangesNothing", {{c166::kPsw, Z | C}}, {0xCC, 0x00}, {}, Z | C},
        Golden{"DiswdtIsAccepted", {}, {0xA5, 0x5A, 0xA5, 0xA5}, {}, 0}),
    RowName());

// --- traps and stops ---------------------------------------------------------------

class CoreTraps : public testing::Test
{
protected:
    // Places code without touching the core, so the instruction address stays where the last reset
    // put it. After SetUp that is E000h; a program loaded elsewhere needs its own reset to its
    // start.
    void load(const Bytes& code, std::uint32_t at = kCode)
    {
        // Bytes, not words, so a program may start at any address and have any length.
        for (std::size_t i = 0; i < code.size(); ++i)
            memory.setByte(at + static_cast<std::uint32_t>(i), code[i]);
    }
    // Runs before each test built on this fixture, which is why those tests load code and run it
    // without a reset of their own. Words written by a test come after this and so override the
    // reset values.
    void SetUp() override
    {
        core.reset(memory, kCode);
        // One bit for each trap number from 0 to 127, the range a TRAP instruction can name.
        std::bitset<128> owned;
        // These are trap numbers, not vector addresses. The operand byte of TRAP holds the number
        // shifted left by one: 10h means trap 8, which is in the list and stops as Trap, and 40h
        // means trap 20h, which is not in the list and goes to its vector at 4 * 20h = 0080h.
        for (const int n : {0, 2, 4, 6, 8, 0x0A, 0x0C, 0x0D})
            owned.set(static_cast<std::size_t>(n));
        // The golden fixture makes no such call. Its TrapEntersTheVector puts code at 0080h and
        // sees the core enter it, whereas TrapToAnEmptyVector here leaves that word unwritten and
        // expects the core to stop.
        core.setMonitorTraps(owned);
    }
    // Shared by load() and the tests, and copied whole where a test needs the state before a run
    // for comparison or for a restart.
    BoardMemory memory;
    Core core;
};

// One row is one instruction that must stop the core, with the reason for the stop and the trap
// flag it leaves.
struct TrapCase
{
    const char* name;
    Bytes code; // at E000h
    Words before;
    // Budget would mean that the core ran on past the instruction, so no row uses it.
    Core::Stop stop;
    // The complete value of TFR, not a mask: a second flag raised by mistake fails the row. A TRAP
    // instruction, an empty vector and a software reset raise no flag, so their rows have 0.
    std::uint16_t tfr;
    friend void PrintTo(const TrapCase& row, std::ostream* out) { *out << row.name; }
};

// Adds the row parameter to the plain trap fixture, so the parameterised cases share load() and
// SetUp with the TEST_F cases, which take no row.
class CoreTrapTable : public CoreTraps, public testing::WithParamInterface<TrapCase>
{
};

// Even the stack traps are expected at the instruction that moved SP too far, not at the one after
// it.
TEST_P(CoreTrapTable, StopAtTheInstructionThatCausedThem)
{
    const TrapCase& t = GetParam();
    // The code goes in before the row's words, so a word aimed at the code range would replace
    // part of the code.
    load(t.code);
    for (const auto& [address, value] : t.before)
        memory.setWord(address, value);
    // The budget is far larger than the one instruction needs, so a stop at E000h cannot come from
    // running out of it. Had the trap been missed, the core would have gone on and the stop reason
    // or address would differ.
    const Core::Event event = core.run(memory, 100, Core::Unit::Instructions);
    EXPECT_EQ(event.stop, t.stop) << event.what;
    // The address in the event and the core's own address are separate results, and both must name
    // the faulting instruction.
    EXPECT_EQ(event.address, kCode);
    EXPECT_EQ(core.address(), kCode) << "the IP stays on the instruction";
    EXPECT_EQ(memory.wordAt(c166::kTfr), t.tfr);
    // Each kind of stop must bring a text to show; its wording is left open.
    EXPECT_FALSE(event.what.empty());
}

// PushBelowStkov raises the lower limit to FC00h, where SP starts, so one push to FBFEh is already
// below it. The two rows for popping past the top need no words before: SP starts at the top, and
// one pop would carry it to FC02h.
INSTANTIATE_TEST_SUITE_P(
    Traps, CoreTrapTable,
    testing::Values(
        TrapCase{"UndefinedOpcode", {0x3B, 0x00}, {}, Core::Stop::ClassB, c166::kTfrUndopc},
        TrapCase{"UndefinedSubOpcode", {0xD1, 0x40}, {}, Core::Stop::ClassB, c166::kTfrUndopc},
        TrapCase{"ProtectedInstructionWithWrongBytes",
                 {0xA5, 0x5A, 0xA5, 0x00},
                 {},
                 Core::Stop::ClassB,
                 c166::kTfrPrtflt},
        TrapCase{"WordReadAtOddAddress",
                 {0xF2, 0xF1, 0x01, 0xF6},
                 {},
                 Core::Stop::ClassB,
                 c166::kTfrIllopa},
        TrapCase{"BranchToOddAddress",
                 {0xEA, 0x00, 0x01, 0xE1},
                 {},
                 Core::Stop::ClassB,
                 c166::kTfrIllina},
        TrapCase{"PushBelowStkov",
                 {0xEC, 0xF1},
                 {{c166::kStkov, 0xFC00}},
                 Core::Stop::StackOverflow,
                 c166::kTfrStkof},
        TrapCase{"CallBelowStkov",
                 {0xBB, 0x10},
                 {{c166::kStkov, 0xFC00}},
                 Core::Stop::StackOverflow,
                 c166::kTfrStkof},
        TrapCase{"PopAboveStkun", {0xFC, 0xF1}, {}, Core::Stop::StackUnderflow, c166::kTfrStkuf},
        TrapCase{"RetAboveStkun", {0xCB, 0x00}, {}, Core::Stop::StackUnderflow, c166::kTfrStkuf},
        TrapCase{"RetToAnOddAddress",
                 {0xCB, 0x00},
                 {{c166::kSp, 0xFBFE}, {0xFBFE, 0xE001}},
                 Core::Stop::ClassB,
                 c166::kTfrIllina},
        TrapCase{"TrapTheMonitorOwns", {0x9B, 0x10}, {}, Core::Stop::Trap, 0},
        TrapCase{"TrapToAnEmptyVector", {0x9B, 0x40}, {}, Core::Stop::EmptyVector, 0},
        TrapCase{"SoftwareReset", {0xB7, 0x48, 0xB7, 0xB7}, {}, Core::Stop::SoftwareReset, 0}),
    RowName());

// An instruction that traps changes nothing: no pointer moved, no flag set,
// no stack popped, nothing written. Every word of the first 64 KB but TFR
// is as before, with flags C and V standing to show any that changed.
struct UntouchedCase
{
    // The rows need no stop reason of their own, since the test expects a class B trap from each
    // of them.
    const char* name;
    Bytes code; // at E000h
    Words before;
    // The flag for an odd operand address or for an odd branch target. TFR is the one word the
    // comparison leaves out, so it is checked by itself.
    std::uint16_t tfr;
    friend void PrintTo(const UntouchedCase& row, std::ostream* out) { *out << row.name; }
};

// Takes the same fixture as the trap table but a different row type, so it has to be a class of
// its own.
class CoreTrapLeavesNoTrace : public CoreTraps, public testing::WithParamInterface<UntouchedCase>
{
};

TEST_P(CoreTrapLeavesNoTrace, AllButTheTrapFlag)
{
    const UntouchedCase& t = GetParam();
    load(t.code);
    // Both flags are set before the instruction because a move leaves them alone but an ADD
    // computes them anew; an ADD that wrote its flags before trapping would show here.
    memory.setWord(c166::kPsw, C | V);
    // A source of 8000h would set E and N in a finished move. MovRegisterToAnOddMemory thus
    // reveals flags that were set too early, and PcallToAnOddAddress would leave 8000h at FBFEh if
    // it pushed before checking its target.
    memory.setWord(R(1), 0x8000);
    // Applied last, so a row can replace the PSW or R1 given above.
    for (const auto& [address, value] : t.before)
        memory.setWord(address, value);
    // Copied once all set-up is done and just before the step, so whatever differs afterwards was
    // changed by the instruction. It must be a full copy; a shared view would compare memory with
    // itself.
    const BoardMemory before = memory;
    // One step and not a run, so nothing after the instruction can add changes of its own.
    const Core::Event event = core.step(memory);
    EXPECT_EQ(event.stop, Core::Stop::ClassB) << event.what;
    EXPECT_EQ(core.address(), kCode);
    EXPECT_EQ(memory.wordAt(c166::kTfr), t.tfr);
    // The range takes in the general registers, the special function registers and the stack as
    // well as plain memory, so one loop covers them all. Words lie at even addresses, hence the
    // step of 2.
    for (std::uint32_t a = 0; a < 0x10000; a += 2) {
        if (a == c166::kTfr)
            continue;
        // An assertion, so the first difference ends the case instead of a report for thousands of
        // words.
        ASSERT_EQ(memory.wordAt(a), before.wordAt(a)) << "word at " << std::hex << a;
    }
}

// The rows are built so that a pointer moved too early would show. In
// AddPostIncrementReadsAnOddAddress R2 must stay F601h and not become F603h; in RetiToAnOddAddress
// three words lie on the stack, the popped address E001h is odd, and SP must still be FBFAh.
INSTANTIATE_TEST_SUITE_P(
    Traps, CoreTrapLeavesNoTrace,
    testing::Values(
        UntouchedCase{"AddPostIncrementReadsAnOddAddress", {0x08, 0x1E}, {{R(2), 0xF601}},
                      c166::kTfrIllopa},
        UntouchedCase{"MovPreDecrementWritesAnOddAddress", {0x88, 0x12}, {{R(2), 0xF603}},
                      c166::kTfrIllopa},
        UntouchedCase{"MovIndirectWritesAnOddAddress", {0xB8, 0x12}, {{R(2), 0xF601}},
                      c166::kTfrIllopa},
        UntouchedCase{"MovIndirectToAnOddPostIncrement",
                      {0xD8, 0x32},
                      {{R(3), 0xF601}, {R(2), 0xF600}},
                      c166::kTfrIllopa},
        UntouchedCase{"MovBasePlusOffsetIsOdd", {0xC4, 0x12, 0x01, 0x00}, {{R(2), 0xF600}},
                      c166::kTfrIllopa},
        UntouchedCase{"MovMemoryToAnOddIndirect", {0x84, 0x02, 0x00, 0xF6}, {{R(2), 0xF601}},
                      c166::kTfrIllopa},
        UntouchedCase{"MovIndirectToAnOddMemory", {0x94, 0x02, 0x01, 0xF6}, {{R(2), 0xF600}},
                      c166::kTfrIllopa},
        UntouchedCase{"MovRegisterToAnOddMemory", {0xF6, 0xF1, 0x01, 0xF6}, {}, c166::kTfrIllopa},
        UntouchedCase{"MovbzToAnOddMemory", {0xC5, 0xF2, 0x01, 0xF6}, {}, c166::kTfrIllopa},
        UntouchedCase{"RetToAnOddAddress",
                      {0xCB, 0x00},
                      {{c166::kSp, 0xFBFE}, {0xFBFE, 0xE001}},
                      c166::kTfrIllina},
        UntouchedCase{"RetsToAnOddAddress",
                      {0xDB, 0x00},
                      {{c166::kSp, 0xFBFC}, {0xFBFC, 0xE001}, {0xFBFE, 0x0001}},
                      c166::kTfrIllina},
        UntouchedCase{"RetpToAnOddAddress",
                      {0xEB, 0xF1},
                      {{c166::kSp, 0xFBFC}, {0xFBFC, 0xE001}, {0xFBFE, 0x1234}},
                      c166::kTfrIllina},
        UntouchedCase{"RetiToAnOddAddress",
                      {0xFB, 0x88},
                      {{c166::kSp, 0xFBFA}, {0xFBFA, 0xE001}, {0xFBFC, 0x0000}, {0xFBFE, 0x0800}},
                      c166::kTfrIllina},
        UntouchedCase{"CalliToAnOddAddress", {0xAB, 0x03}, {{R(3), 0xE001}}, c166::kTfrIllina},
        UntouchedCase{"PcallToAnOddAddress", {0xE2, 0xF1, 0x01, 0xE0}, {}, c166::kTfrIllina}),
    RowName());

TEST_F(CoreTraps, ExtendedSequenceHoldsAStackTrapBackToItsEnd)
{
    // ATOMIC #2; PUSH R1 (overflows); NOP; then the trap, at the NOP.
    load({0xD1, 0x10, 0xEC, 0xF1, 0xCC, 0x00, 0xCC, 0x00});
    // With the limit at SP's starting value, the single PUSH is enough to overflow.
    memory.setWord(c166::kStkov, 0xFC00);
    const Core::Event event = core.run(memory, 100, Core::Unit::Instructions);
    EXPECT_EQ(event.stop, Core::Stop::StackOverflow);
    // ATOMIC is at E000h, PUSH at E002h and the first NOP at E004h. The stop names that NOP, the
    // last instruction of the sequence, and neither the PUSH that caused it nor the NOP at E006h.
    EXPECT_EQ(event.address, kCode + 4);
}

TEST_F(CoreTraps, ExtpAndExtsOverrideTheDppsForTheirSequence)
{
    // EXTP #5, #1: MOV R1, 0000h reads 014000h; then MOV R2, 0000h reads 000000h.
    // EXTS #2, #1: MOV R3, 1234h reads 021234h.
    load({0xD7, 0x40, 0x05, 0x00, 0xF2, 0xF1, 0x00, 0x00, 0xF2, 0xF2,
          0x00, 0x00, 0xD7, 0x00, 0x02, 0x00, 0xF2, 0xF3, 0x34, 0x12});
    // Three different values tell the three places apart. Page 5 begins at 5 * 4000h = 014000h and
    // segment 2 at 020000h. The second MOV has the same operand as the first, so reading 2222h
    // proves that the override ended after one instruction.
    memory.setWord(0x014000, 0x1111);
    memory.setWord(0x000000, 0x2222);
    memory.setWord(0x021234, 0x3333);
    // Five instructions: EXTP, two MOVs, EXTS and the last MOV. The EXT instructions count like
    // any other.
    core.run(memory, 5, Core::Unit::Instructions);
    const auto r = Core::registers(memory);
    EXPECT_EQ(r[1], 0x1111);
    EXPECT_EQ(r[2], 0x2222);
    EXPECT_EQ(r[3], 0x3333);
}

TEST_F(CoreTraps, ExtrReachesTheExtendedSfrs)
{
    // EXTR #1: MOV 'reg' 10h, #0ABCDh writes F020h; the next one FE20h.
    load({0xD1, 0x80, 0xE6, 0x10, 0xCD, 0xAB, 0xE6, 0x10, 0x34, 0x12});
    // EXTR and the two MOVs after it. Both name register 10h: inside the sequence that is F000h +
    // 2 * 10h = F020h, after it FE00h + 2 * 10h = FE20h.
    core.run(memory, 3, Core::Unit::Instructions);
    EXPECT_EQ(memory.wordAt(0xF020), 0xABCD);
    // The different data shows that the second MOV went to the normal area and did not overwrite
    // the first one's word.
    EXPECT_EQ(memory.wordAt(0xFE20), 0x1234);
}

TEST_F(CoreTraps, IdleSpendsTheBudgetWithoutExecuting)
{
    // IDLE takes four bytes. The NOP after it is there to show that it does not run.
    load({0x87, 0x78, 0x87, 0x87, 0xCC, 0x00});
    // Without a unit the budget counts states, as the last check here relies on. An idle core has
    // to use up that budget, or a caller waiting for it would never get control back.
    const Core::Event event = core.run(memory, 1000);
    EXPECT_EQ(event.stop, Core::Stop::Budget);
    EXPECT_TRUE(core.idle());
    // E004h is the NOP: the address has passed IDLE and then stood still.
    EXPECT_EQ(core.address(), kCode + 4);
    // A lower bound, so spending slightly more than the budget is accepted.
    EXPECT_GE(core.spentStates(), 1000u);
}

// A loop across the boundary of two 4 KB pages, with a 4-byte CMP whose
// second word lies in the next page, taken and untaken branches, a word
// stored and loaded through DPP3, a call and a return, a shift and a write
// to port 2: run as one budget
// of instructions, as one budget of states, and instruction by
// instruction, it ends in the same place with the same registers, memory
// and states.
TEST_F(CoreTraps, ARunGoesWhereItsStepsGo)
{
    // The start is chosen so that CMP falls on DFFEh, with its first word at the end of one page
    // and its second at E000h. Adding or removing code before it would lose that case unless this
    // address moves too.
    constexpr std::uint32_t kStart = 0xDFF6;
    // Branch displacements are signed words counted from the next instruction. FCh at E002h is -4
    // words, so E004h - 8 = DFFCh; F4h at E010h is -12 words, so E012h - 24 = DFFAh.
    const Bytes program{
        0xE6, 0xF1, 0x10, 0x00, // DFF6 MOV R1, #0010h
        0xE0, 0x02,             // DFFA MOV R2, #0
        0x08, 0x21,             // DFFC ADD R2, #1
        0x46, 0xF2, 0x05, 0x00, // DFFE CMP R2, #5
        0x3D, 0xFC,             // E002 JMPR cc_NE, DFFC
        0xF6, 0xF2, 0x00, 0xF6, // E004 MOV 0F600h, R2
        0xF2, 0xF3, 0x00, 0xF6, // E008 MOV R3, 0F600h
        0xBB, 0x05,             // E00C CALLR E018
        0x28, 0x11,             // E00E SUB R1, #1
        0x3D, 0xF4,             // E010 JMPR cc_NZ, DFFA
        0xF6, 0xF1, 0xC0, 0xFF, // E012 MOV P2, R1
        0x0D, 0xFF,             // E016 JMPR cc_UC, E016
        0x5C, 0x13,             // E018 SHL R3, #1
        0xCB, 0x00,             // E01A RET
    };
    load(program, kStart);
    // Taken with the program loaded but nothing executed. The runs write registers, stack, F600h
    // and port 2, so each one needs this copy to begin from.
    const BoardMemory start = memory;

    // What two ways of running must agree on. The states are a total for the whole run, however
    // many calls it took.
    struct Outcome
    {
        std::uint32_t address;
        std::array<std::uint16_t, 16> registers;
        std::uint16_t psw, stored, port2;
        std::uint64_t states;
    };
    // Gives each way of running the same start. Memory is restored first and the reset follows,
    // since the registers live in memory while the core's address, still at the end of the last
    // run, must return to the program's start.
    const auto run = [&](auto&& go) {
        memory = start;
        core.reset(memory, kStart);
        // Kept in a variable so that the program runs before the results are read. Braces evaluate
        // from left to right, so a call placed last in the list below would come after the address
        // and registers had already been taken.
        const std::uint64_t states = go();
        return Outcome{core.address(),        Core::registers(memory),  memory.wordAt(c166::kPsw),
                       memory.wordAt(0xF600), memory.wordAt(c166::kP2), states};
    };
    // A round takes 1 + 5 * 3 + 7 = 23 instructions, so 16 rounds with the first MOV and the write
    // to port 2 make 370. A count of 1 ends at the start, 7 right after the CMP that spans the
    // pages, 150 within the seventh round, and 400 in the final jump to itself.
    for (const std::uint64_t count : {1u, 7u, 150u, 400u}) {
        SCOPED_TRACE(count);
        // The reference for the other two. It must come first, because the run by states takes its
        // budget from this result.
        const Outcome stepped = run([&] {
            std::uint64_t states = 0;
            for (std::uint64_t i = 0; i < count; ++i) {
                EXPECT_EQ(core.step(memory).stop, Core::Stop::Budget);
                // spentStates() covers the latest call alone, so the steps have to be added up
                // here, while the runs below read it once.
                states += core.spentStates();
            }
            return states;
        });
        const Outcome byInstructions = run([&] {
            EXPECT_EQ(core.run(memory, count, Core::Unit::Instructions).stop, Core::Stop::Budget);
            // A budget of instructions is spent exactly, with none left over and none too many.
            EXPECT_EQ(core.spentInstructions(), count);
            return core.spentStates();
        });
        // The budget is the exact sum found by stepping, so it ends on an instruction boundary.
        // Stopping one instruction early would leave states unspent and going on would exceed
        // them, so the count must match as well.
        const Outcome byStates = run([&] {
            EXPECT_EQ(core.run(memory, stepped.states).stop, Core::Stop::Budget);
            EXPECT_EQ(core.spentInstructions(), count);
            return core.spentStates();
        });
        // Both are compared with the stepped result, which also makes them equal to each other.
        for (const Outcome& o : {byInstructions, byStates}) {
            EXPECT_EQ(o.address, stepped.address);
            EXPECT_EQ(o.registers, stepped.registers);
            EXPECT_EQ(o.psw, stepped.psw);
            EXPECT_EQ(o.stored, stepped.stored);
            EXPECT_EQ(o.port2, stepped.port2);
            EXPECT_EQ(o.states, stepped.states);
        }
    }
    // The loop's own result: 16 rounds of five, port 2 written once at the end.
    EXPECT_EQ(memory.wordAt(0xF600), 5);
    // Memory and core still hold the last run, the one of 400 instructions, and that is what these
    // checks read. R1 began at 10h and lost one in each round, so it is 0 after 16.
    EXPECT_EQ(Core::registers(memory)[1], 0);
    // R3 was loaded with the stored 5 and shifted left once by the called routine.
    EXPECT_EQ(Core::registers(memory)[3], 10);
    // Every CALLR was matched by a RET, so the stack is back where it started.
    EXPECT_EQ(memory.wordAt(c166::kSp), c166::kResetSp);
    // The jump to itself, reached after 370 instructions; the other 30 were spent there.
    EXPECT_EQ(core.address(), 0xE016u);
}

TEST_F(CoreTraps, ARunExecutesWhatItWroteIntoItsOwnCode)
{
    // Instructions are stored low byte first, so E0h 32h, the bytes of MOV R2, #3, must be loaded
    // as the word 32E0h for the store to put them in the right order.
    load({
        0xE6, 0xF1, 0xE0, 0x32, // E000 MOV R1, #32E0h (the word of MOV R2, #3)
        0xF6, 0xF1, 0x0A, 0xE0, // E004 MOV 0E00Ah, R1
        0xCC, 0x00,             // E008 NOP
        0xCC, 0x00,             // E00A NOP, then MOV R2, #3
    });
    // One run of four, not four steps: the new word has to be seen by the same run that wrote it.
    // A core that kept the old instruction for the length of a run would execute the NOP instead.
    core.run(memory, 4, Core::Unit::Instructions);
    // R2 gets 3 only from the word written at E00Ah; nothing else in the program touches it.
    EXPECT_EQ(Core::registers(memory)[2], 3);
}

// States at 20 MHz from external memory: 2 per instruction plus 2 per word
// fetched; a taken branch 2 more; calls and returns 2 more again.
TEST_F(CoreTraps, InstructionsTakeTheirStates)
{
    // The branch and call displacements are 0, so even a taken one goes to the instruction right
    // after it. The eight instructions therefore run in address order and line up with the list of
    // expected states.
    load({
        0xCC, 0x00,             // E000 NOP
        0xE6, 0xF1, 0x00, 0x00, // E002 MOV R1, #0
        0x0D, 0x00,             // E006 JMPR cc_UC, E008
        0x3D, 0x00,             // E008 JMPR cc_NZ, E00A
        0xF2, 0xF2, 0x00, 0xF6, // E00A MOV R2, 0F600h
        0xBB, 0x00,             // E00E CALLR E010
        0x5C, 0x11,             // E010 SHL R1, #1
        0xCB, 0x00,             // E012 RET
    });
    // In program order, one entry for each instruction executed. MOV reg, #data16 fetches two
    // words: 2 + 2 * 2 = 6. A taken JMPR is 2 + 2 + 2 = 6, and CALLR is 2 + 2 + 2 + 2 = 8. The
    // JMPR that is not taken pays nothing extra and stays at 4.
    const std::pair<const char*, std::uint64_t> expected[] = {
        {"NOP", 4},          {"MOV reg, #data16", 6},
        {"JMPR taken", 6},   {"JMPR cc_NZ not taken: the MOV of 0 set Z", 4},
        {"MOV reg, mem", 6}, {"CALLR", 8},
        {"SHL", 4},          {"RET", 8},
    };
    for (const auto& [what, states] : expected) {
        // One instruction at a time, so that the states read afterwards belong to it alone.
        core.run(memory, 1, Core::Unit::Instructions);
        EXPECT_EQ(core.spentStates(), states) << what;
    }
    // RET went back to the address after CALLR, which here is also where the called code begins.
    EXPECT_EQ(core.address(), 0xE010u);
}

} // namespace
