// The replaced global operator new and delete: plain malloc and free, with each block's size added
// to and taken from one process-wide count. Only the unaligned forms are replaced; the aligned ones
// stay the runtime's own pair, uncounted (nothing of vorq's is over-aligned).
#include "vorq/heap_gauge.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Signed, so a block freed here that the count never saw (malloc'd by C code and handed to
// delete, which no correct program does) cannot wrap it.
constinit std::atomic<std::ptrdiff_t> g_heap_bytes{0};
constinit std::atomic<std::ptrdiff_t> g_heap_peak{0};

void raise_peak(std::ptrdiff_t bytes) noexcept {
    std::ptrdiff_t peak = g_heap_peak.load(std::memory_order_relaxed);
    while (bytes > peak && !g_heap_peak.compare_exchange_weak(peak, bytes, std::memory_order_relaxed)) {
    }
}

// glibc keeps one size word in front of every block it hands out.
constexpr std::size_t k_block_header = sizeof(std::size_t);

std::ptrdiff_t block_bytes(void* block) noexcept {
    return static_cast<std::ptrdiff_t>(malloc_usable_size(block) + k_block_header);
}

void* allocate(std::size_t size) {
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) {
            const std::ptrdiff_t bytes = block_bytes(block);
            raise_peak(g_heap_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes);
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    g_heap_bytes.fetch_sub(block_bytes(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

namespace vorq {

std::size_t heap_in_use() noexcept {
    const std::ptrdiff_t bytes = g_heap_bytes.load(std::memory_order_relaxed);
    return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

std::size_t heap_peak() noexcept {
    const std::ptrdiff_t bytes = g_heap_peak.load(std::memory_order_relaxed);
    return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

void reset_heap_peak() noexcept { g_heap_peak.store(g_heap_bytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

void bound_resident_memory() noexcept {
    mallopt(M_ARENA_MAX, 1);
    // glibc's own starting bound, fixed: setting it turns off the raising.
    constexpr int k_large_block = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, k_large_block);
}

}  // namespace vorq

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
