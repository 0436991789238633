// Fuzz target of the CVRP reader, with its solution line.
#include "fuzz_input.hpp"
#include "parsing/cvrp_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kov::fuzz::run_reader(data, size, [](const std::string& path) {
        auto read = kov::parse_cvrp_instance(path);
        kov::fuzz::check_instance(read.inst);
        // Solution columns are zero-based and signed, so both ends are checked: with 2 columns, 0
        // and 1 pass while -1 and 2 do not.
        for (auto j : read.init_sol.idxs)
            kov::fuzz::require(j >= 0 && static_cast<std::size_t>(j) < read.inst.costs.size(),
                               "solution columns exist");
    });
    return 0;
}
