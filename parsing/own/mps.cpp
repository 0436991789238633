// kov's MPS reader: a model in fixed or free MPS, read as the set covering
// model it states. Every constraint row is judged by its limits and the signs
// of its coefficients (reader.hpp, MpsModel): rows that no cover can violate
// are dropped, rows that need one of their columns are rows to cover, and
// what the instance leaves out of the model is counted.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "parsing/own/parts.hpp"
#include "parsing/own/readers.hpp"

namespace kov::own {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::size_t most_words = 64;
constexpr int most_lines_before_rows = 10;

enum class Section { start, rows, columns, rhs, ranges, bounds, ignored, end };

// The words of the next line that is not a comment, into `words`; false at
// the end of the file.
bool next_line(TokenStream& in, std::vector<std::string>& words) {
    words.clear();
    std::string_view token;
    for (;;) {
        if (!in.next(token)) return false;
        if (token.front() == '*' && in.began_line()) {
            in.skip_line();
            continue;
        }
        break;
    }
    for (;;) {
        if (words.size() == most_words)
            in.fail(fmt::format("a line of more than {} words, which no MPS line has", most_words));
        words.emplace_back(token);
        if (!in.more_on_line()) return true;
        in.next(token);
    }
}

bool is_max(const std::string& sense) {
    return sense == "MAX" || sense == "MAXIMIZE" || sense == "MAXIMISE";
}

// A constraint row: its type, right-hand side and range, and what its
// coefficients allow.
struct Row {
    char type = 'G';
    double rhs = 0.0;
    double range = std::numeric_limits<double>::quiet_NaN();
    double pos_sum = 0.0, neg_sum = 0.0;      // sums of the positive and negative coefficients
    double min_pos = inf, max_pos = 0.0;      // least and greatest positive coefficient
    double max_neg = -inf, min_neg = 0.0;     // negative coefficient closest to 0, farthest
    std::uint64_t pos = 0, neg = 0;           // how many of each
    bool whole = true;                        // every coefficient a whole number
    std::int64_t last_column = -1;            // the last column listed in it
    // What the instance makes of it.
    enum class Role { cover_positive, cover_negative, dropped, pending_drop, left_out } role{};
    bool exact = false;            // its covering row says all it does
    bool exact_if_irredundant = false;

    double lower() const {
        switch (type) {
            case 'G': return rhs;
            case 'L': return std::isnan(range) ? -inf : rhs - std::fabs(range);
            default: return std::isnan(range) || range >= 0.0 ? rhs : rhs + range;
        }
    }
    double upper() const {
        switch (type) {
            case 'G': return std::isnan(range) ? inf : rhs + std::fabs(range);
            case 'L': return rhs;
            default: return std::isnan(range) || range <= 0.0 ? rhs : rhs + range;
        }
    }
    // The sums, widened by the most their rounding can have taken off:
    // nothing for whole numbers below 2^53, which add exactly.
    double pos_sum_above() const {
        if (whole && pos_sum < 0x1p53) return pos_sum;
        return pos_sum * (1.0 + static_cast<double>(pos + 1) * 0x1p-52);
    }
    double neg_sum_below() const {
        if (whole && neg_sum > -0x1p53) return neg_sum;
        return neg_sum * (1.0 + static_cast<double>(neg + 1) * 0x1p-52);
    }
};

class MpsReader {
public:
    MpsReader(TokenStream& in, const ReadOptions& options)
        : in_(in), options_(options), columns_(in, options) {}

    FileModel read() {
        Section section = read_head();
        while (section != Section::end) {
            if (!next_line(in_, words_)) break;
            if (auto next = header()) {
                section = *next;
                continue;
            }
            switch (section) {
                case Section::rows: read_row(); break;
                case Section::columns: read_column(); break;
                case Section::rhs: read_rhs(); break;
                case Section::ranges: read_range(); break;
                case Section::bounds: read_bound(); break;
                default: break;
            }
        }
        if (!seen_columns_) in_.fail_file("the file ends before its COLUMNS section");
        end_column();
        if (section == Section::end && next_line(in_, words_))
            in_.fail(fmt::format("'{}' follows ENDATA", words_[0].substr(0, 30)));
        return build();
    }

private:
    // The lines before ROWS: NAME and OBJSENSE.
    Section read_head() {
        for (int seen = 0; seen < most_lines_before_rows && next_line(in_, words_); ++seen) {
            if (words_.size() == 1 && words_[0] == "ROWS") return Section::rows;
            if (words_[0] == "OBJSENSE") {
                if (words_.size() >= 2) model_.mps.maximise = is_max(words_[1]);
                else sense_follows_ = true;
            } else if (sense_follows_) {
                model_.mps.maximise = is_max(words_[0]);
                sense_follows_ = false;
            }
        }
        in_.fail_file(fmt::format("no ROWS line among the first {} lines: not an MPS file",
                                  most_lines_before_rows + 1));
    }

