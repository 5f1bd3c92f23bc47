// The decoder against the instruction set manual's syntax: one row per
// operand form, the successors of each kind of control flow, and the demo
// modules' images read back against their listings.
#include "c166_decoder.h"
#include "program_image.h"

#include "row_name.h"
#include "source_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

using c166::Flow;
using c166::Instruction;
using Bytes = std::vector<std::uint8_t>;

// The default address is even because decode refuses an odd one, as the OddAddress row shows. It
// lies in segment 0, so targets print without a segment part.
Instruction decodeAt(const Bytes& bytes, std::uint32_t address = 0xE000)
{
    return c166::decode(bytes, address);
}

// --- the text of every operand form -------------------------------------------

struct TextCase
{
    const char* name;
    // In memory order, the opcode first and 16-bit values low byte first: E6 F1 12 00 is MOV
    // R1,#0012h. The size doubles as the expected length, so a row holds exactly one instruction
    // and nothing after it.
    Bytes bytes;
    const char* text;
    // Matters to relative jumps and calls, whose text shows the computed target and not the stored
    // distance.
    std::uint32_t address = 0xE000;
};

class DecoderText : public testing::TestWithParam<TextCase>
{
};

TEST_P(DecoderText, AsTheManualWritesIt)
{
    const TextCase& row = GetParam();
    const Instruction in = decodeAt(row.bytes, row.address);
    // Stops here on a refused decode, since text and length then say nothing about the operand
    // form.
    ASSERT_TRUE(in.valid());
    EXPECT_EQ(in.text, row.text);
    EXPECT_EQ(in.length, row.bytes.size());
}

