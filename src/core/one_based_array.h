#pragma once

#include <array>
#include <cassert>
#include <cstddef>

// A fixed array indexed 1 to N, as the window's tables are numbered
// (memory areas 1 to 4, breakpoints 1 to 20). An index outside 1..N is a
// programming error: it asserts in debug builds and is clamped otherwise, so
// it can never touch memory outside the array.
template <typename T, std::size_t N> class OneBasedArray
{
public:
    static constexpr std::size_t size() { return N; }

    T& operator[](std::size_t index) { return m_items[slot(index)]; }
    const T& operator[](std::size_t index) const { return m_items[slot(index)]; }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    std::array<T, N> m_items{};

private:
    static std::size_t slot(std::size_t index)
    {
        assert(index >= 1 && index <= N);
        if (index < 1)
            return 0;
        if (index > N)
            return N - 1;
        return index - 1;
    }
};
