/*
 * Checks that the SCP reader turns text listing the columns of each row into costs, columns and
 * rows with zero-based indices, and which exact exception malformed text gives. The texts hold the
 * two sizes, the costs, then for each row a count followed by that many column numbers. They reach
 * the reader through temporary files, since it takes a path.
 */
#include "parsing/scp_reader.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_files.hpp"

namespace kov {
namespace {

using namespace kov::testing;

Instance read_scp(std::string_view text) { return read_text(parse_scp_instance, text); }

// 3 rows, 5 columns; row 0 names columns 5, 1 and 5 again (out of order, one
// repeat), row 1 none, row 2 column 2. Costs grouped 3 + 2 on two lines.
TEST(ScpReader, BuildsSortedColumnsAndRowsKeepingRepeats) {
    // Row 0 announces 3 numbers and spreads them over two lines. 5, 1, 5 become 4, 0, 4 and are
    // stored sorted as {0, 4, 4}, so column 4 lists row 0 twice.
    auto inst = read_scp(" 3 5 \n 1 2 3\n 4 5 \n 3\n 5 1\n 5\n 0\n 1\n 2\n");
    EXPECT_EQ(inst.costs, (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(lists(inst.cols), (Cols{{0}, {2}, {}, {}, {0, 0}}));
    EXPECT_EQ(inst.rows, (Rows{{0, 4, 4}, {}, {1}}));
}

TEST(ScpReader, CostGroupingDoesNotMatterAndExtraValuesAreIgnored) {
    auto spread = read_scp("1 3\n1\n2\n3\n1\n3\n");
    // The surplus is dropped with its line: 99 is not taken for the row's count, nor 77 for
    // another column.
    auto extra = read_scp("1 3\n1 2 3 99\n1\n3 77\n");
    auto tail = read_scp("1 3\n1 2 3\n1\n3 8 9\ntrailing text\n");
    for (const auto* inst : {&spread, &extra, &tail}) {
        EXPECT_EQ(inst->costs, (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(lists(inst->cols), (Cols{{}, {}, {0}}));
    }
}

TEST(ScpReader, NoRowsGivesEmptyColumns) {
    // The number of columns comes from the header, so both exist although no row names them.
    auto inst = read_scp("0 2\n4 5\n");
    EXPECT_EQ(lists(inst.cols), (Cols{{}, {}}));
    EXPECT_TRUE(inst.rows.empty());
}

TEST(ScpReader, RejectsMalformedFiles) {
    // Column numbers run from 1 to the column count, so with 2 columns both 0 and 3 are refused.
    // The length_error messages are libstdc++'s own wording and tie those cases to that library.
    const BadFile cases[] = {
        {"1 2\n1 1\n2 1\n", typeid(std::invalid_argument), "Invalid file format: not a SCP instance?"},
        {"1 2\n1 1\n1\n0\n", typeid(std::invalid_argument), "Invalid column index: not a SCP instance?"},
        {"1 2\n1 1\n1\n3\n", typeid(std::invalid_argument), "Invalid column index: not a SCP instance?"},
        {"2 2\n1 1\n1\n1\n2\n", typeid(std::invalid_argument), "Invalid argument parsing i"},
        {"1 2\n1 1\n2\n1\n\n2\n", typeid(std::invalid_argument), "Invalid argument parsing i"},
        {"1 3\n1 1\n\n1\n1\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
        {"1 2\n1 1\n\n1\n1\n", typeid(std::invalid_argument), "Invalid argument parsing i"},
        {"1 2\n1 x\n", typeid(std::invalid_argument), "Invalid argument parsing  x (as f)"},
        {"1 2\n1 1\n1\n99999999999\n", typeid(std::out_of_range), "Out of range parsing 99999999999 (as i)"},
        {"1 -2\n1\n1\n", typeid(std::length_error), "cannot create std::vector larger than max_size()"},
        {"-1 2\n1 1\n", typeid(std::length_error), "vector::_M_default_append"},
        // A header announcing far more than the file holds fails at its end,
        // without reserving for what it announces.
        {"32767 2000000000\n1 1\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
    };
    expect_rejected(parse_scp_instance, cases);
}

}  // namespace
}  // namespace kov