// Relative distances count words from the end of the instruction: 0D F3 at E030h holds -13, so
// E032h - 26 = E018h. The same register number reads differently by operand size: 00 12 gives
// R1,R2, while 01 12 gives RH0,RL1. In the short form the low nibble picks the operand kind: 3h is
// #3, Ah is [R2], Dh is [R1+]. Sequence lengths are stored less one, so D1 A0 gives EXTR #3.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecoderText,
    testing::Values(
        TextCase{"NoOperands", {0xCB, 0x00}, "RET"},
        TextCase{"Protected", {0xA5, 0x5A, 0xA5, 0xA5}, "DISWDT"},
        TextCase{"GprGpr", {0x00, 0x12}, "ADD R1,R2"},
        TextCase{"GprGprBytes", {0x01, 0x12}, "ADDB RH0,RL1"},
        TextCase{"ShortData3", {0x08, 0x13}, "ADD R1,#3"},
        TextCase{"ShortIndirect", {0x08, 0x1A}, "ADD R1,[R2]"},
        TextCase{"ShortPostIncrementByte", {0x09, 0x2D}, "ADDB RL1,[R1+]"},
        TextCase{"RegMemSfrByMemory", {0xF2, 0xF5, 0x0E, 0xFE}, "MOV R5,MDL"},
        TextCase{"RegMemByteSfr", {0x03, 0xE1, 0x00, 0xF6}, "ADDB DP2,0F600h"},
        TextCase{"MemReg", {0xF6, 0xF1, 0xC0, 0xFF}, "MOV P2,R1"},
        TextCase{"MemRegByte", {0x05, 0xF3, 0x00, 0xF6}, "ADDB 0F600h,RH1"},
        TextCase{"RegData16", {0xE6, 0xF1, 0x12, 0x00}, "MOV R1,#0012h"},
        TextCase{"RegData16Sfr", {0x06, 0x08, 0x34, 0x12}, "ADD CP,#1234h"},
        TextCase{"RegData8", {0xE7, 0xF1, 0xFF, 0x00}, "MOVB RH0,#0FFh"},
        TextCase{"BitFieldLow", {0x0A, 0x88, 0x0F, 0x05}, "BFLDL PSW,#0Fh,#05h"},
        TextCase{"BitFieldHighMaskLast", {0x1A, 0x88, 0x05, 0xF0}, "BFLDH PSW,#0F0h,#05h"},
        TextCase{"ShiftByData4", {0x5C, 0x11}, "SHL R1,#1"},
        TextCase{"Data4Byte", {0xE1, 0xF2}, "MOVB RL1,#0Fh"},
        TextCase{"JumpRelative", {0x3D, 0x02}, "JMPR cc_NE,0E00Ch", 0xE006},
        TextCase{"JumpRelativeBack", {0x0D, 0xF3}, "JMPR cc_UC,0E018h", 0xE030},
        TextCase{"BitOfSfr", {0x3F, 0xE0}, "BSET P2.3"},
        TextCase{"BitWithAName", {0xBF, 0x88}, "BSET IEN"},
        TextCase{"BitOfBitRam", {0x0E, 0x01}, "BCLR 0FD02h.0"},
        TextCase{"BitOfGpr", {0x2E, 0xF3}, "BCLR R3.2"},
        TextCase{"BitToBitDestinationFirst", {0x4A, 0x88, 0xE0, 0xB3}, "BMOV P2.3,IEN"},
        TextCase{"GprLow", {0x5B, 0x22}, "DIVU R2"},
        TextCase{"GprHigh", {0x81, 0x30}, "NEG R3"},
        TextCase{"GprHighByte", {0xA1, 0x30}, "NEGB RH1"},
        TextCase{"GprMem", {0x82, 0xF4, 0x00, 0xF6}, "CMPI1 R4,0F600h"},
        TextCase{"GprData16", {0x86, 0xF4, 0x64, 0x00}, "CMPI1 R4,#0064h"},
        TextCase{"IndirectMem", {0x84, 0x03, 0x00, 0xF6}, "MOV [R3],0F600h"},
        TextCase{"MemIndirectByte", {0xB4, 0x03, 0x00, 0xF6}, "MOVB 0F600h,[R3]"},
        TextCase{"PreDecrement", {0x88, 0x12}, "MOV [-R2],R1"},
        TextCase{"PreDecrementByte", {0x89, 0x12}, "MOVB [-R2],RH0"},
        TextCase{"PostIncrementSource", {0x98, 0x12}, "MOV R1,[R2+]"},
        TextCase{"IndirectSource", {0xA8, 0x12}, "MOV R1,[R2]"},
        TextCase{"IndirectDestination", {0xB8, 0x12}, "MOV [R2],R1"},
        TextCase{"IndirectToIndirect", {0xC8, 0x12}, "MOV [R1],[R2]"},
        TextCase{"IndirectToPostIncrement", {0xD8, 0x12}, "MOV [R1+],[R2]"},
        TextCase{"PostIncrementToIndirect", {0xE9, 0x12}, "MOVB [R1],[R2+]"},
        TextCase{"BitJump", {0x8A, 0x88, 0x04, 0xB0}, "JB IEN,0E00Ch"},
        TextCase{"Trap", {0x9B, 0x18}, "TRAP #0Ch"},
        TextCase{"JumpIndirect", {0x9C, 0x02}, "JMPI cc_UC,[R2]"},
        TextCase{"CallIndirect", {0xAB, 0x32}, "CALLI cc_NE,[R2]"},
        TextCase{"CallRelative", {0xBB, 0x11}, "CALLR 0E03Ch", 0xE018},
        TextCase{"Atomic", {0xD1, 0x00}, "ATOMIC #1"},
        TextCase{"Extr", {0xD1, 0xA0}, "EXTR #3"},
        TextCase{"OffsetDestination", {0xC4, 0x56, 0x10, 0xF6}, "MOV [R6+#0F610h],R5"},
        TextCase{"OffsetSourceByte", {0xF4, 0x56, 0x10, 0xF6}, "MOVB RH2,[R6+#0F610h]"},
        TextCase{"ExtendGprByte", {0xC0, 0x32}, "MOVBZ R2,RH1"},
        TextCase{"ExtendRegMem", {0xD2, 0xF2, 0x00, 0xF6}, "MOVBS R2,0F600h"},
        TextCase{"ExtendMemReg", {0xC5, 0xF2, 0x00, 0xF6}, "MOVBZ 0F600h,RL1"},
        TextCase{"ConditionAbsolute", {0xCA, 0x30, 0x00, 0xE0}, "CALLA cc_NE,0E000h"},
        TextCase{"SegmentAbsolute", {0xDA, 0x01, 0x40, 0x23}, "CALLS 01h,02340h"},
        TextCase{"RegAbsolute", {0xE2, 0xF1, 0x00, 0xE0}, "PCALL R1,0E000h"},
        TextCase{"Reg", {0xEC, 0x88}, "PUSH PSW"},
        TextCase{"ReturnPop", {0xEB, 0xF3}, "RETP R3"},
        TextCase{"ExtendPage", {0xD7, 0x50, 0x03, 0x00}, "EXTP #0003h,#2"},
        TextCase{"ExtendSegment", {0xD7, 0x00, 0x01, 0x00}, "EXTS #01h,#1"},
        TextCase{"ExtendGpr", {0xDC, 0x81}, "EXTSR R1,#1"},
        TextCase{"ExtendPageRegisterGpr", {0xDC, 0xF4}, "EXTPR R4,#4"}),
    RowName{});

