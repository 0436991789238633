/*
 * Checks the packed storage of index lists and the transposes that turn column lists into row
 * lists. A SparseBinMat keeps its lists end to end in idxs, with list i lying between begs[i] and
 * begs[i + 1]. The FillRows tests run once for each transpose through one function type, so the
 * three must agree on the result, on the errors and on leaving the output alone when they throw.
 */
#include "core/sparse_bin_mat.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace kov {
namespace {

using Rows = std::vector<std::vector<cidx>>;

SparseBinMat<ridx> make_cols(const std::vector<std::vector<ridx>>& lists) {
    SparseBinMat<ridx> m;
    for (const auto& l : lists) m.push_back(l);
    return m;
}

TEST(SparseBinMat, DefaultHasNoListsAndOneOffset) {
    SparseBinMat<ridx> m;
    EXPECT_EQ(m.size(), 0u);
    EXPECT_TRUE(m.idxs.empty());
    EXPECT_EQ(m.begs, std::vector<std::uint64_t>{0});
}

TEST(SparseBinMat, PushBackKeepsOrderAndEmptyListsRepeatOffset) {
    auto m = make_cols({{3, 1}, {0}, {}});
    EXPECT_EQ(m.idxs, (std::vector<ridx>{3, 1, 0}));
    // List 1 starts at 2 and ends before 3; the empty list 2 both starts and ends at 3.
    EXPECT_EQ(m.begs, (std::vector<std::uint64_t>{0, 2, 3, 3}));
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(std::vector<ridx>(m[0].begin(), m[0].end()), (std::vector<ridx>{3, 1}));
    EXPECT_TRUE(m[2].empty());
}

TEST(SparseBinMat, ClearReturnsToDefault) {
    auto m = make_cols({{3, 1}, {0}});
    m.clear();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_TRUE(m.idxs.empty());
    EXPECT_EQ(m.begs, std::vector<std::uint64_t>{0});
}

// The packed transpose, read back as lists. `rows` stands for its buffer: it
// is packed first and read back after a failure too, which therefore shows
// whether the buffer changed.
void fill_packed(const SparseBinMat<ridx>& cols, ridx nrows, Rows& rows) {
    SparseBinMat<cidx> packed;
    for (const auto& row : rows) packed.push_back(row);
    auto unpack = [&] {
        rows.clear();
        for (std::uint64_t i = 0; i < packed.size(); ++i)
            rows.emplace_back(packed[i].begin(), packed[i].end());
    };
    try {
        fill_packed_rows_from_cols(cols, nrows, packed);
    } catch (...) {
        // rows must be rewritten before the exception leaves, because the caller compares it
        // afterwards.
        unpack();
        throw;
    }
    unpack();
}

// The three transposes: the one that keeps room in refilled lists, the one
// that sizes an instance's lists exactly and the one into a single buffer.
using Fill = void (*)(const SparseBinMat<ridx>&, ridx, Rows&);

std::string transpose_name(const ::testing::TestParamInfo<Fill>& info) {
    // The index is the position in the Values list of the suite below, so both must stay in the
    // same order.
    const char* names[] = {"KeepingRoom", "Exact", "Packed"};
    return names[info.index];
}

class FillRows : public ::testing::TestWithParam<Fill> {
protected:
    void fill(const SparseBinMat<ridx>& cols, ridx nrows, Rows& rows) {
        GetParam()(cols, nrows, rows);
    }
};

INSTANTIATE_TEST_SUITE_P(Transposes, FillRows,
                         ::testing::Values(&fill_rows_from_cols, &fill_exact_rows_from_cols,
                                           &fill_packed),
                         transpose_name);

TEST_P(FillRows, TransposesInColumnOrder) {
    // columns [0,2], [1], [2]  ->  rows [0], [1], [0,2]
    auto cols = make_cols({{0, 2}, {1}, {2}});
    // Five lists for three rows: the surplus has to go as well as the old elements.
    Rows rows{{7, 7, 7}, {9}, {}, {}, {}};  // stale content is discarded
    fill(cols, 3, rows);
    EXPECT_EQ(rows, (Rows{{0}, {1}, {0, 2}}));
    fill(cols, 3, rows);
    EXPECT_EQ(rows, (Rows{{0}, {1}, {0, 2}}));
}

TEST_P(FillRows, UncoveredRowGetsEmptyListAndZeroRowsGiveNone) {
    auto cols = make_cols({{0}, {}});
    Rows rows;
    fill(cols, 2, rows);
    EXPECT_EQ(rows, (Rows{{0}, {}}));
    fill(make_cols({{}, {}}), 0, rows);
    EXPECT_TRUE(rows.empty());
}

TEST_P(FillRows, RejectsElementOutsideRowsAndChangesNothing) {
    Rows rows{{1}};
    // 3 is the first row number past the end and -1 the first below 0.
    for (ridx bad : {ridx{3}, ridx{-1}}) {
        // Valid elements come before the bad one, so a transpose that wrote before checking
        // everything would leave a trace in rows.
        auto cols = make_cols({{0}, {1, bad}});
        try {
            fill(cols, 3, rows);
            FAIL() << "accepted row " << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Row index " + std::to_string(bad) +
                          " of column 1 is out of range: the rows are numbered 0 to 2.");
        }
        EXPECT_EQ(rows, (Rows{{1}}));
    }
}

TEST_P(FillRows, NegativeRowCountIsLengthError) {
    Rows rows{{1}};
    EXPECT_THROW(fill(make_cols({{}}), -1, rows), std::length_error);
    // Element 0 is out of range too when there are no rows, so the check of the row count must
    // come first.
    EXPECT_THROW(fill(make_cols({{0}}), -1, rows), std::length_error);
    EXPECT_EQ(rows, (Rows{{1}}));
}

TEST(FillExactRowsFromCols, GivesBackRoomOfLongerLists) {
    auto cols = make_cols({{0, 1}, {1}});
    Rows rows(2);
    rows[0].reserve(1000);
    rows[1].assign(500, 3);
    fill_exact_rows_from_cols(cols, 2, rows);
    EXPECT_EQ(rows, (Rows{{0}, {0, 1}}));
    // Equal lists can differ in capacity, so the room is checked apart: space for 1000 and 500
    // elements shrinks to the 1 and 2 used.
    EXPECT_EQ(rows[0].capacity(), 1u);
    EXPECT_EQ(rows[1].capacity(), 2u);
}

}  // namespace
}  // namespace kov
