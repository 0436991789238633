// The console log: messages gated by Environment::verbose, written to the
// process's standard output.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>

#include "core/environment.hpp"

namespace kov {

// Prints the message when `env.verbose` exceeds `threshold`, and flushes it:
// a log piped into a file or a tool shows progress as it happens, not when a
// buffer fills. Write errors are ignored: a console that went away (a pipe
// into `head` that closed) must not end a solve and lose its result.
template <typename... Args>
void log(const Environment& env, std::uint64_t threshold, fmt::format_string<Args...> format,
         Args&&... args) {
    if (env.verbose <= threshold) return;
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace kov
