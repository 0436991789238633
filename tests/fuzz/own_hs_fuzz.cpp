// Fuzz target of kov's own HS reader, plain or gzip-compressed.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kov::fuzz::run_reader(data, size, [](const std::string& path) {
        kov::ReadOptions options;
        options.memory_limit = std::uint64_t{1} << 30;
        kov::fuzz::check_model(kov::read_file_model(path, kov::FileFormat::hs, options));
    });
    return 0;
}
