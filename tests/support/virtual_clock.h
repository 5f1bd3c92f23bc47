#pragma once

#include <cstdint>

// Test time: starts at 0 and moves only when a test or the virtual host
// says so. Microsecond resolution so that byte times on a 38400-baud line
// (about 260 us) can be modelled.
class VirtualClock
{
public:
    std::int64_t nowUs() const { return m_nowUs; }
    void advanceUs(std::int64_t us)
    {
        if (us > 0)
            m_nowUs += us;
    }
    void advanceMs(std::int64_t ms) { advanceUs(ms * 1000); }

private:
    std::int64_t m_nowUs = 0;
};