    // The section a header line starts: a line of one word (a name may
    // follow some), so that data named like a section stays data.
    std::optional<Section> header() {
        const std::string& w = words_[0];
        if (words_.size() == 1) {
            if (w == "COLUMNS") {
                seen_columns_ = true;
                return Section::columns;
            }
            if (w == "RHS") return Section::rhs;
            if (w == "RANGES") return Section::ranges;
            if (w == "BOUNDS") return Section::bounds;
            if (w == "ENDATA") return Section::end;
            if (w == "ROWS") in_.fail("a second ROWS section");
        }
        static const char* const ignored[] = {"SOS",      "QUADOBJ",  "QMATRIX",    "QSECTION",
                                              "QCMATRIX", "CSECTION", "INDICATORS", "LAZYCONS",
                                              "USERCUTS", "GENCONS",  "PWLOBJ",     "OBJNAME"};
        if (words_.size() <= 2 &&
            std::find(std::begin(ignored), std::end(ignored), w) != std::end(ignored)) {
            ++model_.mps.other_sections;
            return Section::ignored;
        }
        return std::nullopt;
    }

    void read_row() {
        if (words_.size() != 2)
            in_.fail("a row line must hold its type (N, G, L or E) and its name");
        const std::string& type = words_[0];
        if (type != "N" && type != "G" && type != "L" && type != "E")
            in_.fail(fmt::format("the row type '{}' is none of N, G, L and E", type.substr(0, 30)));
        if (names_.count(words_[1]) > 0)
            in_.fail(fmt::format("the row {} is declared twice", words_[1]));
        if (type == "N") {
            if (objective_.empty()) {
                objective_ = words_[1];
            } else {
                ++model_.mps.dropped_rows;  // a free row beyond the objective
            }
            names_.emplace(words_[1], type == "N" && objective_ == words_[1] ? objective_row : free_row);
            return;
        }
        names_.emplace(words_[1], static_cast<std::int64_t>(rows_.size()));
        rows_.emplace_back();
        rows_.back().type = type[0];
        row_names_.push_back(words_[1]);
    }

    // The row named `name`, objective_row or free_row; a fault for a name no
    // row line declared.
    std::int64_t row_named(const std::string& name, const char* where) {
        auto found = names_.find(name);
        if (found == names_.end()) in_.fail(fmt::format("{} names the undeclared row {}", where, name));
        return found->second;
    }

    void read_column() {
        if (words_.size() >= 3 && words_[1] == "'MARKER'") {
            if (words_[2] == "'INTORG'") integer_ = true;
            else if (words_[2] == "'INTEND'") integer_ = false;
            return;
        }
        if (words_.size() < 3 || words_.size() % 2 == 0)
            in_.fail(fmt::format("a column line must hold the column's name and pairs of a row "
                                 "and a value, not {} words",
                                 words_.size()));
        if (!in_column_ || words_[0] != column_) {
            end_column();
            in_column_ = true;
            column_ = words_[0];
            column_cost_ = 0.0;
            column_integer_ = integer_;
        }
        const auto index = static_cast<std::int64_t>(columns_.columns());
        for (std::size_t t = 1; t + 1 < words_.size(); t += 2) {
            const std::int64_t r = row_named(words_[t], fmt::format("column {}", column_).c_str());
            if (r == objective_row) {
                column_cost_ = cost(in_, words_[t + 1], column_, options_.unit_costs);
                continue;
            }
            const double value = number(
                in_, words_[t + 1], fmt::format("the coefficient of column {} in row {}", column_, words_[t]));
            if (r == free_row || value == 0.0) continue;
            Row& row = rows_[static_cast<std::size_t>(r)];
            if (row.last_column == index)
                in_.fail(fmt::format("column {} lists row {} twice", column_, words_[t]));
            row.last_column = index;
            if (value != std::trunc(value)) row.whole = false;
            if (value > 0.0) {
                ++row.pos;
                row.pos_sum += value;
                row.min_pos = std::min(row.min_pos, value);
                row.max_pos = std::max(row.max_pos, value);
            } else {
                ++row.neg;
                row.neg_sum += value;
                row.max_neg = std::max(row.max_neg, value);
                row.min_neg = std::min(row.min_neg, value);
            }
            columns_.add_row(static_cast<wide_ridx>(r));
            negative_.push_back(value < 0.0);
        }
    }

