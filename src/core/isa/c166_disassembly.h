#pragma once

// The rows a disassembly shows: the instructions of a program image in
// address order, each source line as a heading before the instruction at
// its address, and a row for every stretch the image does not cover. Plain
// data, so that the rules are tested without a view.

#include "c166_decoder.h"
#include "program_image.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace c166 {

// A line of the source with the address of its code.
struct SourceLineAddress
{
    int lineNumber = 0;
    std::uint32_t address = 0;
    std::string text;
};

struct DisassemblyRow
{
    enum class Kind : std::uint8_t {
        Source,      // a heading: lineNumber and text
        Instruction, // instruction (not valid where the bytes are none: text says why)
        NoCode,      // [address, end) is not in the image
    };
    Kind kind = Kind::Instruction;
    std::uint32_t address = 0;
    std::uint32_t end = 0; // the address after the row's bytes
    int lineNumber = 0;
    std::string text;      // the heading's source text, or the instruction's
    Instruction instruction;
};

// The rows for `image` with `sourceLines` as headings. A heading stands
// before the first row at or after its address (lines of one address in
// the order given). Every stretch between covered runs has a NoCode row,
// and so do lines before the first run or after the last; lines whose
// address lies in such a stretch stand before its NoCode row. Bytes that are no instruction take a
// row of 2 bytes (1 at an odd address or a run's last byte) whose text says
// why, and decoding goes on after them.
std::vector<DisassemblyRow> disassemblyRows(const ProgramImage& image,
                                            std::span<const SourceLineAddress> sourceLines);

// The text of a row of bytes that is no instruction.
std::string problemText(Instruction::Problem problem);

} // namespace c166
