#include "parsing/rail_reader.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_files.hpp"

namespace kov {
namespace {

using namespace kov::testing;

Instance read_rail(std::string_view text) { return read_text(parse_rail_instance, text); }

// 3 rows, 4 columns: column 0 covers rows 3 and 1 (file order kept, the
// last row m itself allowed), column 1 nothing, column 2 row 2 twice and
// column 3 row 1 written with letters after its digits. The line after the
// last column is ignored.
TEST(RailReader, KeepsFileOrderAndRepeats) {
    auto inst = read_rail(" 3 4\n 1.5 2 3 1 \r\n2 0\n3 2 2 2\n1 1 1abc\nignored line\n");
    EXPECT_EQ(inst.costs, (std::vector<float>{1.5, 2, 3, 1}));
    EXPECT_EQ(lists(inst.cols), (Cols{{2, 0}, {}, {1, 1}, {0}}));
    EXPECT_EQ(inst.rows, (Rows{{0, 3}, {2, 2}, {0}}));
}

TEST(RailReader, NoColumnsReadsNoColumnLine) {
    for (const char* text : {"2 0\nnot a column\n", "2 -3\n"}) {
        auto inst = read_rail(text);
        EXPECT_EQ(inst.cols.size(), 0u);
        EXPECT_TRUE(inst.costs.empty());
        EXPECT_EQ(inst.rows, (Rows{{}, {}}));
    }
}

TEST(RailReader, RejectsMalformedFiles) {
    const BadFile cases[] = {
        {"3 1\n1 3 1 2\n", typeid(std::invalid_argument), "Invalid file format: not a RAIL instance?"},
        {"3 1\n1 3 1 2 3 1\n", typeid(std::invalid_argument), "Invalid file format: not a RAIL instance?"},
        {"3 1\n1\n", typeid(std::invalid_argument), "Invalid argument parsing s"},
        {"3 1\n1 1 4\n", typeid(std::invalid_argument), "Invalid file format: not a RAIL instance?"},
        {"3 1\n1 1 0\n", typeid(std::invalid_argument), "Invalid file format: not a RAIL instance?"},
        {"3 2\n1 1 1\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
        {"3 2\n\n1 1 1\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
        {"3 1\n1 2 1 x2 \n", typeid(std::invalid_argument), "Invalid argument parsing x2  (as s)"},
        {"3 1\n1 2 40000 1\n", typeid(std::out_of_range), "Out of range parsing 40000 1 (as s)"},
        // The token count is checked before what the tokens hold.
        {"3 1\n1 3 x 1\n", typeid(std::invalid_argument), "Invalid file format: not a RAIL instance?"},
        {"3 1\n1 1 40000 1\n", typeid(std::invalid_argument), "Invalid file format: not a RAIL instance?"},
        {"-3 1\n1 1 1\n", typeid(std::invalid_argument), "Invalid file format: not a RAIL instance?"},
        {"-3 1\n1 0\n", typeid(std::length_error), "vector::_M_default_append"},
        {"3 1\n1 -1\n", typeid(std::invalid_argument), "Invalid file format: not a RAIL instance?"},
        {"32767 2000000000\n1 1 1\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
    };
    expect_rejected(parse_rail_instance, cases);
}

}  // namespace
}  // namespace kov