    void end_column() {
        if (!in_column_) return;
        columns_.add_cost(options_.unit_costs ? 1.0 : column_cost_, column_);
        columns_.end_column();
        integer_columns_.push_back(column_integer_);
        in_column_ = false;
    }

    // A right-hand side or range line may name its vector first: an odd
    // number of words.
    template <typename Take>
    void read_values(const char* what, Take take) {
        if (words_.size() < 2)
            in_.fail(fmt::format("a {} line must hold pairs of a row and a value", what));
        for (std::size_t t = words_.size() % 2; t + 1 < words_.size(); t += 2) {
            const std::int64_t r = row_named(words_[t], fmt::format("the {} line", what).c_str());
            const double value = number(in_, words_[t + 1], fmt::format("the {} of row {}", what, words_[t]));
            take(r, value);
        }
    }

    void read_rhs() {
        read_values("right-hand side", [&](std::int64_t r, double value) {
            if (r == objective_row) {
                if (value != 0.0) ++model_.mps.objective_constants;
            } else if (r >= 0) {
                rows_[static_cast<std::size_t>(r)].rhs = value;
            }
        });
    }

    void read_range() {
        read_values("range", [&](std::int64_t r, double value) {
            if (r >= 0) rows_[static_cast<std::size_t>(r)].range = value;
        });
    }

    // Binary bounds are BV, an upper bound of 1 and a lower bound of 0; the
    // value, where there is one, is the last word.
    void read_bound() {
        if (words_.size() < 2) in_.fail("a bound line must hold its type and its column");
        const std::string& type = words_[0];
        const bool valued = type == "UP" || type == "LO" || type == "FX" || type == "UI" ||
                            type == "LI" || type == "SC";
        double value = -1.0;
        if (valued) value = number(in_, words_.back(), fmt::format("the {} bound", type));
        const bool binary = type == "BV" || ((type == "UP" || type == "UI") && value == 1.0) ||
                            ((type == "LO" || type == "LI") && value == 0.0);
        if (!binary) ++model_.mps.bounds;
    }

    void judge(Row& row) const {
        const double lo = row.lower(), hi = row.upper();
        if (lo <= row.neg_sum_below() && row.pos_sum_above() <= hi) {
            row.role = Row::Role::dropped;
        } else if (lo > 0.0) {
            // Every positive column at 0 leaves the activity at most 0.
            row.role = Row::Role::cover_positive;
            const bool lower_exact = row.neg == 0 && row.min_pos >= lo;
            row.exact = lower_exact && row.pos_sum_above() <= hi;
            row.exact_if_irredundant = lower_exact && !row.exact;
        } else if (hi < 0.0) {
            row.role = Row::Role::cover_negative;
            const bool upper_exact = row.pos == 0 && row.max_neg <= hi;
            row.exact = upper_exact && lo <= row.neg_sum_below();
            row.exact_if_irredundant = upper_exact && !row.exact;
        } else if (row.neg == 0 || row.pos == 0) {
            // No column at all satisfies it; only many together can break it.
            row.role = Row::Role::pending_drop;
        } else {
            row.role = Row::Role::left_out;
        }
    }

    // Whether k * a <= limit, exactly (the product's rounding error
    // recovered with a fused multiply-add).
    static bool product_at_most(double k, double a, double limit) {
        const double p = k * a;
        return p < limit || (p == limit && std::fma(k, a, -p) <= 0.0);
    }
    static bool product_at_least(double k, double a, double limit) {
        const double p = k * a;
        return p > limit || (p == limit && std::fma(k, a, -p) >= 0.0);
    }

