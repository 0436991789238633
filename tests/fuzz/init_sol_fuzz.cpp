// Fuzz target of the initial-solution reader.
#include "fuzz_input.hpp"
#include "parsing/init_sol_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kov::fuzz::run_reader(data, size, [](const std::string& path) { kov::parse_init_sol(path); });
    return 0;
}
