/*
 * Chooses which vector kernels a search uses. The processor is probed once per process, and a
 * scope object can select another path for its own thread, which lookups on that thread then
 * return until the scope ends.
 */
#include "core/kernel_path.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kov {

namespace {

KernelPath detect() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return KernelPath::avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return KernelPath::avx2;
#endif
    return KernelPath::scalar;
}

// The path of the search running on this thread; -1 outside any search.
thread_local int current = -1;

}  // namespace

KernelPath widest_kernel_path() {
    // Initialised on the first call, even when several threads arrive together.
    static const KernelPath widest = detect();
    return widest;
}

KernelPath kernel_path() {
    return current < 0 ? widest_kernel_path() : static_cast<KernelPath>(current);
}

KernelScope::KernelScope(KernelPath path) : before_(current) {
    // Relies on the enumerators being numbered from narrowest to widest. A throw here leaves
    // `current` untouched.
    if (static_cast<int>(path) > static_cast<int>(widest_kernel_path()))
        throw std::invalid_argument(fmt::format(
            "This processor does not run the {} kernels; the widest it runs are {}.",
            kernel_path_name(path), kernel_path_name(widest_kernel_path())));
    current = static_cast<int>(path);
}

// Nested scopes must end in reverse order, on the thread that opened them.
KernelScope::~KernelScope() { current = before_; }

const char* kernel_path_name(KernelPath path) {
    switch (path) {
        case KernelPath::scalar: return "scalar";
        case KernelPath::avx2: return "avx2";
        case KernelPath::avx512: return "avx512";
    }
    return "unknown";
}

std::optional<KernelPath> kernel_path_named(std::string_view name) {
    // A new path must be added to this list too, or its name is not found.
    for (auto path : {KernelPath::scalar, KernelPath::avx2, KernelPath::avx512})
        if (name == kernel_path_name(path)) return path;
    return std::nullopt;
}

}  // namespace kov
