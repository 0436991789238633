// How much memory the process may use: what the machine has available now,
// capped by the process's limits (address space, data segment) and by its
// control group's, so that a reader can refuse an instance that would not
// fit instead of running the machine out of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kov {

// Bytes the process may still take: the machine's available memory plus
// what the process holds already, at most its limits. At least 1 MiB.
std::uint64_t usable_memory();

// Hands the memory freed so far back to the system where the allocator
// keeps it (glibc's arenas, one per thread that allocated): after a task that
// freed buffers the size of the instance, so that the next one on another
// thread does not add its own to them. Nothing elsewhere.
void release_free_memory();

// From now on, in this process, glibc serves every block of at least
// `bytes` by a mapping of its own, which freeing hands back to the system
// at once. glibc's own threshold grows to the largest block freed so far
// (up to 32 MB): once a run has freed one row-size buffer, every later one
// comes from a thread's arena and stays there when freed, and the threads'
// arenas hold what the tasks before them used. Nothing elsewhere.
void map_large_blocks(std::size_t bytes);

// `bytes` for people: "1.5 GB", "640 MB", "12 kB", "96 bytes".
std::string memory_text(std::uint64_t bytes);

}  // namespace kov