    // Whether no set of at most `most` columns breaks `row` (whose
    // coefficients all have one sign) through its limits.
    static bool holds_for_few(const Row& row, std::uint64_t most) {
        const double lo = row.lower(), hi = row.upper();
        if (row.neg == 0)
            return product_at_most(static_cast<double>(std::min(row.pos, most)), row.max_pos, hi) &&
                   lo <= 0.0;
        return product_at_least(static_cast<double>(std::min(row.neg, most)), row.min_neg, lo) &&
               hi >= 0.0;
    }

    FileModel build() {
        std::uint64_t covering = 0;
        for (Row& row : rows_) {
            judge(row);
            if (row.role == Row::Role::cover_positive || row.role == Row::Role::cover_negative)
                ++covering;
        }
        // An irredundant cover (kov's covers are: each column covers a row
        // no other does) has at most one column per covering row.
        std::vector<std::int64_t> kept(rows_.size(), -1);
        std::int64_t m = 0;
        auto& mps = model_.mps;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            Row& row = rows_[i];
            if (row.role == Row::Role::pending_drop) {
                row.role = holds_for_few(row, covering) ? Row::Role::dropped : Row::Role::left_out;
            }
            if (row.exact_if_irredundant && holds_for_few_other_side(row, covering)) row.exact = true;
            switch (row.role) {
                case Row::Role::dropped: ++mps.dropped_rows; break;
                case Row::Role::left_out: ++mps.left_out_rows; break;
                default:
                    kept[i] = m++;
                    if (!row.exact) ++(row.type == 'E' ? mps.relaxed_equalities : mps.relaxed_rows);
                    break;
            }
        }
        // The columns' entries in kept rows, of the sign the row covers by.
        auto& rows = columns_.rows();
        auto& starts = columns_.starts();
        std::size_t out = 0, begin = 0;
        for (std::size_t j = 0; j + 1 < starts.size(); ++j) {
            const std::size_t end = starts[j + 1], first = out;
            for (std::size_t p = begin; p < end; ++p) {
                const auto r = static_cast<std::size_t>(rows[p]);
                const Row& row = rows_[r];
                if (kept[r] < 0) continue;
                const bool covers = row.role == Row::Role::cover_positive ? !negative_[p] : negative_[p];
                if (covers) rows[out++] = static_cast<wide_ridx>(kept[r]);
            }
            begin = end;
            starts[j + 1] = out;
            // A continuous column in no row of the instance stays at 0: it
            // changes nothing.
            if (!integer_columns_[j] && out > first) ++mps.continuous_columns;
        }
        rows.resize(out);
        negative_ = {};
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(m));
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (kept[i] >= 0) names.push_back(std::move(row_names_[i]));
        rows_ = {};
        model_.columns = columns_.columns();
        model_.instance = columns_.finish(
            m, [&](std::uint64_t i) { return fmt::format("row {}", names[i]); });
        return std::move(model_);
    }

    // For a covering row whose other limit only many columns together can
    // break: whether no irredundant cover does.
    static bool holds_for_few_other_side(const Row& row, std::uint64_t most) {
        if (row.role == Row::Role::cover_positive)
            return product_at_most(static_cast<double>(std::min(row.pos, most)), row.max_pos,
                                   row.upper());
        return product_at_least(static_cast<double>(std::min(row.neg, most)), row.min_neg,
                                row.lower());
    }

    static constexpr std::int64_t objective_row = -1;
    static constexpr std::int64_t free_row = -2;

    TokenStream& in_;
    const ReadOptions& options_;
    ColumnsBuilder columns_;
    FileModel model_;
    std::vector<std::string> words_;
    std::unordered_map<std::string, std::int64_t> names_;  // row name -> row, objective_row, free_row
    std::string objective_;
    std::vector<Row> rows_;
    std::vector<std::string> row_names_;
    std::vector<bool> negative_;  // per entry read: its coefficient is negative
    std::vector<bool> integer_columns_;  // per column: between integer markers
    bool seen_columns_ = false, sense_follows_ = false;
    bool integer_ = false;        // between integer markers
    bool in_column_ = false, column_integer_ = false;
    std::string column_;
    double column_cost_ = 0.0;
};

}  // namespace

FileModel read_mps(TokenStream& in, const ReadOptions& options) {
    return MpsReader(in, options).read();
}

}  // namespace kov::own
