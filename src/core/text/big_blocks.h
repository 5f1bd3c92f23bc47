#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// Blocks of memory for big buffers (a module's text, its line index), in
// 2 MB pages where the system gives them for the asking (transparent huge
// pages in "madvise" mode). Each new 4 KB page costs a fault, and under some
// virtual machines a fault costs more than reading a page of the file: a
// 3 MB text takes 750 faults in small pages and two in large ones. The
// block is a mapping of its own, `bytes` rounded up to the next 2 MB; it
// falls back to ordinary pages where large ones are not to be had.
inline constexpr std::size_t kBigBlockBytes = std::size_t{1} << 20;
void* allocateBigBlock(std::size_t bytes);
void freeBigBlock(void* block, std::size_t bytes);
// The bytes a big block of `bytes` maps: `bytes` rounded up to whole large
// pages. A buffer that reserves this much uses all of its block.
std::size_t bigBlockLength(std::size_t bytes);
// Gives the pages of a big block of `capacity` bytes after its first `used`
// bytes back to the system (splitting the last large page): they read as
// zeros when touched again. For a buffer that is full for good.
void releaseBigBlockTail(void* block, std::size_t used, std::size_t capacity);
// Blocks of a size between: a mapping of their own, `bytes` rounded up to
// the next 4 KB, whose pages are all made at once when it is mapped, which
// costs about half of what making them one fault at a time does. For
// arrays that are written whole right after they are made.
inline constexpr std::size_t kPopulatedBlockBytes = std::size_t{128} << 10;
void* allocatePopulatedBlock(std::size_t bytes);
void freePopulatedBlock(void* block, std::size_t bytes);
// The bytes of all big and populated blocks now allocated, as mapped.
std::size_t bigBlockBytesInUse();

// Allocates like std::allocator, but arrays of `Threshold` bytes or more
// come from `Allocate` and go back to `Free`.
template <typename T, std::size_t Threshold, void* (*Allocate)(std::size_t),
          void (*Free)(void*, std::size_t)>
struct BlockAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = BlockAllocator<U, Threshold, Allocate, Free>;
    };
    BlockAllocator() = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U, Threshold, Allocate, Free>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count >= Threshold / sizeof(T))
            return static_cast<T*>(Allocate(count * sizeof(T)));
        return std::allocator<T>::allocate(count);
    }
    void deallocate(T* at, std::size_t count) noexcept
    {
        if (count >= Threshold / sizeof(T))
            Free(at, count * sizeof(T));
        else
            std::allocator<T>::deallocate(at, count);
    }
};

// Arrays of kPopulatedBlockBytes or more are populated blocks.
template <typename T>
using PopulatedAllocator =
    BlockAllocator<T, kPopulatedBlockBytes, allocatePopulatedBlock, freePopulatedBlock>;

// Arrays of kBigBlockBytes or more are big blocks, and the elements that a
// resize adds are left uninitialized (default-initialized): a buffer that a
// read is about to fill is not zeroed first.
template <typename T>
struct UninitializedAllocator : BlockAllocator<T, kBigBlockBytes, allocateBigBlock, freeBigBlock>
{
    template <typename U> struct rebind
    {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// The bytes of a file as read.
using ByteBuffer = std::vector<char, UninitializedAllocator<char>>;
