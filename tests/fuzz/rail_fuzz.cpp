// Fuzz target of the RAIL reader.
#include "fuzz_input.hpp"
#include "parsing/rail_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kov::fuzz::run_reader(data, size, [](const std::string& path) {
        kov::fuzz::check_instance(kov::parse_rail_instance(path));
    });
    return 0;
}
