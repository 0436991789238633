/*
 * Tests the text layer in the order data passes through it: FileLineReader cuts a file into
 * trimmed lines, read_header and split_tokens take a line apart, and parse_num converts the number
 * at the front of a view and moves the view past it. Numbers have two conversions, parse_plain,
 * which may decline a text, and parse_strto. The tests hold both to the same values, leftovers and
 * messages, first on a table of odd cases and then on random texts from fixed seeds, so each run
 * sees the same input.
 */
#include "parsing/line_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace kov {
namespace {

using testing::expect_error;
using testing::TempFiles;

// Reads until the reader reports its end, then extra_reads times more to show that reads past the
// end give empty lines. The end is noticed only by the read that meets it, so "a\nb\n" yields a, b
// and one empty line from the loop, while "a\nb" yields just a and b.
std::vector<std::string> all_lines(FileLineReader& reader, int extra_reads) {
    std::vector<std::string> lines;
    while (!reader.at_end()) lines.emplace_back(reader.next_line());
    for (int i = 0; i < extra_reads; ++i) lines.emplace_back(reader.next_line());
    return lines;
}

TEST(FileLineReader, TrimsWhiteSpaceAndReadsCrLfAndBlankLinesAsEmpty) {
    TempFiles files;
    FileLineReader reader(files.write("  5 10 \r\n\n \t\v\f \r\nlast"));
    EXPECT_EQ(all_lines(reader, 2),
              (std::vector<std::string>{"5 10", "", "", "last", "", ""}));
    // The two reads past the end are not counted.
    EXPECT_EQ(reader.line_number(), 4u);
}

TEST(FileLineReader, DeliversAFinalLineWithoutLineFeedOnce) {
    TempFiles files;
    FileLineReader with_feed(files.write("a\nb\n", "with.txt"));
    EXPECT_EQ(all_lines(with_feed, 1), (std::vector<std::string>{"a", "b", "", ""}));
    FileLineReader without(files.write("a\nb", "without.txt"));
    EXPECT_EQ(all_lines(without, 2), (std::vector<std::string>{"a", "b", "", ""}));
    FileLineReader empty(files.write("", "empty.txt"));
    EXPECT_EQ(empty.next_line(), "");
    EXPECT_TRUE(empty.at_end());
}

// Lines longer than the read block, and lines cut by block boundaries, come
// out whole.
TEST(FileLineReader, LinesAcrossBlocksAndLongerThanABlockComeOutWhole) {
    std::vector<std::string> expected;
    std::string text;
    for (int i = 0; i < 300000; ++i) {
        // The factor is a long because the product passes the 32-bit range from i = 271182 on.
        // Line lengths vary from 1 to 10 digits, so block boundaries fall at many different places
        // in a line.
        expected.push_back(std::to_string(i * 7919L));
        if (i == 150000) expected.back() = std::string(3u << 20, 'x') + "end";
        text += " " + expected.back() + (i % 3 == 0 ? "\r\n" : "\n");
    }
    TempFiles files;
    FileLineReader reader(files.write(text));
    auto lines = all_lines(reader, 0);
    ASSERT_EQ(lines.size(), expected.size() + 1);  // the last read meets the end
    EXPECT_EQ(lines.back(), "");
    // Comparing inside ASSERT_TRUE keeps a failure from printing the line of 3 MiB; the index is
    // enough to find it.
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(lines[i] == expected[i]) << "line " << i;
}

TEST(FileLineReader, MissingFileOrFolderCannotBeOpened) {
    TempFiles files;
    auto missing = files.path("missing.txt");
    expect_error<std::invalid_argument>([&] { FileLineReader r(missing); },
                                        "Cannot open file " + missing);
    // The empty name gives the folder itself. On Linux a folder can be opened for reading and only
    // the read fails, so a check for a failed open does not cover this case.
    auto folder = files.path("");
    expect_error<std::invalid_argument>([&] { FileLineReader r(folder); },
                                        "Cannot open file " + folder);
}

TEST(ReadHeader, TakesExactlyTwoNumbers) {
    TempFiles files;
    FileLineReader reader(files.write("5 10   \nnext"));
    auto h = read_header(reader);
    EXPECT_EQ(h.nrows, 5);
    EXPECT_EQ(h.ncols, 10);
    // The header must use up its own line and nothing of the next.
    EXPECT_EQ(reader.next_line(), "next");
}

struct HeaderFailure {
    const char* text;
    const std::type_info& type;
    const char* message;
};

// The first number is read as type s and the second as i, which tells where each case stops: "5"
// lacks its second number, an empty or blank first line its first. The message for 70000 quotes
// the line with its trailing blank and carriage return, although next_line delivers lines trimmed.
TEST(ReadHeader, RejectsMalformedFirstLines) {
    const HeaderFailure cases[] = {
        {"5 10 7\n", typeid(std::invalid_argument),
         "Invalid file format: too many values in the first line."},
        {"5\n", typeid(std::invalid_argument), "Invalid argument parsing i"},
        {"", typeid(std::invalid_argument), "Invalid argument parsing s"},
        {"  \n5 10\n", typeid(std::invalid_argument), "Invalid argument parsing s"},
        {"70000 10 \r\n", typeid(std::out_of_range), "Out of range parsing 70000 10 \r (as s)"},
        {"5 x\n", typeid(std::invalid_argument), "Invalid argument parsing  x (as i)"},
    };
    TempFiles files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FileLineReader reader(files.write(c.text));
        try {
            read_header(reader);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            // typeid on the reference gives the thrown object's own type, so a class derived from
            // the expected one fails too.
            EXPECT_EQ(typeid(e), c.type);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(SplitTokens, CutsMaximalRunsOfNonWhiteSpace) {
    // The old entry must be gone afterwards: split_tokens replaces the contents instead of
    // appending.
    std::vector<std::string_view> tokens{"stale"};
    split_tokens(" a\tbb  c\r", tokens);
    EXPECT_EQ(tokens, (std::vector<std::string_view>{"a", "bb", "c"}));
    split_tokens("", tokens);
    EXPECT_TRUE(tokens.empty());
}

// One number parsed from the front of `text` (a whole NUL-terminated line),
// by parse_num and by each conversion behind it.
struct NumCase {
    const char* text;
    char type;            // 's', 'i' or 'f'
    // A double holds every value of the three types exactly, so one field serves them all and can
    // be compared with ==.
    double value;         // expected value when `error` is null
    // Not checked where an error is expected, as the throw skips the comparison.
    const char* rest;     // what the view holds afterwards
    const char* error;    // expected message, or null
    bool out_of_range;    // std::out_of_range rather than std::invalid_argument
};

// Some limits are subtle. 3.4028235e38 would round to the largest float, yet is refused because it
// lies above it, while 3.4028234e38 lies below and rounds up to it. 16777217 is halfway between
// two floats and goes to the even one, 16777216. The prefix 0x is hexadecimal for f only; i stops
// after the 0.
const NumCase num_cases[] = {
    {"12abc", 'i', 12, "abc", nullptr, false},
    {"12abc", 'f', 12, "abc", nullptr, false},
    {"0x1A", 'i', 0, "x1A", nullptr, false},
    {"0x1A", 'f', 26, "", nullptr, false},
    {"  42 7", 'i', 42, " 7", nullptr, false},
    {"+7", 's', 7, "", nullptr, false},
    {"-32768", 's', -32768, "", nullptr, false},
    {"32767", 's', 32767, "", nullptr, false},
    {"70000 10", 's', 0, "", "Out of range parsing 70000 10 (as s)", true},
    {"70000", 'i', 70000, "", nullptr, false},
    {"-32769", 's', 0, "", "Out of range parsing -32769 (as s)", true},
    {"-2147483648", 'i', -2147483648.0, "", nullptr, false},
    {"2147483648", 'i', 0, "", "Out of range parsing 2147483648 (as i)", true},
    {"99999999999999999999", 'i', 0, "", "Out of range parsing 99999999999999999999 (as i)", true},
    {"0000000000000000000000012", 'i', 12, "", nullptr, false},
    {"abc 1", 'i', 0, "", "Invalid argument parsing abc 1 (as i)", false},
    {"- 5", 'i', 0, "", "Invalid argument parsing - 5 (as i)", false},
    {".", 'f', 0, "", "Invalid argument parsing . (as f)", false},
    {"inf", 'f', 0, "", "Out of range parsing inf (as f)", true},
    {"-Infinity", 'f', 0, "", "Out of range parsing -Infinity (as f)", true},
    {"nan", 'f', 0, "", "Out of range parsing nan (as f)", true},
    {"3.4028235e38 ", 'f', 0, "", "Out of range parsing 3.4028235e38  (as f)", true},
    {"3.4028234e38", 'f', std::numeric_limits<float>::max(), "", nullptr, false},
    {"-340282346638528859811704183484516925440", 'f', -std::numeric_limits<float>::max(), "",
     nullptr, false},
    {"1e-60", 'f', 0, "", nullptr, false},
    {"1e-40", 'f', static_cast<float>(1e-40L), "", nullptr, false},
    {"2.5", 'f', 2.5, "", nullptr, false},
    {".5", 'f', 0.5, "", nullptr, false},
    {"5.", 'f', 5, "", nullptr, false},
    {"1.5.3", 'f', 1.5, ".3", nullptr, false},
    {"5.e1", 'f', 50, "", nullptr, false},
    {"0.1", 'f', static_cast<float>(0.1L), "", nullptr, false},
    {"16777217", 'f', 16777216, "", nullptr, false},
    {"1E3x", 'f', 1000, "x", nullptr, false},
};

template <typename T>
void check_num(const NumCase& c, T (*parse)(std::string_view&), const char* how) {
    SCOPED_TRACE(std::string(how) + " on \"" + c.text + "\" as " + c.type);
    // The copy keeps the text alive and NUL-terminated while the view moves along it.
    std::string line = c.text;
    std::string_view view = line;
    try {
        T got = parse(view);
        if (c.error) {
            ADD_FAILURE() << "accepted as " << got;
            return;
        }
        EXPECT_EQ(static_cast<double>(got), c.value);
        EXPECT_EQ(view, c.rest);
    } catch (const std::out_of_range& e) {
        EXPECT_TRUE(c.out_of_range);
        // With no error expected, the empty string makes this check fail and print the message,
        // without handing a null to the comparison.
        EXPECT_STREQ(e.what(), c.error ? c.error : "");
    } catch (const std::invalid_argument& e) {
        EXPECT_FALSE(c.out_of_range);
        EXPECT_STREQ(e.what(), c.error ? c.error : "");
    }
}

template <typename T>
void check_all_paths(const NumCase& c) {
    check_num<T>(c, parse_num<T>, "parse_num");
    check_num<T>(c, detail::parse_strto<T>, "parse_strto");
    // The plain-decimal path, where it takes the text, must agree as well.
    auto plain = [](std::string_view& v) {
        T value{};
        if (!detail::parse_plain(v, value)) throw std::logic_error("not plain");
        return value;
    };
    std::string line = c.text;
    std::string_view probe = line;
    T ignored{};
    bool takes = false;
    // A throw counts as taking the text: only a return of false declines it, and a thrown message
    // must match the table like a value.
    try {
        takes = detail::parse_plain(probe, ignored);
    } catch (const std::exception&) {
        takes = true;
    }
    // The unary + turns the lambda into the function pointer that check_num takes.
    if (takes) check_num<T>(c, +plain, "parse_plain");
}

TEST(ParseNum, OddCasesAgreeOnEveryPath) {
    for (const auto& c : num_cases) {
        if (c.type == 's') check_all_paths<ridx>(c);
        if (c.type == 'i') check_all_paths<cidx>(c);
        if (c.type == 'f') check_all_paths<float>(c);
    }
}

// The limit for floats lies between 19 and 20 digits: 19 digits always fit in an unsigned 64-bit
// integer, 20 may not.
TEST(ParseNum, PlainPathTakesPlainDecimalsOnly) {
    auto takes = [](const char* text) {
        std::string line = text;
        std::string_view view = line;
        float f;
        return detail::parse_plain(view, f);
    };
    EXPECT_TRUE(takes("-12.5"));
    EXPECT_TRUE(takes("1234567890123456789"));
    EXPECT_FALSE(takes("12345678901234567890"));
    EXPECT_FALSE(takes("1e5"));
    EXPECT_FALSE(takes("0x10"));
    EXPECT_FALSE(takes("inf"));
}

// With no text to quote, the message ends in the bare type letter, which is what read_header
// reports for a missing number.
TEST(ParseNum, EmptyViewNamesTheType) {
    std::string_view empty;
    expect_error<std::invalid_argument>([&] { parse_num<ridx>(empty); },
                                        "Invalid argument parsing s");
    expect_error<std::invalid_argument>([&] { parse_num<cidx>(empty); },
                                        "Invalid argument parsing i");
    expect_error<std::invalid_argument>([&] { parse_num<float>(empty); },
                                        "Invalid argument parsing f");
}

// Random short decimals, and decimals within a hair of the midpoint of two
// floats (where rounding to long double first could matter), convert to the
// very float that strtold followed by rounding gives.
TEST(ParseNum, PlainFloatsMatchStrtoldBitForBit) {
    std::mt19937_64 gen(11);
    std::vector<std::string> texts;
    for (int i = 0; i < 100000; ++i) {
        int digits = 1 + static_cast<int>(gen() % 19);
        std::string s = (gen() % 4 == 0) ? "-" : "";
        for (int d = 0; d < digits; ++d) s += static_cast<char>('0' + gen() % 10);
        // Counts the digits after the point; digits + 1 means no point at all. For "-123", 2 gives
        // "-1.23" and 3 gives "-.123".
        auto point = gen() % (digits + 2);
        if (point <= static_cast<unsigned>(digits)) {
            const std::size_t at = s.size() - point;
            s = s.substr(0, at) + "." + s.substr(at);
        }
        texts.push_back(s);
    }
    for (int i = 0; i < 100000; ++i) {
        float f = std::ldexp(static_cast<float>(gen() % (1u << 24)), static_cast<int>(gen() % 60) - 30);
        // The target 2 * f + 1 is above any f that is not negative, so nextafter steps up. The sum
        // of the two neighbours is exact in a double, and so is the midpoint.
        double mid = (static_cast<double>(f) + std::nextafter(f, 2 * f + 1)) / 2;
        char buf[64];
        // Cutting the midpoint to 0 to 19 decimals puts the text on it or slightly to either side.
        // The buffer suffices: f is below 2^53, so at most 16 digits, a point and 19 decimals are
        // written.
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(gen() % 20), mid);
        texts.push_back(buf);
    }
    int plain = 0;
    for (const auto& s : texts) {
        std::string_view view = s;
        float got;
        if (!detail::parse_plain(view, got)) continue;
        ++plain;
        auto want = static_cast<float>(std::strtold(s.c_str(), nullptr));
        // Comparing bytes also tells -0 from 0, which == would not.
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << s;
        ASSERT_TRUE(view.empty()) << s;
    }
    // Declined texts are skipped above, so without this count a plain path that took nothing would
    // pass.
    EXPECT_GT(plain, 150000);
}

// Integers of every length up to the plain path's 18 digits and beyond it,
// in and out of range: the same value, or the same message, on both paths.
TEST(ParseNum, PlainIntegersMatchStrtoll) {
    // Folds value and leftover, or the message, into one string, so a single comparison covers
    // them: "12x" gives "12|x".
    auto outcome = [](const std::string& s, bool plain) -> std::string {
        std::string_view view = s;
        try {
            cidx v;
            if (!plain) v = detail::parse_strto<cidx>(view);
            else if (!detail::parse_plain(view, v)) return "declined";
            return std::to_string(v) + "|" + std::string(view);
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    std::mt19937_64 gen(5);
    int plain = 0;
    for (int i = 0; i < 100000; ++i) {
        // Shifting by 0 to 63 bits spreads the numbers over all lengths. About half, those shifted
        // by 33 or more, fit in 31 bits and so in a cidx; most others are out of range and compare
        // messages.
        auto v = static_cast<std::int64_t>(gen() >> (gen() % 64));
        std::string s = std::to_string(gen() % 2 ? -v : v) + (gen() % 2 ? "x" : "");
        auto fast = outcome(s, true);
        if (fast == "declined") continue;
        ++plain;
        ASSERT_EQ(fast, outcome(s, false)) << s;
    }
    EXPECT_GT(plain, 50000);
}

}  // namespace
}  // namespace kov
