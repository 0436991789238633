/*
 * Checks that fixing columns shrinks a covering instance in place while the fixing data still
 * leads back to the instance it was reset for. Each test resets the maps to the size of its
 * instance, calls fix_columns once or more, then compares the columns, rows, costs and both kinds
 * of map. ReductionMaps goes from old index to new for the latest call alone, while FixingData
 * goes from current index to first index and gathers the fixed columns and their cost over all
 * calls. Small cases are traced by hand; a random test then checks that covers survive the way
 * back.
 */
#include "algorithms/search/reduction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/sparse_bin_mat.hpp"
#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

using test::make_instance;
using Cols = std::vector<cidx>;
using Rows = std::vector<std::vector<cidx>>;
constexpr cidx rc = removed_col;
constexpr ridx rr = removed_row;

// Maps every column and row to itself, with nothing fixed yet. The sizes must be those of the
// instance, because fix_columns rejects maps of another size.
FixingData identity(const Instance& inst) {
    FixingData f;
    f.reset(static_cast<cidx>(inst.cols.size()), static_cast<ridx>(inst.rows.size()));
    return f;
}

// Keeps the stored order of rows within a column, so a comparison also fails if a reduction
// reorders them.
std::vector<std::vector<ridx>> lists(const Instance& inst) {
    std::vector<std::vector<ridx>> out;
    for (std::uint64_t j = 0; j < inst.cols.size(); ++j)
        out.emplace_back(inst.cols[j].begin(), inst.cols[j].end());
    return out;
}

// rows 0..3; A = {0,1} cost 1, B = {2,1} cost 2, C = {0} cost 3,
// D = {2,3} cost 4, E = {} cost 5.
Instance five_columns() {
    Instance inst;
    inst.add(std::vector<ridx>{0, 1}, 1);
    // The rows stand in descending order on purpose of the checks: a reduction must renumber them
    // without sorting.
    inst.add(std::vector<ridx>{2, 1}, 2);
    inst.add(std::vector<ridx>{0}, 3);
    inst.add(std::vector<ridx>{2, 3}, 4);
    inst.add(std::vector<ridx>{}, 5);
    inst.prepare();
    return inst;
}

// Fixing A removes rows 0 and 1, C (all its rows gone) and E (no rows);
// B keeps row 2, D keeps rows 2 and 3.
TEST(FixColumns, RemovesCoveredRowsAndColumnsLeftWithoutRows) {
    auto inst = five_columns();
    auto fixing = identity(inst);
    ReductionMaps maps;
    fix_columns({0}, inst, fixing, maps);

    EXPECT_EQ(lists(inst), (std::vector<std::vector<ridx>>{{0}, {0, 1}}));
    // Offsets into the packed row indices: B holds entry 0, D holds entries 1 and 2, so the last
    // offset is the total of 3.
    EXPECT_EQ(inst.cols.begs, (std::vector<std::uint64_t>{0, 1, 3}));
    EXPECT_EQ(inst.costs, (std::vector<float>{2, 4}));
    EXPECT_EQ(inst.rows, (Rows{{0, 1}, {1}}));
    EXPECT_EQ(maps.col_new, (Cols{rc, 0, rc, 1, rc}));
    // Rows 2 and 3 close the gap and become 0 and 1, which turns D = {2,3} into {0,1}.
    EXPECT_EQ(maps.row_new, (std::vector<ridx>{rr, rr, 0, 1}));
    EXPECT_EQ(fixing.col_map, (Cols{1, 3}));
    EXPECT_EQ(fixing.row_map, (std::vector<ridx>{2, 3}));
    EXPECT_EQ(fixing.fixed_cols, (Cols{0}));
    EXPECT_EQ(fixing.fixed_cost, 1.0f);
}

// After the call above, fixing new column 0 (B) removes new row 0; D keeps
// new row 1. The maps lead back to the first instance, not the second.
TEST(FixColumns, SecondCallComposesMapsWithTheFirst) {
    auto inst = five_columns();
    auto fixing = identity(inst);
    ReductionMaps maps;
    fix_columns({0}, inst, fixing, maps);
    fix_columns({0}, inst, fixing, maps);

    EXPECT_EQ(lists(inst), (std::vector<std::vector<ridx>>{{0}}));
    EXPECT_EQ(inst.rows, (Rows{{0}}));
    EXPECT_EQ(inst.costs, (std::vector<float>{4}));
    // The remaining column was column 1 after the first call, and that call's col_map {1, 3} sends
    // it to 3.
    EXPECT_EQ(fixing.col_map, (Cols{3}));
    EXPECT_EQ(fixing.row_map, (std::vector<ridx>{3}));
    // The second call was given index 0, but B is recorded under its first index, 1. Its cost of 2
    // joins A's 1.
    EXPECT_EQ(fixing.fixed_cols, (Cols{0, 1}));
    EXPECT_EQ(fixing.fixed_cost, 3.0f);
}