// --- what is not an instruction -------------------------------------------------

struct ProblemCase
{
    const char* name;
    Bytes bytes;
    Instruction::Problem problem;
    // Only the odd-address row sets it; the others must fail for their bytes alone.
    std::uint32_t address = 0xE000;
};

class DecoderProblems : public testing::TestWithParam<ProblemCase>
{
};

TEST_P(DecoderProblems, GiveNoInstruction)
{
    const ProblemCase& row = GetParam();
    const Instruction in = decodeAt(row.bytes, row.address);
    EXPECT_FALSE(in.valid());
    // A refused decode has no length to step over. A loop that adds length to its address, like
    // the one over the demo images below, must check valid() first or it would stay in place for
    // good.
    EXPECT_EQ(in.length, 0);
    EXPECT_EQ(in.problem, row.problem);
    EXPECT_EQ(in.text, "");
}

// ThreeOfFour has a complete opcode and register but only half of its 16-bit constant. D1 40 has a
// defined first byte, yet its top two bits, 01, select neither ATOMIC (00) nor EXTR (10). B7 00 B7
// B7 fails on its second byte: the form that decodes, in the Srst row below, has 48h there.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderProblems,
    testing::Values(ProblemCase{"NoBytes", {}, Instruction::Problem::TooFewBytes},
                    ProblemCase{"OneByte", {0xCC}, Instruction::Problem::TooFewBytes},
                    ProblemCase{"ThreeOfFour", {0xE6, 0xF1, 0x12}, Instruction::Problem::TooFewBytes},
                    ProblemCase{"Undefined", {0x8B, 0x00}, Instruction::Problem::UndefinedOpcode},
                    ProblemCase{"UndefinedSequenceKind", {0xD1, 0x40},
                                Instruction::Problem::UndefinedOpcode},
                    ProblemCase{"ProtectedWithoutItsCheck", {0xB7, 0x00, 0xB7, 0xB7},
                                Instruction::Problem::ProtectedForm},
                    ProblemCase{"OddAddress", {0xCC, 0x00}, Instruction::Problem::OddAddress,
                                0xE001}),
    RowName{});

// Walks all 256 first bytes: 20 undefined leave 236, of which 98 take four bytes and the other 138
// two.
TEST(DecoderTable, TwentyUndefinedFirstBytesAndTheLengthsOfTheEncodingTables)
{
    std::vector<unsigned> undefined;
    int fourBytes = 0;
    // Wider than a byte on purpose: an 8-bit counter would wrap from 255 to 0 and never reach 256.
    for (unsigned op = 0; op < 256; ++op) {
        const auto& d = c166::describe(static_cast<std::uint8_t>(op));
        if (!d.defined())
            undefined.push_back(op);
        // The defined() test keeps the length of an undefined entry out of the count.
        fourBytes += d.defined() && d.length == 4 ? 1 : 0;
        // Every defined first byte decodes from four bytes of any value but
        // the forms with checks of their own.
        if (d.defined() && d.form != c166::Form::Protected && d.form != c166::Form::Sequence) {
            // Four bytes serve both lengths, as a two-byte instruction decodes with bytes left
            // over.
            EXPECT_TRUE(decodeAt({static_cast<std::uint8_t>(op), 0x00, 0x00, 0x00}).valid())
                << std::hex << op;
        }
    }
    // The loop appends in ascending order, so the whole list can be compared at once and the
    // expected one must stay sorted.
    EXPECT_EQ(undefined,
              (std::vector<unsigned>{0x3B, 0x44, 0x45, 0x83, 0x85, 0x8B, 0x8C, 0x93, 0x95, 0xA3,
                                     0xB3, 0xC1, 0xC3, 0xC7, 0xD3, 0xE3, 0xE5, 0xF5, 0xF8, 0xF9}));
    EXPECT_EQ(fourBytes, 98);
}

