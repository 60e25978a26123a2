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

// Has every large block (128 KiB and up) mapped on its own and given back to the system when it is
// freed, for the rest of the run (the allocator would otherwise raise that bound after a large
// block is freed, and keep later ones in its heap), so the memory the process holds follows
// heap_in_use. Called once at start.
void return_large_blocks_when_freed() noexcept;

}  // namespace vorq
