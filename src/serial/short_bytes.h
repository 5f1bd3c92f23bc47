#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <span>
#include <string_view>

// A byte string of capacity 80: a length byte (0 to 80) and positions
// numbered 1 to 80. Writing past the capacity is impossible: appends beyond
// it are dropped and a position outside 1..80 is clamped.
class ShortBytes
{
public:
    static constexpr int kCapacity = 80;

    int length() const { return m_length; }
    void setLength(int length) { m_length = static_cast<std::uint8_t>(clampLength(length)); }
    void clear() { m_length = 0; }

    std::uint8_t& operator[](int position) { return m_bytes[slot(position)]; }
    std::uint8_t operator[](int position) const { return m_bytes[slot(position)]; }

    // Appends one byte; false (and nothing stored) when full.
    bool append(std::uint8_t byte)
    {
        if (m_length >= kCapacity)
            return false;
        m_bytes[m_length++] = byte;
        return true;
    }
    // Replaces the content with up to 80 bytes; the length is the count kept.
    void assign(std::span<const std::uint8_t> bytes)
    {
        clear();
        for (const std::uint8_t byte : bytes)
            if (!append(byte))
                break;
    }
    void assign(std::string_view text)
    {
        clear();
        for (const char c : text)
            if (!append(static_cast<std::uint8_t>(c)))
                break;
    }

    // Positions 1 to n (n clamped to 0..80), whatever the length says.
    std::span<const std::uint8_t> first(int n) const
    {
        return {m_bytes.data(), static_cast<std::size_t>(clampLength(n))};
    }
    std::span<const std::uint8_t> bytes() const { return first(m_length); }

private:
    static int clampLength(int n) { return n < 0 ? 0 : (n > kCapacity ? kCapacity : n); }
    static std::size_t slot(int position)
    {
        assert(position >= 1 && position <= kCapacity);
        return static_cast<std::size_t>(clampLength(position) == 0 ? 0 : clampLength(position) - 1);
    }

    std::uint8_t m_length = 0;
    std::array<std::uint8_t, kCapacity> m_bytes{};
};
