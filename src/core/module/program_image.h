#pragma once

// The bytes of a program as its Intel HEX file gives them: sparse, with
// what they cover. The debugger reads the module's image from the same
// `.hex` it downloads, so it shows the program as built, never a planted
// breakpoint.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ProgramImage
{
public:
    // A run of covered addresses [begin, end).
    struct Range
    {
        std::uint32_t begin;
        std::uint32_t end;
        friend bool operator==(const Range&, const Range&) = default;
    };

    // Sets one byte; a later byte at the same address replaces the earlier.
    void set(std::uint32_t address, std::uint8_t value);

    bool empty() const { return m_runs.empty(); }
    bool covers(std::uint32_t address) const { return byteAt(address).has_value(); }
    std::optional<std::uint8_t> byteAt(std::uint32_t address) const;
    // Up to `count` bytes from `address` on, as far as the image covers them
    // without a gap (fewer, or none, where it stops).
    std::vector<std::uint8_t> bytesFrom(std::uint32_t address, std::size_t count) const;
    // The covered runs in address order, touching runs joined.
    std::vector<Range> ranges() const;

private:
    // Runs of bytes by their first address; no two touch or overlap.
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_runs;
};

// Reading an image from Intel HEX text (records of type 00 to 05, ended by
// the end-of-file record; line ends between records as they come).
struct ProgramImageReading
{
    ProgramImage image;
    std::string error; // empty when the text was read whole; else why and at which line
};

ProgramImageReading readProgramImage(std::string_view intelHexText);
