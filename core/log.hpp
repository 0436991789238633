// The console log: messages gated by Environment::verbose, written to the
// process's standard output.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/environment.hpp"

namespace kov {

// Prints the message when `env.verbose` exceeds `threshold`. A message that
// closes a block of lines (it ends with an empty line) flushes standard
// output, so that a log piped into a file or a tool shows progress live.
template <typename... Args>
void log(const Environment& env, std::uint64_t threshold, fmt::format_string<Args...> format,
         Args&&... args) {
    if (env.verbose <= threshold) return;
    fmt::print(format, std::forward<Args>(args)...);
    fmt::string_view text = format;
    if (std::string_view(text.data(), text.size()).ends_with("\n\n")) std::fflush(stdout);
}

}  // namespace kov
