/*
 * Turns the ROWS and COLUMNS sections of an MPS file into a covering instance in one forward pass.
 * The row lines give each constraint name an index, the column lines are resolved through that map
 * into offsets and row indices, and the row side is derived from the finished columns. Each step
 * starts where the previous one left the reader, so their order is fixed, and reading stops at the
 * RHS line.
 */
#include "parsing/mps_reader.hpp"

#include <fmt/format.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parsing/line_reader.hpp"

namespace kov {

namespace {

// Row names are looked up by the views that split_tokens gives, without
// building a string for each.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using RowMap = std::unordered_map<std::string, ridx, NameHash, std::equal_to<>>;

constexpr int max_lines_before_rows = 11;

// The number reported is that of the line handed out last, so this must be called before another
// line is read.
[[noreturn]] void throw_format(const FileLineReader& reader, std::string_view what) {
    throw std::invalid_argument(fmt::format("Invalid file format: line {} of the MPS file {}.",
                                            reader.line_number(), what));
}

// The next line that is not a comment; std::invalid_argument naming
// `section` when the file ends first.
std::string_view next_mps_line(FileLineReader& reader, std::string_view section) {
    for (;;) {
        if (reader.at_end())
            throw std::invalid_argument(fmt::format(
                "Invalid file format: the MPS file ends before its {} line.", section));
        // at_end can still be false with only the end left; the empty line then read is returned
        // as a blank one, which the callers skip, and the next call throws.
        auto line = reader.next_line();
        if (line.empty() || line.front() != '*') return line;
    }
}

void find_rows_section(FileLineReader& reader) {
    for (int seen = 0; seen < max_lines_before_rows; ++seen) {
        std::string_view line;
        do line = reader.next_line();
        while (!line.empty() && line.front() == '*');
        // Tested before at_end, so a ROWS line that ends the file is still found. Blank lines
        // count towards the limit, comments do not.
        if (line == "ROWS") return;
        if (reader.at_end()) break;
    }
    throw std::invalid_argument("Invalid file format: not a MPS instance?");
}

// Reads the row lines up to "COLUMNS"; returns the number of constraint rows.
ridx read_rows(FileLineReader& reader, RowMap& rows, std::string& objective) {
    std::vector<std::string_view> tokens;
    ridx count = 0;
    for (auto line = next_mps_line(reader, "COLUMNS"); line != "COLUMNS";
         line = next_mps_line(reader, "COLUMNS")) {
        split_tokens(line, tokens);
        if (tokens.empty()) continue;
        bool is_objective = tokens[0] == "N";
        if (!is_objective && tokens[0] != "G" && tokens[0] != "E" && tokens[0] != "L") continue;
        if (tokens.size() < 2) throw_format(reader, "declares a row without a name");
        if (is_objective) {
            objective.assign(tokens[1]);
            continue;
        }
        // Tested before the increment below, so count cannot overflow.
        if (count == std::numeric_limits<ridx>::max())
            throw_format(reader, fmt::format("declares a constraint row beyond the {} that an "
                                             "instance can have",
                                             std::numeric_limits<ridx>::max()));
        auto [it, added] = rows.try_emplace(std::string(tokens[1]), count);
        // A repeated name moves to the newest index while the old one stays counted: rows A, B, A
        // give a count of 3 with A at 2, and no column can then cover row 0.
        if (!added) it->second = count;
        ++count;
    }
    return count;
}

// A column line names a column and then pairs of a row and a value; a line
// whose third token does not begin like a number (a marker, a blank line) is
// not one.
bool is_column_line(const std::vector<std::string_view>& tokens) {
    return tokens.size() >= 3 && (is_digit(tokens[2].front()) || tokens[2].front() == '-');
}

void read_columns(FileLineReader& reader, const RowMap& rows, const std::string& objective,
                  Instance& inst) {
    std::vector<std::string_view> tokens;
    std::string column;
    // The loop pushes column starts and the final end follows it, so the list must begin empty.
    // Column x in rows 0 and 2 and column y in row 1 give begs 0, 2, 3 and idxs 0, 2, 1.
    inst.cols.begs.clear();
    for (auto line = next_mps_line(reader, "RHS"); line != "RHS";
         line = next_mps_line(reader, "RHS")) {
        split_tokens(line, tokens);
        if (!is_column_line(tokens)) continue;
        // Only the previous name is compared: the lines of a column must be adjacent, or a
        // returning name opens a second column.
        if (tokens[0] != column) {
            column.assign(tokens[0]);
            inst.cols.begs.push_back(inst.cols.idxs.size());
            // Stays the cost of a column that has no entry in the objective row.
            inst.costs.push_back(float_max);
        }
        for (std::size_t t = 1; t < tokens.size(); t += 2) {
            if (t + 1 == tokens.size())
                throw_format(reader, fmt::format("gives no value for row {}", tokens[t]));
            if (tokens[t] == objective) {
                auto value = tokens[t + 1];
                inst.costs.back() = parse_num<float>(value);
                continue;
            }
            auto row = rows.find(tokens[t]);
            if (row == rows.end())
                throw_format(reader, fmt::format("names the undeclared row {}", tokens[t]));
            inst.cols.idxs.push_back(row->second);
        }
    }
    inst.cols.begs.push_back(inst.cols.idxs.size());
}

}  // namespace

Instance parse_mps_instance(const std::string& path) {
    FileLineReader reader(path);
    find_rows_section(reader);
    RowMap rows;
    std::string objective;
    auto nrows = read_rows(reader, rows, objective);
    Instance inst;
    read_columns(reader, rows, objective, inst);
    fill_exact_rows_from_cols(inst.cols, nrows, inst.rows);
    return inst;
}

}  // namespace kov
