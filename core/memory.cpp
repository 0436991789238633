/*
 * Estimates the memory open to the process as the smallest of several figures, and tunes how glibc
 * returns freed blocks. Each source that is absent or sets no limit reports the largest 64-bit
 * value, so it drops out of the minimum.
 */
#include "core/memory.hpp"

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

namespace kov {

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

// A "<Key>: <kB> kB" line of a /proc file, in bytes; unlimited without one.
std::uint64_t proc_kb(const char* path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The colon test keeps a longer key that starts with the same letters from matching.
        if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() ||
            line[key.size()] != ':')
            continue;
        std::istringstream rest(line.substr(key.size() + 1));
        std::uint64_t kb = 0;
        if (rest >> kb) return kb * 1024;
    }
    return unlimited;
}

// A control group's memory limit (version 2, then version 1).
std::uint64_t cgroup_limit() {
    for (const char* path : {"/sys/fs/cgroup/memory.max",
                             "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(path);
        std::uint64_t bytes = 0;
        // Version 2 writes the word "max" for no limit; the read then fails and the loop moves on.
        if (in >> bytes) return bytes;
    }
    return unlimited;
}

std::uint64_t resource_limit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::uint64_t usable_memory() {
    std::uint64_t available = proc_kb("/proc/meminfo", "MemAvailable");
    const std::uint64_t held = proc_kb("/proc/self/status", "VmRSS");
    // The limits cap the whole process, so what it already holds is added to make the figures
    // comparable. Adding to an unlimited figure would wrap around to a small one.
    if (available != unlimited && held != unlimited) available += held;
    std::uint64_t most = std::min({available, cgroup_limit(), resource_limit(RLIMIT_AS), resource_limit(RLIMIT_DATA)});
    return std::max<std::uint64_t>(most, std::uint64_t{1} << 20);
}

std::string memory_text(std::uint64_t bytes) {
    const double b = static_cast<double>(bytes);
    // Units are powers of ten, and rounding comes after the choice of unit: 999999999 bytes print
    // as "1000 MB".
    if (b >= 1e9) return fmt::format("{:.1f} GB", b / 1e9);
    if (b >= 1e6) return fmt::format("{:.0f} MB", b / 1e6);
    if (b >= 1e3) return fmt::format("{:.0f} kB", b / 1e3);
    return fmt::format("{} bytes", bytes);
}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void map_large_blocks(std::size_t bytes) {
#if defined(__GLIBC__)
    // Setting the threshold also switches off glibc's own adjustment of it. The cap of 32 MiB
    // keeps the value within int.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes, 32u << 20)));
#else
    (void)bytes;
#endif
}

}  // namespace kov
