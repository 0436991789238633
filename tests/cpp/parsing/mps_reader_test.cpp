#include "parsing/mps_reader.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "test_files.hpp"

namespace kov {
namespace {

using namespace kov::testing;

Instance read_mps(std::string_view text) { return read_text(parse_mps_instance, text); }

// Rows c1 (G), c2 (E), c3 (L) and the objective obj. Column x covers c2 and
// c1 over two lines (a value 0 still covers), cost 3; the integrality
// markers do not close it. Column y has no objective entry; x again starts
// a third column. The sections after RHS are not read.
constexpr const char* small_mps = R"(* comment
NAME          SMALL
ROWS
 N  obj
 G  c1
 E  c2
 L  c3
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x         obj                  3   c2                   0
    MARKER                 'MARKER'                 'INTEND'
    x         c1                   1
    y         c3                   1
    x         c3                 -1.5   obj                  2.5
RHS
    RHS       c1                   1
BOUNDS
 UP bnd       x                    1
 UP bnd       zz                   1
ENDATA
)";

TEST(MpsReader, ReadsConstraintRowsAndObjectiveCosts) {
    auto inst = read_mps(small_mps);
    EXPECT_EQ(lists(inst.cols), (Cols{{1, 0}, {2}, {2}}));
    EXPECT_EQ(inst.costs, (std::vector<float>{3, float_max, 2.5}));
    EXPECT_EQ(inst.rows, (Rows{{0}, {0}, {1, 2}}));
}

// "ROWS" may be preceded by at most ten lines other than comments.
TEST(MpsReader, LooksForRowsAmongTheFirstElevenLines) {
    auto with_filler = [](int filler, int comments) {
        std::string text;
        for (int i = 0; i < comments; ++i) text += "* comment ROWS\n";
        for (int i = 0; i < filler; ++i) text += "NAME filler\n";
        return text + "ROWS\n G c1\nCOLUMNS\n x c1 1\nRHS\n";
    };
    EXPECT_EQ(read_mps(with_filler(0, 0)).rows, (Rows{{0}}));
    EXPECT_EQ(read_mps(with_filler(10, 20)).rows, (Rows{{0}}));
    expect_rejected(parse_mps_instance,
                    {{with_filler(11, 0).c_str(), typeid(std::invalid_argument),
                      "Invalid file format: not a MPS instance?"}});
}

// A row named twice keeps its first index as a row no column can name, a
// later N row replaces the objective, the last objective entry of a column
// wins, and a file without an N row leaves every cost at float_max.
TEST(MpsReader, RepeatedRowNameTakesTheLastIndex) {
    auto inst = read_mps("ROWS\n G a\n G b\n N obj\n G a\n N cost\nCOLUMNS\n x a 1 cost 5\n x cost 4\nRHS\n");
    EXPECT_EQ(lists(inst.cols), (Cols{{2}}));
    EXPECT_EQ(inst.costs, (std::vector<float>{4}));
    EXPECT_EQ(inst.rows, (Rows{{}, {}, {0}}));
    auto no_objective = read_mps("ROWS\n G a\nCOLUMNS\n x a 1\n y a 1\nRHS\n");
    EXPECT_EQ(no_objective.costs, (std::vector<float>{float_max, float_max}));
}

TEST(MpsReader, EmptyColumnsSectionGivesNoColumns) {
    auto inst = read_mps("ROWS\n G a\nCOLUMNS\nRHS\n");
    EXPECT_EQ(inst.cols.begs, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(inst.rows, (Rows{{}}));
}

TEST(MpsReader, RejectsMalformedFiles) {
    const BadFile cases[] = {
        {"", typeid(std::invalid_argument), "Invalid file format: not a MPS instance?"},
        {"ROWS\n G a\n", typeid(std::invalid_argument),
         "Invalid file format: the MPS file ends before its COLUMNS line."},
        {"ROWS\n G a\nCOLUMNS\n x a 1\n", typeid(std::invalid_argument),
         "Invalid file format: the MPS file ends before its RHS line."},
        {"ROWS\n G a\n L\nCOLUMNS\nRHS\n", typeid(std::invalid_argument),
         "Invalid file format: line 3 of the MPS file declares a row without a name."},
        {"ROWS\n G a\nCOLUMNS\n x a 1 a\nRHS\n", typeid(std::invalid_argument),
         "Invalid file format: line 4 of the MPS file gives no value for row a."},
        {"ROWS\n G a\nCOLUMNS\n x a 1\n x b 1\nRHS\n", typeid(std::invalid_argument),
         "Invalid file format: line 5 of the MPS file names the undeclared row b."},
        {"ROWS\n N obj\nCOLUMNS\n x obj 1x\n x obj abc\n x obj -abc \nRHS\n",
         typeid(std::invalid_argument), "Invalid argument parsing -abc  (as f)"},
        {"ROWS\n N obj\nCOLUMNS\n x obj 1e39\nRHS\n", typeid(std::out_of_range),
         "Out of range parsing 1e39 (as f)"},
    };
    expect_rejected(parse_mps_instance, cases);
}

TEST(MpsReader, RejectsMoreRowsThanAnInstanceCanHave) {
    std::string text = "ROWS\n";
    for (int i = 0; i < 32767; ++i) text += " G r" + std::to_string(i) + "\n";
    auto accepted = read_mps(text + "COLUMNS\n x r32766 1\nRHS\n");
    EXPECT_EQ(accepted.rows.size(), 32767u);
    expect_rejected(parse_mps_instance,
                    {{(text + " E extra\nCOLUMNS\nRHS\n").c_str(), typeid(std::invalid_argument),
                      "Invalid file format: line 32769 of the MPS file declares a constraint row "
                      "beyond the 32767 that an instance can have."}});
}

}  // namespace
}  // namespace kov
