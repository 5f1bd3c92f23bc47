#include "precise_pause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A clock that moves 100 ns at every look and a sleep that wakes as late as
// the test says, so that a pause's course can be followed exactly.
struct FakeTime
{
    std::int64_t nowNs = 1'000'000'000;
    std::int64_t looksAwake = 0;        // looks at the clock after the last sleep
    std::vector<std::int64_t> lateness; // of each sleep, repeated
    std::size_t sleeps = 0;

    PrecisePause pause()
    {
        return PrecisePause(
            [this] {
                ++looksAwake;
                return nowNs += 100;
            },
            [this](std::int64_t wakeNs) {
                nowNs = std::max(nowNs, wakeNs + lateness[sleeps++ % lateness.size()]);
                looksAwake = 0;
            });
    }
};

TEST(PrecisePause, LearnsHowLateSleepsWakeAndSpinsOnlyWhatIsLeft)
{
    FakeTime time;
    time.lateness = {60'000};
    PrecisePause pause = time.pause();
    EXPECT_EQ(pause.margin(), std::chrono::nanoseconds(PrecisePause::kFirstMarginNs));
    for (std::size_t i = 0; i < PrecisePause::kEnoughToLearn; ++i)
        pause.pause(1ms);
    // The lateness seen is the sleep's and one look at the clock.
    EXPECT_EQ(pause.margin(), 60'100ns);

    const std::int64_t start = time.nowNs;
    pause.pause(1ms);
    const std::int64_t took = time.nowNs - start;
    EXPECT_GE(took, 1'000'000);
    EXPECT_LT(took, 1'000'000 + 1'000);
    EXPECT_LE(time.looksAwake, 3) << "woke at the end: no waiting awake";
}

TEST(PrecisePause, MarginIsTheTenthPercentileOfTheLatestSleeps)
{
    FakeTime time;
    // 10, 20, ... 100 us, over and over: nine in ten sleeps wake 20 us late
    // or more.
    for (std::int64_t us = 10; us <= 100; us += 10)
        time.lateness.push_back(us * 1000);
    PrecisePause pause = time.pause();
    for (std::size_t i = 0; i < PrecisePause::kRemembered; ++i)
        pause.pause(1ms);
    EXPECT_GE(pause.margin(), 10'000ns);
    EXPECT_LE(pause.margin(), 20'100ns);

    // A machine that starts waking later is followed.
    time.lateness = {300'000};
    for (std::size_t i = 0; i < PrecisePause::kRemembered; ++i)
        pause.pause(1ms);
    EXPECT_EQ(pause.margin(), 300'100ns);
}

TEST(PrecisePause, PauseShorterThanTheMarginIsWaitedAwakeAndNoneIsNothing)
{
    FakeTime time;
    time.lateness = {0};
    PrecisePause pause = time.pause();
    const std::int64_t start = time.nowNs;
    pause.pause(50us);
    EXPECT_GE(time.nowNs - start, 50'000);
    EXPECT_EQ(time.sleeps, 0u);

    const std::int64_t before = time.nowNs;
    pause.pause(0ms);
    pause.pause(-5ms);
    EXPECT_LE(time.nowNs - before, 200);
}

TEST(PrecisePause, RealPauseLastsAtLeastItsSpan)
{
    PrecisePause pause;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pause.pause(1ms);
        ASSERT_GE(std::chrono::steady_clock::now() - start, 1ms);
    }
}

} // namespace