// --- where the flow goes --------------------------------------------------------

struct FlowCase
{
    // Also an input to the test: a name starting with "Ret" states that the instruction returns,
    // so no other row may start that way.
    const char* name;
    Bytes bytes;
    Flow flow;
    // Kept apart from the flow because the indirect kinds have one flow value for both cases:
    // CALLI on a condition is still CallIndirect.
    bool conditional;
    // Empty where the bytes name no address: plain instructions, returns, IDLE, SRST, and the
    // indirect forms, whose target is in a register.
    std::optional<std::uint32_t> target;
    // Whether execution can reach the following instruction. True for calls and TRAP, which come
    // back, and for conditional jumps; false for unconditional jumps, returns, IDLE and SRST.
    bool mayContinue;
    // The number of the register holding the target, set by the indirect rows alone: 3 for JMPI
    // [R3].
    std::optional<std::uint8_t> targetRegister = std::nullopt;
};

class DecoderFlow : public testing::TestWithParam<FlowCase>
{
};

// In segment 1, so that in-segment targets show that they keep it.
TEST_P(DecoderFlow, SuccessorsFromTheBytes)
{
    const FlowCase& row = GetParam();
    const Instruction in = decodeAt(row.bytes, 0x01E000);
    ASSERT_TRUE(in.valid());
    EXPECT_EQ(in.flow, row.flow);
    EXPECT_EQ(in.conditional, row.conditional);
    EXPECT_EQ(in.target, row.target);
    EXPECT_EQ(in.mayContinue(), row.mayContinue);
    // RET, RETS, RETP and RETI, the rows named after them, return.
    EXPECT_EQ(in.returns(), std::string_view(row.name).starts_with("Ret"));
    EXPECT_EQ(in.targetRegister, row.targetRegister);
    // next() is the address after the instruction, even for one that never continues there, such
    // as RET.
    EXPECT_EQ(in.next(), 0x01E000u + row.bytes.size());
}

// At 01E000h, JMPR with FFh (-1) gives 01E002h - 2 = 01E000h, a jump to itself, and CALLR with 7Fh
// gives 01E002h + 254 = 01E100h. JMPA and CALLA keep segment 1, so 2000h becomes 012000h; JMPS and
// CALLS carry their own segment. TRAP leaves segment 1: 18h holds trap number 0Ch, and four bytes
// per vector give 000030h.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecoderFlow,
    testing::Values(
        FlowCase{"Add", {0x00, 0x12}, Flow::FallThrough, false, std::nullopt, true},
        FlowCase{"JmprUnconditional", {0x0D, 0x05}, Flow::Jump, false, 0x01E00C, false},
        FlowCase{"JmprOnCondition", {0x3D, 0xFF}, Flow::ConditionalJump, true, 0x01E000, true},
        FlowCase{"JmpaUnconditional", {0xEA, 0x00, 0x00, 0x20}, Flow::Jump, false, 0x012000,
                 false},
        FlowCase{"JmpaOnCondition", {0xEA, 0x20, 0x00, 0x20}, Flow::ConditionalJump, true,
                 0x012000, true},
        FlowCase{"JmpsNamesItsSegment", {0xFA, 0x02, 0x00, 0x10}, Flow::Jump, false, 0x021000,
                 false},
        FlowCase{"JnbsOnABit", {0xBA, 0xF1, 0xFE, 0x30}, Flow::ConditionalJump, true, 0x01E000,
                 true},
        FlowCase{"CallaUnconditional", {0xCA, 0x00, 0x00, 0x30}, Flow::Call, false, 0x013000,
                 true},
        FlowCase{"CallaOnCondition", {0xCA, 0x20, 0x00, 0x30}, Flow::ConditionalCall, true,
                 0x013000, true},
        FlowCase{"Callr", {0xBB, 0x7F}, Flow::Call, false, 0x01E100, true},
        FlowCase{"Calls", {0xDA, 0x03, 0x40, 0x23}, Flow::Call, false, 0x032340, true},
        FlowCase{"Pcall", {0xE2, 0xF1, 0x00, 0x40}, Flow::Call, false, 0x014000, true},
        FlowCase{"Ret", {0xCB, 0x00}, Flow::Return, false, std::nullopt, false},
        FlowCase{"Rets", {0xDB, 0x00}, Flow::ReturnSegment, false, std::nullopt, false},
        FlowCase{"Retp", {0xEB, 0xF3}, Flow::ReturnPop, false, std::nullopt, false},
        FlowCase{"Reti", {0xFB, 0x88}, Flow::ReturnInterrupt, false, std::nullopt, false},
        FlowCase{"TrapVectorInSegmentZero", {0x9B, 0x18}, Flow::Trap, false, 0x000030, true},
        FlowCase{"JmpiUnconditional", {0x9C, 0x03}, Flow::JumpIndirect, false, std::nullopt,
                 false, 3},
        FlowCase{"CalliOnCondition", {0xAB, 0x35}, Flow::CallIndirect, true, std::nullopt, true,
                 5},
        FlowCase{"Idle", {0x87, 0x78, 0x87, 0x87}, Flow::Halt, false, std::nullopt, false},
        FlowCase{"Srst", {0xB7, 0x48, 0xB7, 0xB7}, Flow::Reset, false, std::nullopt, false}),
    RowName{});

