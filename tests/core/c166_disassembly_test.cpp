// The rows of a disassembly: headings before their instructions, gaps said
// as such, bytes that are no instruction taking a row of their own.
#include "c166_disassembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using c166::DisassemblyRow;
using Kind = DisassemblyRow::Kind;

ProgramImage imageOf(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    ProgramImage image;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        image.set(address + static_cast<std::uint32_t>(i), bytes[i]);
    return image;
}

// One row as "kind address text", for comparing whole tables.
std::vector<std::string> described(const std::vector<DisassemblyRow>& rows)
{
    std::vector<std::string> out;
    for (const DisassemblyRow& row : rows) {
        const char* kind = row.kind == Kind::Source ? "line" : row.kind == Kind::NoCode ? "gap" : "code";
        char address[16];
        std::snprintf(address, sizeof address, "%05X", static_cast<unsigned>(row.address));
        out.push_back(std::string(kind) + " " + address + " " +
                      (row.kind == Kind::Source ? std::to_string(row.lineNumber) + " " : "") +
                      row.text);
    }
    return out;
}

TEST(DisassemblyRows, HeadingsStandBeforeTheInstructionsOfTheirAddress)
{
    // CMP R8,#0 / JMPR cc_EQ / SUB R8,#1 / RET, with two lines on E000h and
    // one on the middle of nothing but the SUB's second byte.
    ProgramImage image = imageOf(0xE000, {0x48, 0x80, 0x2D, 0x02, 0x28, 0x81, 0xCB, 0x00});
    const std::vector<c166::SourceLineAddress> lines{
        {23, 0xE004, "n := n - 1"}, {21, 0xE000, "PROCEDURE Delay"}, {22, 0xE000, "WHILE n # 0"},
        {24, 0xE005, "odd"}};
    EXPECT_EQ(described(c166::disassemblyRows(image, lines)),
              (std::vector<std::string>{"line 0E000 21 PROCEDURE Delay",
                                        "line 0E000 22 WHILE n # 0", "code 0E000 CMP R8,#0",
                                        "code 0E002 JMPR cc_EQ,0E008h", "line 0E004 23 n := n - 1",
                                        "code 0E004 SUB R8,#1", "line 0E005 24 odd",
                                        "code 0E006 RET"}));
}

TEST(DisassemblyRows, WhatTheImageDoesNotCoverSaysSo)
{
    ProgramImage twoRuns = imageOf(0xE000, {0xCC, 0x00});
    twoRuns.set(0xE004, 0xCB);
    twoRuns.set(0xE005, 0x00);
    EXPECT_EQ(described(c166::disassemblyRows(twoRuns, {})),
              (std::vector<std::string>{"code 0E000 NOP", "gap 0E002 no code in the image",
                                        "code 0E004 RET"}));

    ProgramImage image = imageOf(0xE000, {0xCC, 0x00});
    image.set(0xE010, 0xCB);
    image.set(0xE011, 0x00);
    const std::vector<c166::SourceLineAddress> lines{
        {1, 0xD000, "before"}, {2, 0xE008, "between"}, {3, 0xF000, "after"}};
    EXPECT_EQ(described(c166::disassemblyRows(image, lines)),
              (std::vector<std::string>{"line 0D000 1 before", "gap 0D000 no code in the image",
                                        "code 0E000 NOP", "line 0E008 2 between",
                                        "gap 0E002 no code in the image", "code 0E010 RET",
                                        "line 0F000 3 after", "gap 0E012 no code in the image"}));
    EXPECT_EQ(described(c166::disassemblyRows(ProgramImage{}, {})),
              (std::vector<std::string>{"gap 00000 no code in the image"}));
}

TEST(DisassemblyRows, BytesThatAreNoInstructionTakeARowAndDecodingGoesOn)
{
    // An undefined opcode, a 4-byte MOV cut by the image's end after a NOP.
    const auto rows =
        c166::disassemblyRows(imageOf(0xE000, {0x8B, 0x00, 0xCC, 0x00, 0xE6, 0xF1, 0x12}), {});
    EXPECT_EQ(described(rows),
              (std::vector<std::string>{
                  "code 0E000 not an instruction: undefined opcode", "code 0E002 NOP",
                  "code 0E004 not an instruction: the image ends inside it",
                  "code 0E006 not an instruction: the image ends inside it"}));
    EXPECT_EQ(rows[0].end, 0xE002u);
    EXPECT_EQ(rows[3].end, 0xE007u);
    EXPECT_EQ(rows[3].instruction.bytes[0], 0x12);
}

} // namespace
