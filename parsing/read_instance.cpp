/*
 * Matches the parser name against a small table, runs the reader it selects, then lets an initial
 * solution file and the unit cost setting alter the result before the size is logged. Those two
 * steps run in that order because unit costs also rewrite the cost of the solution.
 */
#include "parsing/read_instance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "core/log.hpp"
#include "parsing/cvrp_reader.hpp"
#include "parsing/init_sol_reader.hpp"
#include "parsing/mps_reader.hpp"
#include "parsing/rail_reader.hpp"
#include "parsing/scp_reader.hpp"

namespace kov {

namespace {

enum class Format { scp, rail, cvrp, mps };

struct FormatName {
    std::string_view name;
    Format format;
};

constexpr FormatName formats[] = {
    {"SCP", Format::scp}, {"RAIL", Format::rail}, {"CVRP", Format::cvrp}, {"MPS", Format::mps}};

FileData read_file(Format format, const std::string& path) {
    FileData data;
    switch (format) {
        case Format::scp: data.inst = parse_scp_instance(path); break;
        case Format::rail: data.inst = parse_rail_instance(path); break;
        // This reader fills the whole FileData, since its file can carry a solution too; the other
        // cases leave init_sol as default constructed.
        case Format::cvrp: data = parse_cvrp_instance(path); break;
        case Format::mps: data.inst = parse_mps_instance(path); break;
    }
    return data;
}

}  // namespace

FileData parse_inst_and_initsol(const Environment& env) {
    const auto* known = std::find_if(std::begin(formats), std::end(formats),
                                     [&](const FormatName& f) { return f.name == env.parser; });
    if (known == std::end(formats)) {
        log(env, 0, "KOV> Parser {} does not exists.\n\n", env.parser);
        throw std::runtime_error("Parser does not exists.");
    }
    log(env, 0, "KOV> Parsing {} instance from {}\n\n", known->name, env.inst_path);

    FileData data = read_file(known->format, env.inst_path);
    if (!env.initsol_path.empty()) data.init_sol = parse_init_sol(env.initsol_path);
    if (env.use_unit_costs) {
        std::fill(data.inst.costs.begin(), data.inst.costs.end(), 1.0f);
        // With every column at cost 1, the solution costs its number of entries: 3 for three
        // columns, 0 when there is no solution.
        data.init_sol.cost = static_cast<float>(data.init_sol.idxs.size());
    }
    // begs holds one offset more than there are columns.
    log(env, 0, "KOV> Instance size: {} x {}.\n", static_cast<ridx>(data.inst.rows.size()),
           data.inst.cols.begs.size() - 1);
    return data;
}

}  // namespace kov
