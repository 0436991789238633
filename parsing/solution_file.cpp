/*
 * Reads a solution from the first line of a file, the cost followed by column numbers, and reports
 * what it rejects as a SolutionFileError whose text completes a sentence about the file. The line
 * is checked as text before it is split, and each column token is checked for its form before its
 * digits are converted. Later lines are only counted.
 */
#include "parsing/solution_file.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

#include "parsing/line_reader.hpp"

namespace kov {

namespace {

// A token as a message quotes it: control bytes and bytes beyond ASCII
// escaped (a message must be text whatever the file holds), long ones cut.
std::string quoted(std::string_view token) {
    std::string out;
    // The cut is made on the raw bytes, before escaping, so a 30-byte token shows its first 24
    // bytes and then the dots.
    for (char c : token.substr(0, 24)) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7f) out += fmt::format("\\x{:02x}", b);
        else out += c;
    }
    if (token.size() > 24) out += "...";
    return "'" + out + "'";
}

bool is_text(std::string_view line) {
    for (char c : line) {
        auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 text is accepted here.
        if (b == 0 || (b < 0x20 && !is_space(c)) || b == 0x7f) return false;
    }
    return true;
}

}  // namespace

SolutionFile read_solution_file(const std::string& path) {
    // Held by pointer so that the try block covers only the opening while the reader outlives it.
    std::unique_ptr<FileLineReader> reader;
    try {
        reader = std::make_unique<FileLineReader>(path);
    } catch (const std::invalid_argument&) {
        throw SolutionFileError("it cannot be opened");
    }
    auto fail = [](const std::string& what) { throw SolutionFileError(what); };
    std::string_view line = reader->next_line();
    if (!is_text(line)) fail("it is not a text file (its first line holds control bytes)");
    if (line.empty())
        fail(reader->at_end() ? "it is empty; it should hold the cost, then the 0-based columns"
                              : "its first line is blank; it should hold the cost, then the "
                                "0-based columns");
    std::vector<std::string_view> tokens;
    split_tokens(line, tokens);
    SolutionFile out;
    {
        // strtod needs a terminating NUL, and the line has one only at its end, so the token is
        // copied. The test of the end pointer then refuses 12abc, while an infinity passes.
        std::string text(tokens[0]);
        char* end = nullptr;
        out.cost = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size() || std::isnan(out.cost))
            fail(fmt::format("it states the cost {}, which is not a number", quoted(tokens[0])));
    }
    for (std::size_t k = 1; k < tokens.size(); ++k) {
        std::string_view token = tokens[k];
        bool whole = !token.empty();
        std::size_t start = token.front() == '-' || token.front() == '+' ? 1 : 0;
        whole = whole && token.size() > start;
        for (std::size_t p = start; whole && p < token.size(); ++p) whole = is_digit(token[p]);
        if (!whole)
            fail(fmt::format("it lists {} as column {}, which is not a whole number",
                             quoted(token), k));
        long long value = 0;
        for (std::size_t p = start; p < token.size() && value <= 0x7fffffffLL; ++p)
            value = value * 10 + (token[p] - '0');
        if (token.front() == '-') value = -value;
        if (value < -0x80000000LL || value > 0x7fffffffLL)
            fail(fmt::format("it lists {} as column {}, outside the 32-bit range", quoted(token),
                             k));
        out.columns.push_back(static_cast<cidx>(value));
    }
    // at_end can be false with nothing left to read; the empty line that then comes back is not
    // counted, nor are blank lines.
    while (!reader->at_end())
        if (!reader->next_line().empty()) ++out.more_lines;
    return out;
}

}  // namespace kov
