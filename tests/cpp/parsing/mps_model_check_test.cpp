/*
 * Checks check_mps_model by editing a small covering model as text and comparing the MpsModelCheck
 * that comes back with an expected one. The model is read once into a constant, the edit helpers
 * derive variants from it, and check() passes each variant through a temporary file because the
 * function takes a path. An expected value starts from a default MpsModelCheck, so a case states
 * just the counts that differ. Further tests cover a file that cannot be opened and larger models,
 * which are skipped when absent from disk.
 */
#include "parsing/mps_model_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

#include "test_files.hpp"

namespace kov {

// Failures show the counts by name.
void PrintTo(const MpsModelCheck& c, std::ostream* os) {
    *os << "{E " << c.equality_rows << ", L " << c.less_rows << ", N+ " << c.extra_objectives
        << ", coef " << c.coefficients << ", skipped " << c.skipped_lines << ", rhs " << c.rhs
        << ", obj const " << c.objective_constants << ", ranges " << c.ranges << ", bounds "
        << c.bounds << ", continuous " << c.continuous_columns << ", sections "
        << c.other_sections << ", max " << c.maximise << "}";
}

namespace {

using namespace kov::testing;

// A file that cannot be opened gives an empty string here, not an exception; the first edit of
// that empty model then throws.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rows r1, r2 (G, right-hand side 1), columns x and y inside integer markers
// with coefficients 1 and binary bounds, minimised.
const std::string covering = read_file(KOV_TEST_DATA_DIR "/models/covering.mps");

// `text` with `from` replaced by `to`.
std::string edit(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced. A pattern that is not found throws, because an
    // unchanged model would let the cases that expect a default result pass without testing
    // anything.
    auto at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("no " + from + " in the model");
    return text.replace(at, from.size(), to);
}

// Starts from the unedited model on each call, so edits do not add up; a second change to the same
// text goes through edit(), as in NoMarkers.
std::string edited(const std::string& from, const std::string& to) {
    return edit(covering, from, to);
}

// The marker lines have to match the model byte for byte, blanks included, or edit() throws. The
// line break belongs to them, so replacing one with "" removes the whole line.
constexpr const char* intorg = "    M1  'MARKER'  'INTORG'\n";
constexpr const char* intend = "    M2  'MARKER'  'INTEND'\n";

MpsModelCheck check(const std::string& text) { return read_text(check_mps_model, text); }

// `name` becomes the last part of the test's name, so it has to be unique and made of letters and
// digits.
struct Case {
    std::string name;
    std::string text;
    MpsModelCheck expected;
};

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
MpsModelCheck with(void (*set)(MpsModelCheck&)) {
    MpsModelCheck c;
    set(c);
    return c;
}

class MpsModelCheckCounts : public ::testing::TestWithParam<Case> {};

TEST_P(MpsModelCheckCounts, WhatACoveringInstanceCannotHold) {
    EXPECT_EQ(check(GetParam().text), GetParam().expected);
}

// In Coefficients both the 2 and the 0 differ from 1, hence 2. Bounds expects 7 from eight lines:
// "UP x 1" is the bound the unedited model already has, written without its vector name.
// OtherSections counts the SOS and QUADOBJ headers, not the data lines below them. SkippedLines
// has one number with a leading plus and one with a bare decimal point, and neither line adds to
// the coefficient count.
INSTANTIATE_TEST_SUITE_P(
    Models, MpsModelCheckCounts,
    ::testing::Values(
        Case{"Covering", covering, {}},
        Case{"EmptyFile", "", {}},
        Case{"EqualityAndLessRows", edited(" G  r1\n G  r2", " E  r1\n L  r2"),
             with([](MpsModelCheck& c) { c.equality_rows = c.less_rows = 1; })},
        Case{"Coefficients", edited("x   r2   1.0", "x   r2   2  r1  0"),
             with([](MpsModelCheck& c) { c.coefficients = 2; })},
        // r1 has 7, r2 no entry at all (so 0); the objective's constant is
        // counted apart.
        Case{"RightHandSides", edited("rhs  r1  1  r2  1", "rhs  r1  7  obj  -5"),
             with([](MpsModelCheck& c) { c.rhs = 2, c.objective_constants = 1; })},
        Case{"RightHandSidesWithoutVectorName", edited("rhs  r1  1  r2  1", "r1  1  r2  3"),
             with([](MpsModelCheck& c) { c.rhs = 1; })},
        Case{"Bounds",
             edited(" UP bnd  x  1\n", " UP bnd x 2\n LO bnd x 1\n FX bnd x 1\n FR bnd x\n"
                                       " MI bnd x\n PL bnd x\n UP x 1\n UI bnd y 1.5\n"),
             with([](MpsModelCheck& c) { c.bounds = 7; })},
        Case{"NoMarkers", edit(edited(intorg, ""), intend, ""),
             with([](MpsModelCheck& c) { c.continuous_columns = 2; })},
        Case{"ColumnAfterTheMarkers",
             edited(std::string("    y   obj  1   r1  1   r2  1\n") + intend,
                    std::string(intend) + "    y   obj  1   r1  1   r2  1\n"),
             with([](MpsModelCheck& c) { c.continuous_columns = 1; })},
        Case{"Ranges", edited("BOUNDS", "RANGES\n    rng  r1  2  r2  4\nBOUNDS"),
             with([](MpsModelCheck& c) { c.ranges = 2; })},
        Case{"SkippedLines", edited("x   r2   1.0", "x   r2   +1\n    y   r1   .5"),
             with([](MpsModelCheck& c) { c.skipped_lines = 2; })},
        Case{"ExtraObjective", edited(" N  obj\n", " N  obj\n N  cost\n"),
             with([](MpsModelCheck& c) { c.extra_objectives = 1; })},
        Case{"MaximiseOnTheHeaderLine", edited("ROWS", "OBJSENSE MAX\nROWS"),
             with([](MpsModelCheck& c) { c.maximise = true; })},
        Case{"MaximiseOnItsOwnLine", edited("ROWS", "OBJSENSE\n    MAXIMIZE\nROWS"),
             with([](MpsModelCheck& c) { c.maximise = true; })},
        Case{"MinimiseStated", edited("ROWS", "OBJSENSE\n    MIN\nROWS"), {}},
        Case{"OtherSections", edited("ENDATA", "SOS\n S1 SOS\n    x 1\nQUADOBJ\n    x x 1\nENDATA"),
             with([](MpsModelCheck& c) { c.other_sections = 2; })},
        // Data lines named like sections stay data.
        Case{"NamesLikeSections", edited("rhs  r1  1  r2  1", "RHS  r1  1  BOUNDS 1\n    RHS r2 2"),
             with([](MpsModelCheck& c) { c.rhs = 1; })},
        Case{"NothingAfterEndata", edited("ENDATA\n", "ENDATA\n E  r9\nQUADOBJ\n"), {}}),
    [](const auto& info) { return info.param.name; });

// path() only builds a name inside the fresh folder and creates nothing, so the file is sure to be
// missing.
TEST(MpsModelCheck, FileThatCannotBeOpened) {
    TempFiles files;
    expect_error<std::invalid_argument>([&] { check_mps_model(files.path("missing.mps")); },
                                        "Cannot open file " + files.path("missing.mps"));
}

struct SharedModel {
    const char* name;
    std::uint64_t equality_rows;
    std::uint64_t rhs;
};

// The MIPLIB files: set partitioning models (every row an equality), Steiner
// triple models with one extra row whose right-hand side is not 1, and two
// covering models.
TEST(MpsModelCheck, SharedInstances) {
    const SharedModel models[] = {{"air03", 124, 0},  {"air04", 823, 0}, {"air05", 426, 0},
                                  {"nw04", 36, 0},    {"stein27", 0, 1}, {"stein45", 0, 1},
                                  {"fast0507", 0, 0}, {"seymour", 0, 0}};
    for (const auto& model : models) {
        auto path = std::string(KOV_INSTANCES_DIR) + "/mps/" + model.name + ".mps";
        // GTEST_SKIP leaves the whole test, so the first missing file also ends the check of the
        // models listed after it.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
        // Built anew for each model: apart from the two counts set below, a shared instance must
        // give the default result.
        MpsModelCheck expected;
        expected.equality_rows = model.equality_rows;
        expected.rhs = model.rhs;
        EXPECT_EQ(check_mps_model(path), expected) << model.name;
    }
}

}  // namespace
}  // namespace kov
