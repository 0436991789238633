#include "parsing/mps_model_check.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parsing/line_reader.hpp"

namespace kov {

namespace {

enum class Section { start, rows, columns, rhs, ranges, bounds, objsense, other, end };

struct SectionName {
    std::string_view name;
    Section section;
};

// The sections the scan reads; any other header line in `ignored` starts a
// section that changes the model but that no covering instance can hold.
constexpr SectionName known[] = {
    {"ROWS", Section::rows},       {"COLUMNS", Section::columns}, {"RHS", Section::rhs},
    {"RANGES", Section::ranges},   {"BOUNDS", Section::bounds},   {"OBJSENSE", Section::objsense},
    {"ENDATA", Section::end}};
constexpr std::string_view ignored[] = {"SOS",      "QUADOBJ",    "QMATRIX",  "QSECTION",
                                        "QCMATRIX", "CSECTION",   "INDICATORS", "LAZYCONS",
                                        "USERCUTS", "GENCONS",    "PWLOBJ",   "OBJNAME"};

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameMap = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

// The number a token writes, when the whole token is one; otherwise `fallback`.
double value_of(std::string_view token, double fallback) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    return ec == std::errc() && end == token.data() + token.size() ? value : fallback;
}

bool is_max(std::string_view sense) {
    return sense == "MAX" || sense == "MAXIMIZE" || sense == "MAXIMISE";
}

class Scan {
public:
    MpsModelCheck run(FileLineReader& reader) {
        std::vector<std::string_view> tokens;
        while (section_ != Section::end && !reader.at_end()) {
            auto line = reader.next_line();
            if (line.empty() || line.front() == '*') continue;
            split_tokens(line, tokens);
            if (!header(tokens)) read(tokens);
        }
        for (std::size_t i = 0; i < rhs_.size(); ++i)
            if (rhs_[i] != 1.0) ++check_.rhs;
        return check_;
    }

private:
    // Takes a section header; false for a data line. After ROWS, a header is a
    // line of one word (QSECTION and QCMATRIX also name a row), so that a
    // column or right-hand side named like a section is still data.
    bool header(const std::vector<std::string_view>& tokens) {
        bool opening = section_ == Section::start || section_ == Section::objsense;
        if (opening && tokens[0] == "NAME") return true;
        if (opening && tokens[0] == "OBJSENSE" && tokens.size() == 2) {
            check_.maximise = is_max(tokens[1]);
            section_ = Section::start;
            return true;
        }
        if (tokens.size() == 1) {
            for (const auto& k : known)
                if (tokens[0] == k.name) {
                    section_ = k.section;
                    return true;
                }
        }
        if (tokens.size() <= 2 &&
            std::find(std::begin(ignored), std::end(ignored), tokens[0]) != std::end(ignored)) {
            section_ = Section::other;
            ++check_.other_sections;
            return true;
        }
        return false;
    }

    void read(const std::vector<std::string_view>& tokens) {
        switch (section_) {
            case Section::rows: read_row(tokens); break;
            case Section::columns: read_column(tokens); break;
            case Section::rhs: read_rhs(tokens); break;
            case Section::ranges: check_.ranges += tokens.size() / 2; break;
            case Section::bounds: read_bound(tokens); break;
            case Section::objsense: check_.maximise = is_max(tokens[0]); break;
            default: break;
        }
    }

    void read_row(const std::vector<std::string_view>& tokens) {
        if (tokens.size() < 2) return;
        if (tokens[0] == "N") {
            if (objective_.empty()) objective_.assign(tokens[1]);
            else ++check_.extra_objectives;
            return;
        }
        if (tokens[0] != "G" && tokens[0] != "E" && tokens[0] != "L") return;
        if (tokens[0] == "E") ++check_.equality_rows;
        if (tokens[0] == "L") ++check_.less_rows;
        rows_.insert_or_assign(std::string(tokens[1]), rhs_.size());
        rhs_.push_back(0.0);
    }

    void read_column(const std::vector<std::string_view>& tokens) {
        if (tokens.size() >= 3 && tokens[1] == "'MARKER'") {
            if (tokens[2] == "'INTORG'") integer_ = true;
            if (tokens[2] == "'INTEND'") integer_ = false;
            return;
        }
        if (tokens.size() < 3) return;
        if (tokens[2].front() != '-' && !is_digit(tokens[2].front())) {
            ++check_.skipped_lines;
            return;
        }
        if (tokens[0] != column_) {
            column_.assign(tokens[0]);
            if (!integer_) ++check_.continuous_columns;
        }
        for (std::size_t t = 1; t + 1 < tokens.size(); t += 2)
            if (tokens[t] != objective_ && value_of(tokens[t + 1], 0.0) != 1.0)
                ++check_.coefficients;
    }

    // A right-hand side line may name its vector first: an odd number of
    // tokens.
    void read_rhs(const std::vector<std::string_view>& tokens) {
        for (std::size_t t = tokens.size() % 2; t + 1 < tokens.size(); t += 2) {
            double value = value_of(tokens[t + 1], -1.0);
            if (tokens[t] == objective_) {
                if (value != 0.0) ++check_.objective_constants;
                continue;
            }
            auto row = rows_.find(tokens[t]);
            if (row != rows_.end()) rhs_[row->second] = value;
        }
    }

    // Binary bounds are BV, an upper bound of 1 and a lower bound of 0; the
    // value, where there is one, is the last token.
    void read_bound(const std::vector<std::string_view>& tokens) {
        std::string_view type = tokens[0];
        double value = tokens.size() >= 3 ? value_of(tokens.back(), -1.0) : -1.0;
        bool binary = type == "BV" || ((type == "UP" || type == "UI") && value == 1.0) ||
                      ((type == "LO" || type == "LI") && value == 0.0);
        if (!binary) ++check_.bounds;
    }

    Section section_ = Section::start;
    MpsModelCheck check_;
    std::string objective_;
    NameMap rows_;              // constraint row name -> index into rhs_
    std::vector<double> rhs_;   // per constraint row, its right-hand side
    std::string column_;
    bool integer_ = false;
};

}  // namespace

MpsModelCheck check_mps_model(const std::string& path) {
    FileLineReader reader(path);
    return Scan().run(reader);
}

}  // namespace kov
