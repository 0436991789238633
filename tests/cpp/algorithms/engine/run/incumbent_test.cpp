#include "algorithms/engine/run/incumbent.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/cpp/algorithms/test_instances.hpp"

namespace kov {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Columns A = {0, 1} at 3, B = {1, 2} at 2, C = {0, 2} at 2.5: {B, C} costs 4.5.
Instance tiny() { return test::make_instance({{0, 1}, {1, 2}, {0, 2}}, {3.0f, 2.0f, 2.5f}); }

TEST(Incumbent, TakesCheaperCoversAndHigherBounds) {
    Instance inst = tiny();
    Incumbent best(inst, {}, {0, 1});
    EXPECT_EQ(best.cost().nearest, 5.0);
    EXPECT_FALSE(best.offer_cover({0, 2}, best.cost_of({0, 2})));  // 5.5: dearer
    EXPECT_TRUE(best.offer_cover({1, 2}, best.cost_of({1, 2})));
    EXPECT_EQ(best.cost().nearest, 4.5);
    EXPECT_EQ(best.cover(), (std::vector<cidx>{1, 2}));
    EXPECT_FALSE(best.end().has_value());
    EXPECT_TRUE(best.offer_bound(4.0));   // not above 4.5 - 0.5
    EXPECT_FALSE(best.end().has_value());
    EXPECT_FALSE(best.offer_bound(3.0));
    EXPECT_TRUE(best.offer_bound(4.25));
    EXPECT_EQ(best.end(), IncumbentEnd::optimal);
    EXPECT_EQ(best.proof_target(), 4.0 + 0x1p-50);
}

TEST(Incumbent, EndsAtTheTarget) {
    Instance inst = tiny();
    Incumbent best(inst, {}, {}, -inf, 4.5);
    EXPECT_FALSE(best.has_cover());
    EXPECT_EQ(best.proof_target(), inf);
    best.offer_cover({0, 1}, best.cost_of({0, 1}));
    EXPECT_FALSE(best.end().has_value());
    best.offer_cover({1, 2}, best.cost_of({1, 2}));
    EXPECT_EQ(best.end(), IncumbentEnd::target);
}

// A bound given beforehand that a cover undercuts is false: refused, never a proof.
TEST(Incumbent, RefusesAGivenBoundThatACoverUndercuts) {
    Instance inst = tiny();
    test::expect_invalid_argument(
        [&] { Incumbent best(inst, {}, {1, 2}, 100.0); },
        "The lower bound 100 exceeds the cost 4.5 of the initial cover: it is no lower bound.");
    Incumbent best(inst, {}, {}, 100.0);
    test::expect_invalid_argument(
        [&] { best.offer_cover({1, 2}, best.cost_of({1, 2})); },
        "The lower bound 100 exceeds the cost 4.5 of a cover found: it is no lower bound.");
    EXPECT_FALSE(best.has_cover());
    Incumbent exact(inst, {}, {1, 2}, 4.5);
    EXPECT_EQ(exact.end(), IncumbentEnd::optimal);
}

TEST(Incumbent, ChecksTheCoversItCosts) {
    Instance inst = tiny();
    Incumbent best(inst, {}, {});
    test::expect_invalid_argument([&] { best.cost_of({1}); },
                                  "Invalid cover: row 0 is not covered by its columns.");
    test::expect_invalid_argument([&] { best.cost_of({1, 1, 2}); },
                                  "Invalid cover: column 1 is listed twice.");
    test::expect_invalid_argument([&] { Incumbent bad(inst, {}, {7}); },
                                  "Invalid initial solution: column index 7 is outside 0 to 2.");
}

// Covers are costed and proven on the given costs: two columns of one row
// that single precision cannot tell apart (both 16777216 as floats) differ
// by 1, and a bound of the single-precision costs proves only the cheaper.
TEST(Incumbent, CostsAndProvesOnTheGivenCosts) {
    Instance inst = test::make_instance({{0}, {0}}, {16777216.0f, 16777216.0f});
    const std::vector<double> given{16777217.0, 16777216.0};
    Incumbent best(inst, given, {0});
    EXPECT_EQ(best.cost().nearest, 16777217.0);
    EXPECT_TRUE(best.offer_bound(16777216.0));
    EXPECT_FALSE(best.end().has_value());
    EXPECT_TRUE(best.offer_cover({1}, best.cost_of({1})));
    EXPECT_EQ(best.end(), IncumbentEnd::optimal);
}

// A column that covers nothing leaves every cover, so that the quantum of
// the columns that cover rows (1 here, whatever the empty column's 0.1)
// proves the cover.
TEST(Incumbent, DropsColumnsThatCoverNothing) {
    Instance inst;
    inst.add(std::vector<ridx>{0}, 2.0f);
    inst.add(std::vector<ridx>{}, 0.1f);
    inst.add(std::vector<ridx>{0}, 3.0f);
    inst.prepare();
    Incumbent best(inst, {}, {1, 2});
    EXPECT_EQ(best.cover(), (std::vector<cidx>{2}));
    EXPECT_EQ(best.cost().nearest, 3.0);
    EXPECT_EQ(best.quantum(), 1.0);
    EXPECT_TRUE(best.offer_cover({0, 1}, best.cost_of({0, 1})));
    EXPECT_EQ(best.cover(), (std::vector<cidx>{0}));
    best.offer_bound(1.5);
    EXPECT_EQ(best.bound(), 2.0);   // raised to the cost grid
    EXPECT_EQ(best.end(), IncumbentEnd::optimal);
}

}  // namespace
}  // namespace kov
