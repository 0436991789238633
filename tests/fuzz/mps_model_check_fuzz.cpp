// Fuzz target of the MPS model check, which must take any bytes without
// failing: it counts, and leaves judging the file to the reader.
#include "fuzz_input.hpp"
#include "parsing/mps_model_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kov::fuzz::InputFile file;
    kov::check_mps_model(file.write(data, size));
    return 0;
}
