// Fuzz target of the SCP reader.
#include "fuzz_input.hpp"
#include "parsing/scp_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kov::fuzz::run_reader(data, size, [](const std::string& path) {
        kov::fuzz::check_instance(kov::parse_scp_instance(path));
    });
    return 0;
}
