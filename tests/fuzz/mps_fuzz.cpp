// Fuzz target of the MPS reader.
#include "fuzz_input.hpp"
#include "parsing/mps_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kov::fuzz::run_reader(data, size, [](const std::string& path) {
        kov::fuzz::check_instance(kov::parse_mps_instance(path));
    });
    return 0;
}
