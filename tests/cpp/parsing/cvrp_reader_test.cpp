/*
 * Checks the CVRP reader on small texts. The first line holds the row and column counts, then
 * comes one line per column with its cost, an upper bound on that cost and its rows, and then an
 * optional solution line of column numbers. Valid texts are compared with the instance and initial
 * solution read, malformed ones with the expected exception type and message.
 */
#include "parsing/cvrp_reader.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_files.hpp"

namespace kov {
namespace {

using namespace kov::testing;

FileData read_cvrp(std::string_view text) { return read_text(parse_cvrp_instance, text); }

// 3 rows (numbered from 0), 3 columns: column 0 covers rows 2 and 0 (file
// order kept), column 1 nothing, column 2 row 2 (cost equal to its bound).
// The solution line names columns 0 and 2; the line after it is ignored.
TEST(CvrpReader, ReadsColumnsAndCostsTheSolution) {
    auto data = read_cvrp("3 3\n1.5 9 2 0\n2 2.5\n4 4 2\n0 2\nignored 1 2\n");
    EXPECT_EQ(data.inst.costs, (std::vector<float>{1.5, 2, 4}));
    EXPECT_EQ(lists(data.inst.cols), (Cols{{2, 0}, {}, {2}}));
    // Row 1 is in no column; the reader accepts that and gives it an empty list.
    EXPECT_EQ(data.inst.rows, (Rows{{0}, {}, {0, 2}}));
    EXPECT_EQ(data.init_sol.idxs, (std::vector<cidx>{0, 2}));
    EXPECT_EQ(data.init_sol.cost, 5.5f);
}

TEST(CvrpReader, MissingSolutionLineGivesEmptySolution) {
    // In the last text the blank line is the solution line. The 5 after it would name a missing
    // column and be rejected if it were read.
    for (const char* text : {"1 1\n1 1 0\n", "1 1\n1 1 0", "1 1\n1 1 0\n\n5\n"}) {
        auto data = read_cvrp(text);
        EXPECT_TRUE(data.init_sol.idxs.empty());
        EXPECT_EQ(data.init_sol.cost, 0.0f);
        EXPECT_EQ(lists(data.inst.cols), (Cols{{0}}));
    }
}

// Without columns the second line is the solution line; it can name none.
TEST(CvrpReader, NoColumnsReadsSecondLineAsSolution) {
    auto data = read_cvrp("2 0\n\n");
    EXPECT_EQ(data.inst.cols.size(), 0u);
    EXPECT_EQ(data.inst.rows, (Rows{{}, {}}));
    // This line has the shape of a column line, but with 0 columns it is read as the solution, and
    // its first number already fails.
    expect_rejected(parse_cvrp_instance,
                    {{"2 0\n1 1 0\n", typeid(std::invalid_argument),
                      "Invalid file format: the solution line of the CVRP file names column 1, "
                      "but the instance has 0 columns."}});
}

TEST(CvrpReader, RejectsMalformedFiles) {
    // A blank column line and one past the end of the file both read as empty and fail on the
    // missing cost. A header announcing 2000000000 columns fails in the same way at the second
    // column line, not by running out of memory. The message for -3 rows is that of the standard
    // library's vector.
    const BadFile cases[] = {
        {"3 1\n1\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
        {"3 1\n2 1 0\n", typeid(std::invalid_argument), "Invalid file format: not a CVRP instance?"},
        {"3 1\n1 1 3\n", typeid(std::invalid_argument), "Invalid file format: not a CVRP instance?"},
        {"3 1\n1 1 -1\n", typeid(std::invalid_argument), "Invalid file format: not a CVRP instance?"},
        {"3 2\n\n1 1 0\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
        {"3 2\n1 1 0\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
        {"3 1\n1 1 0 1x\n", typeid(std::invalid_argument), "Invalid argument parsing x (as s)"},
        {"3 1\n1 1 0\n0 1\n", typeid(std::invalid_argument),
         "Invalid file format: the solution line of the CVRP file names column 1, but the "
         "instance has 1 columns."},
        {"3 1\n1 1 0\n-1\n", typeid(std::invalid_argument),
         "Invalid file format: the solution line of the CVRP file names column -1, but the "
         "instance has 1 columns."},
        {"-3 1\n1 1\n", typeid(std::length_error), "vector::_M_default_append"},
        {"32767 2000000000\n1 1\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
    };
    expect_rejected(parse_cvrp_instance, cases);
}

}  // namespace
}  // namespace kov
