#include "big_blocks.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

std::atomic<std::size_t> g_bigBlockBytes{0};
// The bytes given back at the end of each big block that gave some back.
std::mutex g_releasedMutex;
std::map<void*, std::size_t> g_released;

// `bytes` rounded up to a whole number of `unit` (a power of two).
std::size_t roundedUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) & ~(unit - 1);
}

std::size_t populatedBlockLength(std::size_t bytes)
{
    return roundedUp(bytes, kPage);
}

} // namespace

std::size_t bigBlockLength(std::size_t bytes)
{
    return roundedUp(bytes, kLargePage);
}

void* allocateBigBlock(std::size_t bytes)
{
    const std::size_t length = bigBlockLength(bytes);
    // Mapped a large page longer, to cut an aligned block out of it: only an
    // aligned 2 MB stretch can be one large page.
    void* const mapped = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundedUp(start, kLargePage);
    if (aligned != start)
        ::munmap(mapped, aligned - start);
    if (const std::size_t after = kLargePage - (aligned - start); after != 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), after);
    // Only advice: without large pages the block works the same.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    g_bigBlockBytes += length;
    return reinterpret_cast<void*>(aligned);
}

void freeBigBlock(void* block, std::size_t bytes)
{
    const std::size_t length = bigBlockLength(bytes);
    ::munmap(block, length);
    std::size_t released = 0;
    {
        const std::lock_guard lock(g_releasedMutex);
        if (const auto found = g_released.find(block); found != g_released.end()) {
            released = found->second;
            g_released.erase(found);
        }
    }
    g_bigBlockBytes -= length - released;
}

void releaseBigBlockTail(void* block, std::size_t used, std::size_t capacity)
{
    const std::size_t length = bigBlockLength(capacity);
    const std::size_t kept = roundedUp(used, kPage);
    if (kept >= length)
        return;
    const std::lock_guard lock(g_releasedMutex);
    std::size_t& released = g_released[block];
    if (::madvise(static_cast<char*>(block) + kept, length - kept, MADV_DONTNEED) != 0 ||
        length - kept <= released)
        return;
    g_bigBlockBytes -= length - kept - released;
    released = length - kept;
}

void* allocatePopulatedBlock(std::size_t bytes)
{
    const std::size_t length = populatedBlockLength(bytes);
    void* const block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    g_bigBlockBytes += length;
    return block;
}

void freePopulatedBlock(void* block, std::size_t bytes)
{
    const std::size_t length = populatedBlockLength(bytes);
    ::munmap(block, length);
    g_bigBlockBytes -= length;
}

std::size_t bigBlockBytesInUse()
{
    return g_bigBlockBytes;
}
