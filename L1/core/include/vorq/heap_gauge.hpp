// The process's own count of the heap it holds. Every C++ allocation of the program (operator new
// and delete, which the standard containers, strings and JSON values use) goes through one counting
// pair, so the count covers every value alive on every thread at once: replies, their texts and
// mended copies, buffers and all the rest. Allocations made with malloc by C libraries are not in it.
#pragma once

#include <cstddef>

namespace vorq {

// Bytes the allocator holds for the program's live C++ allocations now, each block with its size
// word.
std::size_t heap_in_use() noexcept;

// The highest heap_in_use has been since the start, or since the last reset_heap_peak.
std::size_t heap_peak() noexcept;
// Starts the peak again from heap_in_use now.
void reset_heap_peak() noexcept;

// Makes the memory the process holds follow heap_in_use, for the rest of the run. Called once at
// start, before any thread is made:
// - every thread allocates from the one heap (the allocator would otherwise give each thread an
//   arena of its own, and a value built and freed on one thread would stay resident there while
//   the next thread builds its own beside it);
// - every large block (128 KiB and up) is mapped on its own and given back to the system when it
//   is freed (the allocator would otherwise raise that bound after a large block is freed, and
//   keep later ones in its heap).
void bound_resident_memory() noexcept;

}  // namespace vorq
