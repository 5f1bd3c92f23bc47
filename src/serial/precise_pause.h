#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

// Pauses that end on time at little CPU. A sleeping thread wakes up some
// tens of microseconds after the time it asked for, which on the download's
// thousands of 1 ms pauses adds several per cent; waiting the whole pause
// awake costs a core. So a pause sleeps until `margin()` before its end and
// waits out the rest awake, and the margin is learnt: the 10th percentile of
// how late the latest sleeps woke. Nine sleeps in ten then wake at or after
// the end and wait no further; the tenth waits a few microseconds awake.
class PrecisePause
{
public:
    // Nanoseconds on a steady clock, and a sleep until such a time.
    using Now = std::function<std::int64_t()>;
    using SleepUntil = std::function<void(std::int64_t)>;

    // The monotonic clock and an absolute clock_nanosleep on it.
    PrecisePause();
    // Another clock and sleep (tests).
    PrecisePause(Now now, SleepUntil sleepUntil);

    void pause(std::chrono::nanoseconds span);

    // How long before a pause's end its sleep ends.
    std::chrono::nanoseconds margin() const { return std::chrono::nanoseconds(m_marginNs); }

    // The margin until enough sleeps have been seen to learn it.
    static constexpr std::int64_t kFirstMarginNs = 100'000;
    // Sleeps remembered, and how many it takes before the margin is learnt.
    static constexpr std::size_t kRemembered = 64;
    static constexpr std::size_t kEnoughToLearn = 10;

private:
    void noteLateness(std::int64_t lateNs);

    Now m_now;
    SleepUntil m_sleepUntil;
    std::array<std::int64_t, kRemembered> m_lateness{};
    std::size_t m_seen = 0;
    std::int64_t m_marginNs = kFirstMarginNs;
};
