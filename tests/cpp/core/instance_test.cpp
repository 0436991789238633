/*
 * Checks how an Instance is built: add appends columns and costs, and prepare then derives the
 * rows from the columns. The tests fix what callers rely on around these two steps, namely that
 * rows stay empty until prepare runs, that prepare may run again, and that a refused add or
 * prepare leaves the instance as it was.
 */
#include "core/instance.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kov {
namespace {

using Rows = std::vector<std::vector<cidx>>;

Instance make_instance(const std::vector<std::vector<ridx>>& cols) {
    Instance inst;
    for (const auto& c : cols) inst.add(c, 1.0f);
    return inst;
}

TEST(Instance, AddReturnsSuccessiveIndicesAndLeavesRowsEmpty) {
    Instance inst;
    EXPECT_EQ(inst.add(std::vector<ridx>{0, 1}, 2.0f), 0u);
    EXPECT_EQ(inst.add(std::vector<ridx>{}, 0.0f), 1u);
    // Minus zero is accepted because it is not less than zero.
    EXPECT_EQ(inst.add(std::vector<ridx>{1}, -0.0f), 2u);
    EXPECT_EQ(inst.cols.size(), 3u);
    EXPECT_EQ(inst.costs, (std::vector<float>{2.0f, 0.0f, -0.0f}));
    EXPECT_TRUE(inst.rows.empty());
}

TEST(Instance, AddRejectsNegativeCostAndChangesNothing) {
    auto inst = make_instance({{0}});
    try {
        inst.add(std::vector<ridx>{0, 1}, -1.0f);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Costs must be non-negative.");
    }
    EXPECT_EQ(inst.cols.size(), 1u);
    // One element in total shows that the refused column's rows were not appended ahead of the
    // cost check.
    EXPECT_EQ(inst.cols.idxs.size(), 1u);
    EXPECT_EQ(inst.costs.size(), 1u);
}

TEST(Instance, PrepareBuildsRowsAndIsRepeatable) {
    auto inst = make_instance({{0, 1}, {1, 2}});
    inst.prepare();
    EXPECT_EQ(inst.rows, (Rows{{0}, {0, 1}, {1}}));
    inst.prepare();
    EXPECT_EQ(inst.rows, (Rows{{0}, {0, 1}, {1}}));
}

TEST(Instance, PrepareWithoutColumnsOrElementsGivesNoRows) {
    Instance empty;
    empty.prepare();
    EXPECT_TRUE(empty.rows.empty());
    auto blank = make_instance({{}, {}});
    blank.prepare();
    EXPECT_TRUE(blank.rows.empty());
}

struct PrepareFailure {
    std::string name;
    std::vector<std::vector<ridx>> cols;
    std::string message;
};

class PrepareRejects : public testing::TestWithParam<PrepareFailure> {};

TEST_P(PrepareRejects, WithMessageAndChangesNothing) {
    auto inst = make_instance(GetParam().cols);
    // A row list that prepare would not build from these columns, so clearing or refilling it
    // before the checks pass would show.
    inst.rows = {{42}};
    auto before = inst;
    try {
        inst.prepare();
        FAIL() << "prepare accepted the instance";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_EQ(inst.rows, before.rows);
    EXPECT_EQ(inst.cols.idxs, before.cols.idxs);
    EXPECT_EQ(inst.cols.begs, before.cols.begs);
}

// Column {5} needs 6 rows but the instance holds a single element, so some row must be uncovered.
// The columns {0}, {3}, {3}, {3} have 4 elements for 4 rows, which passes that count and fails at
// row 1, the first one without a column. Columns are counted from 0 in the message on negative
// rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareRejects,
    testing::Values(
        PrepareFailure{"RowBeyondElementCount", {{5}},
                       "Item index out of bounds. Maximum index is 6 but size is 1. Please make "
                       "sure that the n items are indexed from 0 to n-1."},
        PrepareFailure{"UncoveredRow", {{0}, {3}, {3}, {3}}, "Item 1 not contained in any set."},
        PrepareFailure{"NegativeRow", {{0, 1}, {2, -4}},
                       "Column 1 holds the negative row index -4. Please make sure that the n "
                       "items are indexed from 0 to n-1."}),
    [](const auto& info) { return info.param.name; });

// 32767 is the largest ridx, so each index fits but the row count, 32768, does not.
TEST(Instance, PrepareRejectsRowBeyondRidxRange) {
    Instance inst;
    std::vector<ridx> all(32768);
    for (int i = 0; i < 32768; ++i) all[static_cast<std::size_t>(i)] = static_cast<ridx>(i);
    inst.add(all, 1.0f);
    EXPECT_THROW(inst.prepare(), std::length_error);
    EXPECT_TRUE(inst.rows.empty());
}

TEST(Instance, CopyIsDeep) {
    auto inst = make_instance({{0, 1}, {1}});
    inst.prepare();
    Instance copy = inst;
    copy.add(std::vector<ridx>{0}, 5.0f);
    copy.costs[0] = 9.0f;
    copy.rows[0].push_back(7);
    EXPECT_EQ(inst.cols.size(), 2u);
    EXPECT_EQ(inst.costs, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(inst.rows, (Rows{{0}, {0, 1}}));
}

}  // namespace
}  // namespace kov