// The two bytes at 01FFFEh end the segment, so the next address is 010000h and not 020000h; one
// word further on is the target, 010002h.
TEST(DecoderFlowWrap, TargetsAndTheNextAddressWrapWithinTheSegment)
{
    const Instruction jump = decodeAt({0x0D, 0x01}, 0x01FFFE);
    EXPECT_EQ(jump.target, 0x010002u);
    EXPECT_EQ(jump.next(), 0x010000u);
}

// --- the demo modules against their listings -------------------------------------

std::string readFile(const std::string& path)
{
    // Binary mode leaves line ends as stored, so the listing parser has to deal with carriage
    // returns itself. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One code line of a listing, in the form that hexOf and the decoder's text can be compared with
// directly.
struct ListedInstruction
{
    std::uint32_t address;
    // Uppercase hex digits without spaces, four or eight of them.
    std::string bytes;
    std::string text;
};

// The code lines of a listing: "\0E032 : 4880       CMP    R8,#0   ;@ 22".
std::vector<ListedInstruction> listedInstructions(const std::string& listing)
{
    // Static, so that the pattern is compiled once. The groups are address, bytes, mnemonic,
    // operands and the optional ";@" remark. The operand group is lazy, which leaves the blanks
    // before the remark out of it.
    static const std::regex line(
        R"(^\s*\\([0-9A-F]{5}) : ([0-9A-F]{4}|[0-9A-F]{8})\s+([A-Z0-9]+)\s*([^;]*?)\s*(;@.*)?$)");
    std::vector<ListedInstruction> result;
    std::istringstream lines(listing);
    for (std::string text; std::getline(lines, text);) {
        // getline removes only the line feed. The dot in the remark group does not match a
        // carriage return, so a remarked line that kept one would be skipped.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::smatch match;
        // The whole line has to match; headings, source text and other lines drop out here without
        // a message.
        if (!std::regex_match(text, match, line))
            continue;
        std::string instruction = match[3].str();
        // Without this check an instruction with no operands would become "RET " and differ from
        // the decoder's "RET".
        if (match[4].length() != 0)
            instruction += " " + match[4].str();
        result.push_back({static_cast<std::uint32_t>(std::stoul(match[1].str(), nullptr, 16)),
                          match[2].str(), instruction});
    }
    return result;
}

// Takes only the bytes that belong to the instruction, high digit first: CB 00 gives "CB00". A
// refused decode has length 0 and gives an empty string, which matches no listed line.
std::string hexOf(const Instruction& in)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < in.length; ++i) {
        text += kDigits[in.bytes[i] >> 4];
        text += kDigits[in.bytes[i] & 0xF];
    }
    return text;
}

class DemoDisassembly : public testing::TestWithParam<const char*>
{
};

