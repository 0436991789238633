/*
 * Checks how a parser name leads to an instance reader, what is printed on the way, and how an
 * initial solution file and unit costs change the result. Tests describe a run with an Environment
 * from settings() and write their input to a temporary folder that must outlive the parse.
 * output_of() joins the printed text and an exception's message into one string, so their order
 * can be compared. The initial solution reader is also tested directly, and one large problem is
 * read in two formats and compared.
 */
#include "parsing/read_instance.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "parsing/init_sol_reader.hpp"
#include "test_files.hpp"

namespace kov {
namespace {

using testing::BadFile;
using testing::expect_error;
using testing::expect_rejected;
using testing::TempFiles;

// The initial solution path and the unit cost switch keep their defaults; tests that need them set
// them afterwards.
Environment settings(const std::string& parser, const std::string& path, std::uint64_t verbose) {
    Environment env;
    env.parser = parser;
    env.inst_path = path;
    env.verbose = verbose;
    return env;
}

// Runs the dispatch and returns what it printed, or the exception's message
// after what it printed.
std::string output_of(const Environment& env, FileData* data = nullptr) {
    ::testing::internal::CaptureStdout();
    // Both ways out call GetCapturedStdout, which ends the capture. googletest allows one stdout
    // capture at a time, so a capture left open would abort the next call.
    try {
        auto read = parse_inst_and_initsol(env);
        if (data) *data = std::move(read);
    } catch (const std::exception& e) {
        // The "!" marks where printing stopped and the exception's message begins.
        return ::testing::internal::GetCapturedStdout() + "!" + e.what();
    }
    return ::testing::internal::GetCapturedStdout();
}

// The name must match exactly: lower case, a trailing blank and an empty name are all refused. The
// error is about the parser although missing.txt does not exist either.
TEST(ParseInstAndInitsol, UnknownParserIsReportedThenThrown) {
    for (const char* name : {"scp", "SCP ", ""}) {
        auto env = settings(name, "missing.txt", 1);
        EXPECT_EQ(output_of(env),
                  fmt::format("KOV> Parser {} does not exists.\n\n!Parser does not exists.", name));
        // Verbosity 0 silences the report, but the exception stays the same.
        env.verbose = 0;
        EXPECT_EQ(output_of(env), "!Parser does not exists.");
        expect_error<std::runtime_error>([&] { parse_inst_and_initsol(env); },
                                         "Parser does not exists.");
    }
}

// 2 rows, 3 columns in each format.
TEST(ParseInstAndInitsol, AnnouncesEachFormatAndReportsTheSize) {
    TempFiles files;
    const std::pair<const char*, std::string> cases[] = {
        {"SCP", files.write("2 3\n1 1 1\n1\n1\n2\n2 3\n", "a.scp")},
        {"RAIL", files.write("2 3\n1 1 1\n1 1 2\n1 1 2\n", "a.rail")},
        {"CVRP", files.write("2 3\n1 1 0\n1 1 1\n1 1 1\n", "a.cvrp")},
        {"MPS", files.write("ROWS\n G a\n G b\nCOLUMNS\n x a 1\n y b 1\n z b 1\nRHS\n", "a.mps")},
    };
    for (const auto& [parser, path] : cases) {
        FileData data;
        EXPECT_EQ(output_of(settings(parser, path, 1), &data),
                  fmt::format("KOV> Parsing {} instance from {}\n\nKOV> Instance size: 2 x 3.\n",
                              parser, path));
        EXPECT_EQ(data.inst.costs.size(), 3u);
        EXPECT_EQ(output_of(settings(parser, path, 0)), "");
    }
    // The announcement comes before the file is opened, so it is printed even when opening fails;
    // the size line is never reached.
    EXPECT_EQ(output_of(settings("RAIL", files.path("none"), 1)),
              fmt::format("KOV> Parsing RAIL instance from {}\n\n!Cannot open file {}",
                          files.path("none"), files.path("none")));
}

TEST(ParseInstAndInitsol, InitialSolutionFileReplacesCvrpLineAndUnitCostsCountColumns) {
    TempFiles files;
    // The last line, "0 1", names the solution's columns, and its cost 8 is the sum of their costs
    // 3 and 5.
    auto env = settings("CVRP", files.write("1 2\n3 3 0\n5 5 0\n0 1\n", "a.cvrp"), 0);
    auto data = parse_inst_and_initsol(env);
    EXPECT_EQ(data.init_sol.idxs, (std::vector<cidx>{0, 1}));
    EXPECT_EQ(data.init_sol.cost, 8.0f);

    // Cost and columns now come from the first line of the solution file: 12.5 is taken as written
    // rather than summed, and 3 and 7 are kept although the instance has two columns.
    env.initsol_path = files.write("12.5 3 7\nignored 1\n", "a.sol");
    data = parse_inst_and_initsol(env);
    EXPECT_EQ(data.init_sol.idxs, (std::vector<cidx>{3, 7}));
    EXPECT_EQ(data.init_sol.cost, 12.5f);

    // With unit costs the solution's cost becomes its number of columns, 2, in place of the file's
    // 12.5.
    env.use_unit_costs = true;
    data = parse_inst_and_initsol(env);
    EXPECT_EQ(data.inst.costs, (std::vector<float>{1, 1}));
    EXPECT_EQ(data.init_sol.cost, 2.0f);

    // The same env goes on with unit costs still set, so the column's cost 7 reads as 1. The
    // solution path has to be cleared, or a.sol would be read again.
    env.parser = "RAIL";
    env.inst_path = files.write("1 1\n7 1 1\n", "a.rail");
    env.initsol_path = "";
    data = parse_inst_and_initsol(env);
    EXPECT_EQ(data.inst.costs, (std::vector<float>{1}));
    EXPECT_TRUE(data.init_sol.idxs.empty());
    EXPECT_EQ(data.init_sol.cost, 0.0f);
}

// Both files are bad at first: short.rail announces two columns and holds one, and the solution
// file is missing. Its error shows only once the instance is good.
TEST(ParseInstAndInitsol, InstanceErrorComesBeforeInitialSolutionError) {
    TempFiles files;
    auto env = settings("RAIL", files.write("1 2\n1 1 1\n", "short.rail"), 0);
    env.initsol_path = files.path("missing.sol");
    expect_error<std::invalid_argument>([&] { parse_inst_and_initsol(env); },
                                        "Invalid argument parsing f");
    env.inst_path = files.write("1 1\n1 1 1\n", "good.rail");
    expect_error<std::invalid_argument>([&] { parse_inst_and_initsol(env); },
                                        "Cannot open file " + env.initsol_path);
}

TEST(ParseInitSol, ReadsCostThenColumnsOfTheFirstLine) {
    TempFiles files;
    auto only_cost = parse_init_sol(files.write(" 4 \n1 2\n"));
    EXPECT_TRUE(only_cost.idxs.empty());
    EXPECT_EQ(only_cost.cost, 4.0f);
    // 3000000000 is above 2147483647, the largest 32-bit int, and so gives out_of_range, not
    // invalid_argument. The quoted text keeps the blank before the token, hence the double spaces.
    const BadFile cases[] = {
        {"", typeid(std::invalid_argument), "Invalid argument parsing f"},
        {"\n3 1 2\n", typeid(std::invalid_argument), "Invalid argument parsing f"},
        {"3 1 x", typeid(std::invalid_argument), "Invalid argument parsing  x (as i)"},
        {"3 1 3000000000", typeid(std::out_of_range), "Out of range parsing  3000000000 (as i)"},
    };
    expect_rejected(parse_init_sol, cases);
}

// The MIPLIB file fast0507 is the OR-Library instance rail507 written in
// MPS: two readers, one instance. Each reader keeps the rows of a column in
// file order, and rail507 does not sort them, so the columns are compared
// as sets.
TEST(ParseInstAndInitsol, Fast0507InMpsEqualsRail507) {
    auto rail = parse_inst_and_initsol(
        settings("RAIL", std::string(KOV_INSTANCES_DIR) + "/rail/rail507.txt", 0));
    auto mps = parse_inst_and_initsol(
        settings("MPS", std::string(KOV_INSTANCES_DIR) + "/mps/fast0507.mps", 0));
    EXPECT_EQ(rail.inst.cols.size(), 63009u);
    EXPECT_EQ(rail.inst.rows.size(), 507u);
    // Holds only before the sort below, and shows that the two files really list the rows of some
    // columns in different orders.
    EXPECT_FALSE(rail.inst.cols.idxs == mps.inst.cols.idxs);
    // Equal offsets mean that each column has the same length in both; the loop then sorts every
    // slice from begs[j] to begs[j + 1] on its own, so no row index moves to another column.
    EXPECT_TRUE(rail.inst.cols.begs == mps.inst.cols.begs);
    for (auto* cols : {&rail.inst.cols, &mps.inst.cols})
        for (std::size_t j = 0; j < cols->size(); ++j)
            std::sort(cols->idxs.begin() + static_cast<std::ptrdiff_t>(cols->begs[j]),
                      cols->idxs.begin() + static_cast<std::ptrdiff_t>(cols->begs[j + 1]));
    EXPECT_TRUE(rail.inst.cols.idxs == mps.inst.cols.idxs);
    // Rows are compared unsorted, so both readers must also list the columns of a row in the same
    // order.
    EXPECT_TRUE(rail.inst.rows == mps.inst.rows);
    EXPECT_TRUE(rail.inst.costs == mps.inst.costs);
}

}  // namespace
}  // namespace kov
