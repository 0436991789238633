// The entry of instance input: picks the reader named by the settings, adds
// the initial solution, applies unit costs and reports on standard output.
#pragma once

#include "core/environment.hpp"
#include "core/records.hpp"

namespace kov {

// Reads `env.inst_path` with the reader named by `env.parser` ("SCP", "RAIL",
// "CVRP" or "MPS"), then the initial solution of `env.initsol_path` when one
// is named (it replaces the solution line of a CVRP file). Unknown parser:
// std::runtime_error "Parser does not exists."; reader errors pass through.
FileData parse_inst_and_initsol(const Environment& env);

}  // namespace kov
