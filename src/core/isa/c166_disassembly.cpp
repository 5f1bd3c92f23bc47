#include "c166_disassembly.h"

#include <algorithm>
#include <optional>

namespace c166 {

std::string problemText(Instruction::Problem problem)
{
    switch (problem) {
    case Instruction::Problem::None:
        return {};
    case Instruction::Problem::TooFewBytes:
        return "not an instruction: the image ends inside it";
    case Instruction::Problem::OddAddress:
        return "not an instruction: at an odd address";
    case Instruction::Problem::UndefinedOpcode:
        return "not an instruction: undefined opcode";
    case Instruction::Problem::ProtectedForm:
        return "not an instruction: protected instruction with wrong bytes";
    }
    return {};
}

std::vector<DisassemblyRow> disassemblyRows(const ProgramImage& image,
                                            std::span<const SourceLineAddress> sourceLines)
{
    std::vector<const SourceLineAddress*> sources;
    sources.reserve(sourceLines.size());
    for (const SourceLineAddress& line : sourceLines)
        sources.push_back(&line);
    std::stable_sort(sources.begin(), sources.end(),
                     [](const auto* a, const auto* b) { return a->address < b->address; });

    std::vector<DisassemblyRow> rows;
    std::size_t next = 0;
    // The headings of the lines before `limit` (and at it when `atLimit`).
    const auto headings = [&](std::uint32_t limit, bool atLimit) {
        for (; next < sources.size(); ++next) {
            const SourceLineAddress& line = *sources[next];
            if (line.address > limit || (line.address == limit && !atLimit))
                break;
            DisassemblyRow row;
            row.kind = DisassemblyRow::Kind::Source;
            row.address = line.address;
            row.end = line.address;
            row.lineNumber = line.lineNumber;
            row.text = line.text;
            rows.push_back(std::move(row));
        }
    };
    const auto noCode = [&](std::uint32_t begin, std::uint32_t end) {
        DisassemblyRow row;
        row.kind = DisassemblyRow::Kind::NoCode;
        row.address = begin;
        row.end = end;
        row.text = "no code in the image";
        rows.push_back(std::move(row));
    };

    std::optional<std::uint32_t> covered; // the end of the last covered run
    for (const ProgramImage::Range& range : image.ranges()) {
        // The stretch before this run, and the lines whose code lies in it.
        if (covered || (next < sources.size() && sources[next]->address < range.begin)) {
            // (value_or would read sources[next] even when it is past the end.)
            const std::uint32_t from = covered ? *covered : sources[next]->address;
            headings(range.begin, false);
            noCode(from, range.begin);
        }
        for (std::uint32_t at = range.begin; at < range.end;) {
            headings(at, true);
            DisassemblyRow row;
            row.address = at;
            row.instruction = decode(image.bytesFrom(at, 4), at);
            if (row.instruction.valid()) {
                row.text = row.instruction.text;
                row.end = at + row.instruction.length;
            } else {
                row.text = problemText(row.instruction.problem);
                const std::uint32_t size = (at & 1) != 0 || at + 1 == range.end ? 1 : 2;
                row.end = at + size;
                const std::vector<std::uint8_t> bytes = image.bytesFrom(at, size);
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    row.instruction.bytes[i] = bytes[i];
            }
            // Headings for addresses inside this instruction come after it.
            at = row.end;
            rows.push_back(std::move(row));
        }
        covered = range.end;
    }
    if (next < sources.size() || rows.empty()) {
        const std::uint32_t from =
            covered.value_or(next < sources.size() ? sources[next]->address : 0);
        headings(0xFFFFFFFF, true);
        noCode(from, from);
    }
    return rows;
}

} // namespace c166
