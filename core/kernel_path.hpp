// Which vector kernels run: sixteen lanes of 512 bits (AVX-512), eight of 256
// bits (AVX2), or one value at a time. Every path makes exactly the same
// choices, so covers, bounds and logs are the same bit for bit whichever
// runs; only the time differs. An Environment names the path its searches
// take (the widest the processor runs, unless a test or a benchmark asks for
// a narrower one); a search takes it for its thread while it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kov {

enum class KernelPath : std::uint8_t {
    scalar = 0,  // one value at a time: every processor, the reference
    avx2 = 1,    // eight lanes (x86-64 with AVX2)
    avx512 = 2,  // sixteen lanes (x86-64 with AVX-512F)
};

// The widest path this processor runs.
KernelPath widest_kernel_path();

// The path the kernels take on this thread: that of the search running on
// it, or the widest outside any search.
KernelPath kernel_path();

// Makes the kernels of this thread take `path` while it lives (a search's
// path), then restores the one before. std::invalid_argument when the
// processor does not run it.
class KernelScope {
public:
    explicit KernelScope(KernelPath path);
    ~KernelScope();
    KernelScope(const KernelScope&) = delete;
    KernelScope& operator=(const KernelScope&) = delete;

private:
    int before_;
};

// "scalar", "avx2" or "avx512".
const char* kernel_path_name(KernelPath path);

// The path of that name, or none.
std::optional<KernelPath> kernel_path_named(std::string_view name);

}  // namespace kov
