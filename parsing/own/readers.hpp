// The readers of each format, for read_file_model (reader.cpp) to dispatch to.
#pragma once

#include <cstdint>
#include <utility>

#include "parsing/own/reader.hpp"
#include "parsing/own/tokens.hpp"

namespace kov::own {

// The counts "m n" that the first line of an SCP, RAIL or CVRP file holds,
// and nothing else.
std::pair<std::int64_t, std::int64_t> read_counts(TokenStream& in);

FileModel read_scp(TokenStream& in, const ReadOptions& options);
FileModel read_rail(TokenStream& in, const ReadOptions& options);
FileModel read_cvrp(TokenStream& in, const ReadOptions& options);
FileModel read_hs(TokenStream& in, const ReadOptions& options);
FileModel read_mps(TokenStream& in, const ReadOptions& options);

}  // namespace kov::own
