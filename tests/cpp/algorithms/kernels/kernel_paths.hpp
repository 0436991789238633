// The kernel paths a test compares: every one this processor runs, the
// scalar reference first.
#pragma once

#include <vector>

#include "core/kernel_path.hpp"

namespace kov::test {

inline std::vector<KernelPath> kernel_paths() {
    std::vector<KernelPath> paths{KernelPath::scalar};
    if (static_cast<int>(widest_kernel_path()) >= static_cast<int>(KernelPath::avx2))
        paths.push_back(KernelPath::avx2);
    if (widest_kernel_path() == KernelPath::avx512) paths.push_back(KernelPath::avx512);
    return paths;
}

}  // namespace kov::test
