/*
 * Turns each span into an absolute end time, sleeps until shortly before it and spins out the
 * rest, feeding the sleep's lateness back into the margin for later pauses.
 */
#include "precise_pause.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

std::int64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void sleepUntilNs(std::int64_t wakeNs)
{
    const timespec wake{static_cast<time_t>(wakeNs / 1'000'000'000LL),
                        static_cast<long>(wakeNs % 1'000'000'000LL)};
    // The wake time is absolute, so going back to sleep after a signal does not lengthen the
    // pause.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
}

} // namespace

PrecisePause::PrecisePause() : PrecisePause(&monotonicNs, &sleepUntilNs) {}

PrecisePause::PrecisePause(Now now, SleepUntil sleepUntil)
    : m_now(std::move(now)), m_sleepUntil(std::move(sleepUntil))
{
}

void PrecisePause::pause(std::chrono::nanoseconds span)
{
    if (span.count() <= 0)
        return;
    const std::int64_t endNs = m_now() + span.count();
    const std::int64_t wakeNs = endNs - m_marginNs;
    // A span no longer than the margin is spun whole and adds no lateness sample.
    if (m_now() < wakeNs) {
        m_sleepUntil(wakeNs);
        noteLateness(m_now() - wakeNs);
    }
    while (m_now() < endNs) {
    }
}

void PrecisePause::noteLateness(std::int64_t lateNs)
{
    m_lateness[m_seen % kRemembered] = std::max<std::int64_t>(lateNs, 0);
    ++m_seen;
    const std::size_t known = std::min(m_seen, kRemembered);
    if (known < kEnoughToLearn)
        return;
    // Works on a copy: nth_element reorders, and m_lateness must keep its oldest-first
    // overwriting.
    std::array<std::int64_t, kRemembered> sorted = m_lateness;
    // Index 1 of 10 samples, index 6 of 64, counted from the smallest.
    const auto tenth = sorted.begin() + static_cast<std::ptrdiff_t>(known / 10);
    std::nth_element(sorted.begin(), tenth, sorted.begin() + static_cast<std::ptrdiff_t>(known));
    m_marginNs = *tenth;
}
