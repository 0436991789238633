#include "algorithms/search/row_source.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "algorithms/search/reduction.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

// Row i of `inst` as read from `source`.
std::vector<cidx> read_row(const Instance& inst, const RowSource& source, std::size_t i) {
    std::vector<cidx> row;
    for_each_in_row(inst, &source, i, [&](cidx j) { row.push_back(j); });
    return row;
}

// Cut after cut, a copy without row lists read through the source lists
// exactly the rows of a copy that filters its own, down to no row at all.
TEST(RowSource, ReadsTheRowsOfACopyCutAlike) {
    std::mt19937 gen(23);
    for (int trial = 0; trial < 200; ++trial) {
        const Instance input = test::random_instance(gen, 40, 120);
        Instance own = input;
        Instance bare;
        bare.cols = input.cols;
        bare.costs = input.costs;
        bare.rows.resize(input.rows.size());
        RowSource source;
        source.reset(input);
        FixingData own_fixing, bare_fixing;
        own_fixing.reset(static_cast<cidx>(own.cols.size()), static_cast<ridx>(own.rows.size()));
        bare_fixing = own_fixing;
        ReductionMaps own_maps, bare_maps;
        while (!own.rows.empty()) {
            std::uniform_int_distribution<cidx> col(0, static_cast<cidx>(own.cols.size()) - 1);
            std::vector<cidx> fix{col(gen)};
            cidx other = col(gen);
            if (gen() % 2 == 0 && other != fix[0]) fix.push_back(other);
            fix_columns(fix, own, own_fixing, own_maps);
            fix_columns(fix, bare, bare_fixing, bare_maps);
            source.cut(bare_maps, bare.rows.size());
            ASSERT_EQ(bare.rows.size(), own.rows.size());
            for (std::size_t i = 0; i < own.rows.size(); ++i) {
                ASSERT_EQ(read_row(bare, source, i), own.rows[i]) << "trial " << trial;
                ASSERT_EQ(source.input_row[i], own_fixing.row_map[i]) << "trial " << trial;
            }
        }
        for (cidx j : source.work_col) ASSERT_EQ(j, removed_col) << "trial " << trial;
    }
}

}  // namespace
}  // namespace kov
