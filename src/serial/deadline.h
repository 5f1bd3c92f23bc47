#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

// A point in time on the steady clock that a blocking loop must not pass.
// Every wait of the serial driver is measured against one of these, so that
// a retried or interrupted call never restarts its time-out.
class Deadline
{
public:
    using Clock = std::chrono::steady_clock;

    static Deadline after(std::chrono::nanoseconds span) { return Deadline(Clock::now() + span); }

    bool passed() const { return Clock::now() >= m_at; }
    // Time left, never negative.
    std::chrono::nanoseconds remaining() const
    {
        return std::max(std::chrono::nanoseconds::zero(),
                        std::chrono::duration_cast<std::chrono::nanoseconds>(m_at - Clock::now()));
    }
    Deadline earlier(const Deadline& other) const { return Deadline(std::min(m_at, other.m_at)); }

private:
    explicit Deadline(Clock::time_point at) : m_at(at) {}

    Clock::time_point m_at;
};

// multiplier x count + constant milliseconds, the total time-out of a
// transfer of count bytes. Saturates at about 34 years so that adding it to
// the clock cannot overflow.
inline std::chrono::milliseconds totalTimeout(std::uint32_t multiplier, std::uint32_t constant,
                                              std::size_t count)
{
    constexpr std::uint64_t kLongest = std::uint64_t{1} << 40;
    const std::uint64_t perByte = multiplier;
    const std::uint64_t bytes = count;
    std::uint64_t total = constant;
    if (perByte != 0 && bytes > (kLongest - total) / perByte)
        total = kLongest;
    else
        total = std::min(kLongest, total + perByte * bytes);
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(total));
}
