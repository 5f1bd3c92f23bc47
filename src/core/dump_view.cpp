/*
 * Formats 32-byte dumps as register words and labelled memory lines, and finds the bytes in which
 * two dumps differ. memoryLine() takes its bytes through memoryDumpIndex(), which ties a place on
 * screen to a dump position of the kind changedDumpBytes() returns. No state is kept between
 * calls.
 */
#include "dump_view.h"

#include "hex_text.h"

namespace {

// Pads on the left and never cuts: a longer text comes back whole.
std::string padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

} // namespace

std::array<std::string, 16> registerTexts(DumpBytes dump)
{
    std::array<std::string, 16> texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = ByteToHex(dump[2 * i]) + ByteToHex(dump[2 * i + 1]);
    return texts;
}

std::string memoryLabel(std::int32_t address)
{
    // The width counts the colon: E0A2h becomes "E0A2:" and then "00E0A2:".
    return padded(IntToHexText(address) + ':', 7);
}

int memoryDumpIndex(int line, int column)
{
    // Byte pairs are swapped: column 0 shows the second byte of the word.
    return line * kBytesPerMemoLine + (column ^ 1);
}

std::string memoryLine(std::int32_t address, int line, DumpBytes dump)
{
    // The address grows by 8 per line, with the wrap of a 32-bit value.
    const auto lineAddress = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(address) + static_cast<std::uint32_t>(line * kBytesPerMemoLine));
    std::string text = memoryLabel(lineAddress);
    for (int column = 0; column < kBytesPerMemoLine; ++column) {
        text += ' ';
        text += ByteToHex(dump[static_cast<std::size_t>(memoryDumpIndex(line, column))]);
    }
    return text;
}

std::string areaAddressText(std::int32_t address)
{
    return padded(IntToHexText(address), 6);
}

std::vector<int> changedDumpBytes(DumpBytes before, DumpBytes after)
{
    // Positions come out in ascending order.
    std::vector<int> changed;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            changed.push_back(static_cast<int>(i));
    return changed;
}