// A call with nothing to fix still renumbers: E goes, so the instance may lose columns even though
// every row stays.
TEST(FixColumns, EmptyListRemovesOnlyColumnsWithoutRows) {
    auto inst = five_columns();
    auto fixing = identity(inst);
    ReductionMaps maps;
    fix_columns({}, inst, fixing, maps);

    EXPECT_EQ(lists(inst), (std::vector<std::vector<ridx>>{{0, 1}, {2, 1}, {0}, {2, 3}}));
    EXPECT_EQ(inst.rows, (Rows{{0, 2}, {0, 1}, {1, 3}, {3}}));
    EXPECT_EQ(inst.costs, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(fixing.col_map, (Cols{0, 1, 2, 3}));
    EXPECT_EQ(fixing.row_map, (std::vector<ridx>{0, 1, 2, 3}));
    EXPECT_TRUE(fixing.fixed_cols.empty());
    EXPECT_EQ(fixing.fixed_cost, 0.0f);
}

// Fixing A and D (D twice) covers every row: the instance empties, D is
// recorded twice and only the fixed columns are marked removed.
TEST(FixColumns, CoveringEveryRowEmptiesTheInstance) {
    auto inst = five_columns();
    auto fixing = identity(inst);
    ReductionMaps maps;
    fix_columns({3, 0, 3}, inst, fixing, maps);

    EXPECT_EQ(inst.cols.size(), 0u);
    EXPECT_EQ(inst.cols.begs, (std::vector<std::uint64_t>{0}));
    EXPECT_TRUE(inst.cols.idxs.empty());
    EXPECT_TRUE(inst.rows.empty());
    EXPECT_TRUE(inst.costs.empty());
    EXPECT_TRUE(fixing.col_map.empty());
    EXPECT_TRUE(fixing.row_map.empty());
    EXPECT_EQ(fixing.fixed_cols, (Cols{3, 0, 3}));
    // D is charged for each time it is listed: 4 + 1 + 4 = 9.
    EXPECT_EQ(fixing.fixed_cost, 9.0f);
    // B, C and E read 0 although no column 0 exists any more, so col_new must not be used as an
    // index once the instance is empty.
    EXPECT_EQ(maps.col_new, (Cols{rc, 0, 0, rc, 0}));
    EXPECT_EQ(maps.row_new, (std::vector<ridx>{rr, rr, rr, rr}));
}

// Each rejected call must leave the instance and the fixing data as they were, so all checks have
// to come before the first write.
TEST(FixColumns, RejectsBadInputAndChangesNothing) {
    auto inst = five_columns();
    auto fixing = identity(inst);
    ReductionMaps maps;
    // The valid column 1 comes first, so a check made while fixing would already have recorded it
    // when 5 is met.
    test::expect_invalid_argument([&] { fix_columns({1, 5}, inst, fixing, maps); },
                                  "Column 5 to fix is out of range: the instance has 5 columns.");
    test::expect_invalid_argument([&] { fix_columns({-1}, inst, fixing, maps); },
                                  "Column -1 to fix is out of range: the instance has 5 columns.");
    auto short_maps = fixing;
    short_maps.row_map.pop_back();
    test::expect_invalid_argument(
        [&] { fix_columns({1}, inst, short_maps, maps); },
        "The fixing maps cover 5 columns and 3 rows, but the instance has 5 columns and 4 rows.");

    Instance unprepared = inst;
    unprepared.rows.pop_back();
    // Built from the shortened row list, so the size check passes and the call gets as far as the
    // check of the row indices, where D still names row 3.
    auto unprepared_maps = identity(unprepared);
    test::expect_invalid_argument(
        [&] { fix_columns({1}, unprepared, unprepared_maps, maps); },
        "The columns name rows 0 to 3, but the instance has 3 rows.");
    EXPECT_TRUE(unprepared_maps.fixed_cols.empty());

    auto untouched = five_columns();
    EXPECT_EQ(lists(inst), lists(untouched));
    EXPECT_EQ(inst.rows, untouched.rows);
    EXPECT_EQ(inst.costs, untouched.costs);
    EXPECT_EQ(fixing.col_map, (Cols{0, 1, 2, 3, 4}));
    EXPECT_TRUE(fixing.fixed_cols.empty());
    EXPECT_EQ(fixing.fixed_cost, 0.0f);
    test::expect_invalid_argument([&] { fixing.reset(-1, 2); },
                                  "Cannot reset the fixing maps to -1 columns and 2 rows.");
}

// Random instances, fixed twice with random columns: the reduced instance is
// the original cut down through the maps, and any cover of it, mapped back
// and joined with the fixed columns, covers the original at the cover's cost
// plus the fixed cost.
TEST(FixColumns, RandomReductionsMapBackToCoversOfTheOriginal) {
    std::mt19937 gen(7);
    // Both objects serve all rounds, so anything left from a larger earlier instance would show up
    // here.
    ReductionMaps maps;
    FixingData fixing;
    int emptied = 0;
    for (int round = 0; round < 300; ++round) {
        const auto original = test::random_instance(gen, 12, 30);
        auto inst = original;
        fixing.reset(static_cast<cidx>(inst.cols.size()), static_cast<ridx>(inst.rows.size()));
        // Stops once no row is left: the instance then has no columns, and the draw below would
        // get an upper bound of -1.
        for (int step = 0; step < 2 && !inst.rows.empty(); ++step) {
            Cols fix;
            std::uniform_int_distribution<cidx> col(0, static_cast<cidx>(inst.cols.size()) - 1);
            // Zero, one or two draws, possibly the same column twice, so empty and repeated lists
            // are covered too.
            for (int k = std::uniform_int_distribution<int>(0, 2)(gen); k > 0; --k)
                fix.push_back(col(gen));
            fix_columns(fix, inst, fixing, maps);
        }
        ASSERT_EQ(fixing.col_map.size(), inst.cols.size());
        ASSERT_EQ(fixing.row_map.size(), inst.rows.size());
        ASSERT_EQ(inst.costs.size(), inst.cols.size());

        // Each reduced column is its original restricted to the kept rows.
        std::vector<ridx> new_row(original.rows.size(), removed_row);
        // Inverts row_map: with row_map {2, 3}, row 2 becomes 0, row 3 becomes 1 and the others
        // stay removed.
        for (std::size_t k = 0; k < fixing.row_map.size(); ++k)
            new_row[static_cast<std::size_t>(fixing.row_map[k])] = static_cast<ridx>(k);
        for (std::size_t j = 0; j < inst.cols.size(); ++j) {
            auto oj = static_cast<std::uint64_t>(fixing.col_map[j]);
            std::vector<ridx> expected;
            for (ridx i : original.cols[oj])
                if (new_row[static_cast<std::size_t>(i)] != removed_row)
                    expected.push_back(new_row[static_cast<std::size_t>(i)]);
            // A column with no kept row should have been dropped, so none may appear here.
            ASSERT_FALSE(expected.empty());
            ASSERT_EQ(std::vector<ridx>(inst.cols[j].begin(), inst.cols[j].end()), expected);
            ASSERT_EQ(inst.costs[j], original.costs[oj]);
        }
        Rows rows;
        fill_rows_from_cols(inst.cols, static_cast<ridx>(inst.rows.size()), rows);
        ASSERT_EQ(inst.rows, rows);

        // A cover of the reduced instance: a random column of every row.
        Cols cover;
        for (const auto& row : inst.rows) {
            // A row that stays lies in no fixed column, so it keeps all the columns it had.
            cidx j = row[std::uniform_int_distribution<std::size_t>(0, row.size() - 1)(gen)];
            // One column may be drawn for several rows; it is entered once so that its cost counts
            // once.
            if (std::find(cover.begin(), cover.end(), j) == cover.end()) cover.push_back(j);
        }
        // Repeated fixed columns are kept, since fixed_cost counts them each time as well. If the
        // instance was emptied, the cover is empty and the fixed columns alone must cover the
        // original.
        Cols mapped = fixing.fixed_cols;
        for (cidx j : cover) mapped.push_back(fixing.col_map[static_cast<std::size_t>(j)]);
        ASSERT_TRUE(test::covers(original, mapped)) << "round " << round;
        ASSERT_EQ(test::cost_of(inst, cover) + fixing.fixed_cost, test::cost_of(original, mapped));
        emptied += inst.rows.empty() ? 1 : 0;
    }
    // Both outcomes must occur, or the rounds would test only emptied instances or only partly
    // reduced ones.
    EXPECT_GT(emptied, 0);
    EXPECT_LT(emptied, 300);
}

}  // namespace
}  // namespace kov
