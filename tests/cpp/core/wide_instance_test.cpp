/*
 * Tests WideInstance from two sides: a table of faulty inputs that prepare must refuse with a
 * message telling what is wrong, and random instances that must come back from widened followed by
 * narrowed.
 */
#include "core/wide_instance.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

TEST(WideInstance, PrepareNamesTheFault) {
    struct Case {
        std::vector<std::vector<wide_ridx>> cols;
        std::vector<float> costs;
        std::int64_t rows;
        const char* says;
    };
    // The first case also leaves row 2 uncovered, and the last leaves all but one of its 2^31 rows
    // so, yet the message must name the bad index and the row limit.
    const std::vector<Case> cases = {
        {{{0, 1}, {1, 3}}, {1, 1}, 3, "column 1 holds the row index 3, outside 0 to 2."},
        {{{0, 0}}, {1}, 1, "column 0 lists row 0 twice."},
        {{{0}}, {1}, 2, "row 1 is not covered by any column."},
        {{{0}}, {-1}, 1, "the cost of column 0 (-1) is negative."},
        {{{0}}, {1, 2}, 1, "2 costs for 1 columns."},
        {{{0}}, {1}, std::int64_t{1} << 31, "more than the 2147483647 kov handles."},
    };
    for (const auto& c : cases) {
        WideInstance inst;
        for (const auto& col : c.cols) inst.cols.push_back(col);
        inst.costs = c.costs;
        try {
            inst.prepare(c.rows);
            ADD_FAILURE() << "no error for " << c.says;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // A refused instance must not be left with row lists.
            EXPECT_EQ(inst.rows.size(), 0u);
        }
    }
}

// An instance survives the trip to 32-bit rows and back: the same columns,
// each with its rows sorted.
TEST(WideInstance, WidenedAndNarrowedIsTheInstance) {
    std::mt19937 gen(5);
    for (int k = 0; k < 20; ++k) {
        Instance inst = test::random_instance(gen, 30, 60);
        Instance back = narrowed(widened(inst));
        // Equal row lists show that each column kept its members; the order inside a column is not
        // compared.
        EXPECT_EQ(back.rows, inst.rows);
        EXPECT_EQ(back.cols.begs, inst.cols.begs);
        EXPECT_EQ(back.costs, inst.costs);
    }
}

}  // namespace
}  // namespace kov
