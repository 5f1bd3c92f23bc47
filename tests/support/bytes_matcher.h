#pragma once

// A matcher for byte strings that prints both sides as hex when they differ.
#include "hex_text.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::string hexText(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    for (const std::uint8_t b : bytes)
        out += ByteToHex(b) + " ";
    return out;
}

MATCHER_P(BytesAre, expected, "is " + hexText(expected))
{
    *result_listener << "is " << hexText(arg);
    return arg == expected;
}