TEST_P(DemoDisassembly, EveryListedLineStartsAnInstructionOfTheSameText)
{
    const std::string stem = sourcePath(std::string("examples/demo/") + GetParam());
    const ProgramImageReading reading = readProgramImage(readFile(stem + ".hex"));
    ASSERT_EQ(reading.error, "");
    const std::vector<ListedInstruction> listed = listedInstructions(readFile(stem + ".lst"));
    // Guards against an empty pass: with a missing listing or a changed format, the loop over the
    // listed lines would have nothing to check.
    ASSERT_GT(listed.size(), 20u);

    // The image decoded from its first byte on, one instruction after another.
    std::set<std::uint32_t> starts;
    // Each range is decoded straight through, so a single wrong length puts the later starts out
    // of step with the listing.
    for (const ProgramImage::Range& range : reading.image.ranges()) {
        for (std::uint32_t at = range.begin; at < range.end;) {
            // Asks for the longest instruction; near the end of a range bytesFrom returns fewer,
            // which is enough for a final two-byte one.
            const Instruction in = c166::decode(reading.image.bytesFrom(at, 4), at);
            // Has to end the test and not just record a failure, as the length of 0 would keep the
            // loop at this address.
            ASSERT_TRUE(in.valid()) << std::hex << at;
            starts.insert(at);
            at += in.length;
        }
    }
    for (const ListedInstruction& line : listed) {
        // One direction only: each listed line must be a start, but the image may hold starts that
        // the listing lacks.
        EXPECT_TRUE(starts.count(line.address)) << std::hex << line.address;
        const Instruction in = c166::decode(reading.image.bytesFrom(line.address, 4), line.address);
        EXPECT_EQ(hexOf(in), line.bytes) << std::hex << line.address;
        EXPECT_EQ(in.text, line.text) << std::hex << line.address;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, DemoDisassembly, testing::Values("demo", "faults"));

// --- the program image -------------------------------------------------------------

TEST(ProgramImage, JoinsTouchingBytesAndKnowsItsGaps)
{
    ProgramImage image;
    // Out of order on purpose: 101h closes the gap between 100h and 102h, and 0FFh extends the run
    // downwards. Each byte is the low byte of its address, so 200h holds 00h.
    for (const std::uint32_t a : {0x100u, 0x102u, 0x101u, 0x200u, 0x0FFu})
        image.set(a, static_cast<std::uint8_t>(a));
    image.set(0x101, 0xAA); // a later byte replaces the earlier
    // Ranges come out in ascending order and their end is exclusive: the last byte of the first is
    // at 102h.
    EXPECT_EQ(image.ranges(),
              (std::vector<ProgramImage::Range>{{0x0FF, 0x103}, {0x200, 0x201}}));
    // Eight bytes are asked for, but the run stops before 103h, so three come back. A start inside
    // a gap gives none.
    EXPECT_EQ(image.bytesFrom(0x100, 8), (Bytes{0x00, 0xAA, 0x02}));
    EXPECT_TRUE(image.bytesFrom(0x103, 4).empty());
    EXPECT_FALSE(image.covers(0x1FF));
    EXPECT_EQ(image.byteAt(0x200), 0x00);
}

struct HexCase
{
    const char* name;
    const char* text;
    std::vector<ProgramImage::Range> ranges;
    // Empty for a reading without an error.
    const char* error;
};

class ProgramImageReadings : public testing::TestWithParam<HexCase>
{
};

TEST_P(ProgramImageReadings, CoverWhatTheRecordsSay)
{
    const ProgramImageReading reading = readProgramImage(GetParam().text);
    // Checked for the failing rows too: what was read before the error stays in the image.
    EXPECT_EQ(reading.image.ranges(), GetParam().ranges);
    EXPECT_EQ(reading.error, GetParam().error);
}

// The checksum brings the sum of a record's bytes to 0 modulo 256: 02 + E0 + 00 + 00 + CB + 00
// ends in ADh, so 53h is right. The second record of the checksum row sums to B0h and would need
// 50h; its bytes at E002h stay out of the range. In the first row the address record supplies the
// upper half, 0001h, which turns E000h into 01E000h.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramImageReadings,
    testing::Values(
        HexCase{"ExtendedLinearAddress",
                ":020000040001F9\r\n:02E00000CB0053\r\n:00000001FF\r\n",
                {{0x01E000, 0x01E002}},
                ""},
        HexCase{"BadChecksumNamesItsLine",
                ":02E00000CB0053\n:02E00200CC0000\n:00000001FF\n",
                {{0xE000, 0xE002}},
                "line 2: checksum wrong"},
        HexCase{"NoEndOfFile", ":02E00000CB0053\n", {{0xE000, 0xE002}}, "no end-of-file record"}),
    RowName{});

} // namespace
