/*
 * Reads an instance file, plain or gzip, front to back in one pass and builds a WideInstance from
 * it. ByteSource delivers raw bytes, Tokens cuts them into lines and words inside one buffer, and
 * the reader chosen by format turns those into numbers. RAIL and MPS list columns, so their
 * readers append to the instance directly; SCP and HS list rows, which are collected first and
 * then turned round by columns_from_rows. Each reader calls prepare last, once costs and columns
 * are complete. Lines and tokens are views into the buffer and go stale when the next line is
 * read, so whatever must last is copied or parsed at once.
 */
#include "parsing/wide_reader.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#if KOV_HAVE_ZLIB
#include <zlib.h>
#endif

namespace kov {

namespace {

// 4 MiB, used both as zlib's own buffer size and as the starting size of the line buffer in
// Tokens.
constexpr std::size_t chunk_bytes = std::size_t{4} << 20;

// A number with its thousands separated by commas, as messages show counts.
std::string counted(std::uint64_t x) {
    std::string digits = std::to_string(x), out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A comma goes in where the digits still to come are a multiple of three: in 41203 that is
        // at k = 2, giving 41,203. The test k > 0 keeps 123456 from starting with one.
        if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

// The bytes of a file, plain or gzip, in chunks.
class ByteSource {
public:
    explicit ByteSource(const std::string& path) : path_(path) {
#if KOV_HAVE_ZLIB
        // gzopen also reads files that are not compressed, passing their bytes through unchanged,
        // so this branch need not ask which kind it has.
        file_ = gzopen(path.c_str(), "rb");
        if (file_ == nullptr) throw std::runtime_error(fmt::format("cannot open {}", path));
        // zlib takes a new buffer size only before the first read, so this must directly follow
        // the opening.
        gzbuffer(file_, static_cast<unsigned>(chunk_bytes));
#else
        plain_ = std::fopen(path.c_str(), "rb");
        if (plain_ == nullptr) throw std::runtime_error(fmt::format("cannot open {}", path));
        if (is_gzip(path))
            throw std::runtime_error(fmt::format(
                "{} is gzip-compressed, and this build of kov has no zlib to read it", path));
#endif
    }
    ~ByteSource() {
#if KOV_HAVE_ZLIB
        gzclose(file_);
#else
        std::fclose(plain_);
#endif
    }
    // The object owns the open handle; a copy would close it a second time.
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Reads up to `size` bytes into `out`; 0 at the end.
    std::size_t read(char* out, std::size_t size) {
#if KOV_HAVE_ZLIB
        int got = gzread(file_, out, static_cast<unsigned>(size));
        // gzread reports an error as a negative count, which must be caught before the cast to an
        // unsigned size.
        if (got < 0) {
            int code = 0;
            const char* why = gzerror(file_, &code);
            throw std::runtime_error(fmt::format("cannot read {}: {}", path_, why));
        }
        return static_cast<std::size_t>(got);
#else
        return std::fread(out, 1, size, plain_);
#endif
    }

private:
    std::string path_;
#if KOV_HAVE_ZLIB
    gzFile file_ = nullptr;
#else
    std::FILE* plain_ = nullptr;
#endif
};

// Lines of a file and the tokens in them, with line numbers for messages.
class Tokens {
public:
    // Nothing is read yet: pos_ and end_ are both 0, so the first next_line finds no newline and
    // refills.
    explicit Tokens(const std::string& path) : path_(path), source_(path), buf_(chunk_bytes) {}

    // The next line (without its end); false at the end of the file.
    bool next_line(std::string_view& line) {
        for (;;) {
            // Taken afresh in every round, because refill moves the unread bytes and may
            // reallocate the buffer.
            const char* start = buf_.data() + pos_;
            const void* nl = std::memchr(start, '\n', end_ - pos_);
            if (nl != nullptr) {
                auto len = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
                // The view excludes the newline but keeps a '\r' before it, which the word
                // splitting treats as space. It holds only until the next call.
                line = std::string_view(start, len);
                pos_ += len + 1;
                ++line_no_;
                return true;
            }
            // With no bytes left to fetch, what remains is a last line without a newline. "a\nb"
            // gives "a", then "b", then false; "a\n" gives "a", then false, with no empty line at
            // the end.
            if (done_) {
                if (pos_ == end_) return false;
                line = std::string_view(start, end_ - pos_);
                pos_ = end_;
                ++line_no_;
                return true;
            }
            refill();
        }
    }

    // The next token; false at the end of the file.
    bool next(std::string_view& token) {
        // Tokens run on across line ends and blank lines, so a list may be wrapped anywhere. The
        // position is kept in line_ and at_, which a direct call of next_line does not update; a
        // reader should therefore use either tokens or lines throughout, as the four below do.
        for (;;) {
            while (at_ < line_.size() && is_space(line_[at_])) ++at_;
            if (at_ < line_.size()) {
                std::size_t from = at_;
                while (at_ < line_.size() && !is_space(line_[at_])) ++at_;
                token = line_.substr(from, at_ - from);
                return true;
            }
            if (!next_line(line_)) return false;
            at_ = 0;
        }
    }

    // The rest of the current line goes unread.
    void skip_line() { at_ = line_.size(); }

    // Parses in 64 bits and checks the range before narrowing, so `low` and `high` must fit Int.
    // from_chars stops at the first character it cannot use, hence the test of `end`: "12x" and
    // "3.5" are refused rather than read as 12 and 3. A number too big for 64 bits is reported as
    // not being a whole number.
    template <typename Int>
    Int whole(const char* what, std::int64_t low, std::int64_t high) {
        std::string_view token = need(what);
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec != std::errc() || end != token.data() + token.size())
            fail(fmt::format("{} must be a whole number, not '{}'", what, token));
        if (value < low || value > high)
            fail(fmt::format("{} must lie in {} to {}, not {}", what, low, high, value));
        return static_cast<Int>(value);
    }

    // Parsed as a double and then rounded to the float the instance stores; as in whole, the
    // entire token must be used up.
    float cost(const char* what) {
        std::string_view token = need(what);
        double value = 0.0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec != std::errc() || end != token.data() + token.size())
            fail(fmt::format("{} must be a number, not '{}'", what, token));
        return static_cast<float>(value);
    }

    // The line named is the last one handed out, so a fault must be raised before the reader moves
    // on.
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error(fmt::format("{}, line {}: {}", path_, line_no_, why));
    }
    // Where a count that the file fell short of stood.
    [[noreturn]] void ended(std::uint64_t got, std::uint64_t wanted, const char* what) const {
        throw std::runtime_error(fmt::format("{}: the file ends after {} of {} {}", path_,
                                             counted(got), counted(wanted), what));
    }
    // Notes how many items are complete, for need to report if the file runs out. Called before
    // item j is read, it counts the finished ones: an end within the third of 5 costs reads "after
    // 2 of 5 costs". Only the pointer `what` is kept, so it must outlive the reading, as a string
    // literal does.
    void set_shortfall(std::uint64_t got, std::uint64_t wanted, const char* what) {
        got_ = got;
        wanted_ = wanted;
        what_ = what;
    }
    std::uint64_t line_number() const { return line_no_; }
    const std::string& path() const { return path_; }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

    std::string_view need(const char* what) {
        std::string_view token;
        if (!next(token)) {
            // A wanted_ of 0 means that no count is under way, as while the header is read; the
            // message then names the missing item instead.
            if (wanted_ > 0) ended(got_, wanted_, what_);
            throw std::runtime_error(fmt::format("{}: the file ends before {}", path_, what));
        }
        return token;
    }

    void refill() {
        // The part line left goes to the front; a line longer than the
        // buffer makes it grow.
        std::size_t keep = end_ - pos_;
        // Old and new place may overlap, which memmove allows and memcpy does not.
        std::memmove(buf_.data(), buf_.data() + pos_, keep);
        pos_ = 0;
        end_ = keep;
        // Grows only when the unfinished line fills the whole buffer. The read below thus always
        // has room to ask for, and a result of 0 can only mean the end; with no room it would end
        // the file too early.
        if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
        std::size_t got = source_.read(buf_.data() + end_, buf_.size() - end_);
        if (got == 0) done_ = true;
        end_ += got;
    }

    std::string path_;
    ByteSource source_;
    std::vector<char> buf_;
    // The unread bytes are buf_[pos_, end_), with pos_ <= end_ <= buf_.size().
    std::size_t pos_ = 0, end_ = 0;
    bool done_ = false;
    std::uint64_t line_no_ = 0;
    std::string_view line_;
    std::size_t at_ = 0;
    std::uint64_t got_ = 0, wanted_ = 0;
    const char* what_ = "";
};

constexpr std::int64_t most_rows = 2147483647;
constexpr std::int64_t most_columns = 2147483647;

// Columns from row lists: row i lists columns row_cols[row_begs[i]..).
void columns_from_rows(WideInstance& inst, const std::vector<std::uint64_t>& row_begs,
                       const std::vector<cidx>& row_cols, std::size_t n) {
    // A counting sort. With n = 3 and the rows {0, 2} and {0, 1}, count becomes 0 2 1 1 and begs,
    // its running sum, 0 2 3 4. Filling then gives idxs 0 1 1 0: column 0 has rows 0 and 1, column
    // 1 row 1, column 2 row 0. Every entry of row_cols must lie in 0 to n - 1.
    std::vector<std::uint64_t> count(n + 1, 0);
    for (cidx j : row_cols) ++count[static_cast<std::size_t>(j) + 1];
    inst.cols.begs.assign(n + 1, 0);
    for (std::size_t j = 0; j < n; ++j) inst.cols.begs[j + 1] = inst.cols.begs[j] + count[j + 1];
    inst.cols.idxs.resize(row_cols.size());
    // The next free slot of each column; a copy, since begs itself must stay as it is.
    std::vector<std::uint64_t> next(inst.cols.begs.begin(), inst.cols.begs.end() - 1);
    // Going through the rows in order leaves each column's rows ascending. A column listed twice
    // in a row gets that row twice.
    for (std::size_t i = 0; i + 1 < row_begs.size(); ++i)
        for (std::uint64_t k = row_begs[i]; k < row_begs[i + 1]; ++k)
            inst.cols.idxs[next[static_cast<std::size_t>(row_cols[k])]++] = static_cast<wide_ridx>(i);
}

WideInstance read_scp(Tokens& in, bool unit_costs) {
    WideInstance inst;
    const auto m = in.whole<std::int64_t>("the number of rows", 0, most_rows);
    const auto n = in.whole<std::int64_t>("the number of columns", 0, most_columns);
    inst.costs.reserve(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) {
        in.set_shortfall(static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(n), "costs");
        float c = in.cost("a column cost");
        // The cost is parsed even when unit costs replace it, since its token has to be consumed
        // to reach the next one.
        inst.costs.push_back(unit_costs ? 1.0f : c);
    }
    std::vector<std::uint64_t> row_begs{0};
    row_begs.reserve(static_cast<std::size_t>(m) + 1);
    std::vector<cidx> row_cols;
    for (std::int64_t i = 0; i < m; ++i) {
        in.set_shortfall(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(m), "rows");
        auto k = in.whole<std::int64_t>("a row's column count", 0, n);
        // Numbers count from 1 in the file and from 0 in the instance; the range check comes
        // before the subtraction, so 0 is refused and never becomes -1.
        for (std::int64_t t = 0; t < k; ++t)
            row_cols.push_back(in.whole<cidx>("a column number", 1, n) - 1);
        row_begs.push_back(row_cols.size());
    }
    columns_from_rows(inst, row_begs, row_cols, static_cast<std::size_t>(n));
    row_begs = {};
    row_cols = {};
    // The row count is handed over because column lists alone cannot show a row that no column
    // covers.
    inst.prepare(m);
    return inst;
}

// The file is already ordered by column, so nothing needs turning round. A column "5 2 1 3" costs
// 5 and has 2 rows, stored as 0 and 2. Only the end of each column is pushed to begs, which relies
// on a new instance holding the leading 0.
WideInstance read_rail(Tokens& in, bool unit_costs) {
    WideInstance inst;
    const auto m = in.whole<std::int64_t>("the number of rows", 0, most_rows);
    const auto n = in.whole<std::int64_t>("the number of columns", 0, most_columns);
    inst.costs.reserve(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < n; ++j) {
        in.set_shortfall(static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(n), "columns");
        float c = in.cost("a column cost");
        inst.costs.push_back(unit_costs ? 1.0f : c);
        auto k = in.whole<std::int64_t>("a column's row count", 0, m);
        for (std::int64_t t = 0; t < k; ++t)
            inst.cols.idxs.push_back(in.whole<wide_ridx>("a row number", 1, m) - 1);
        inst.cols.begs.push_back(inst.cols.idxs.size());
    }
    inst.prepare(m);
    return inst;
}

// Works by lines rather than tokens, because here the line end is what closes a set.
WideInstance read_hs(Tokens& in) {
    std::string_view line;
    std::int64_t n = -1, m = -1;
    auto words = [](std::string_view text) {
        std::vector<std::string_view> out;
        std::size_t at = 0;
        while (at < text.size()) {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
            std::size_t from = at;
            while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r') ++at;
            if (at > from) out.push_back(text.substr(from, at - from));
        }
        return out;
    };
    // The same checks as Tokens::whole, for a word already cut from its line.
    auto number = [&](std::string_view token, const char* what, std::int64_t low,
                      std::int64_t high) {
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec != std::errc() || end != token.data() + token.size())
            in.fail(fmt::format("{} must be a whole number, not '{}'", what, token));
        if (value < low || value > high)
            in.fail(fmt::format("{} must lie in {} to {}, not {}", what, low, high, value));
        return value;
    };
    while (in.next_line(line)) {
        auto w = words(line);
        // Blank lines are skipped here and among the sets below, so a blank line does not count as
        // an empty set.
        if (w.empty() || w[0] == "c") continue;
        if (w.size() != 4 || w[0] != "p" || w[1] != "hs")
            in.fail("the first line that is not a comment must be 'p hs <elements> <sets>'");
        // Elements become columns and sets become rows, so the header gives n before m, the
        // reverse of SCP and RAIL.
        n = number(w[2], "the number of elements", 0, most_columns);
        m = number(w[3], "the number of sets", 0, most_rows);
        break;
    }
    // n is still -1 only if no header was met; 0 is a valid count.
    if (n < 0) in.fail("the file has no line 'p hs <elements> <sets>'");
    std::vector<std::uint64_t> row_begs{0};
    row_begs.reserve(static_cast<std::size_t>(m) + 1);
    std::vector<cidx> row_cols;
    std::int64_t sets = 0;
    while (in.next_line(line)) {
        auto w = words(line);
        if (w.empty() || w[0] == "c") continue;
        // Checked before the line is stored, so row_begs never exceeds m + 1 entries.
        if (sets == m) in.fail(fmt::format("more sets than the {} the header says", m));
        for (auto token : w)
            row_cols.push_back(static_cast<cidx>(number(token, "an element", 1, n) - 1));
        row_begs.push_back(row_cols.size());
        ++sets;
    }
    if (sets < m) in.ended(static_cast<std::uint64_t>(sets), static_cast<std::uint64_t>(m), "sets");
    WideInstance inst;
    columns_from_rows(inst, row_begs, row_cols, static_cast<std::size_t>(n));
    row_begs = {};
    row_cols = {};
    inst.costs.assign(static_cast<std::size_t>(n), 1.0f);
    inst.prepare(m);
    return inst;
}


// The white-space separated words of `text`, into `out` (cleared first).
void split_words(std::string_view text, std::vector<std::string_view>& out) {
    // Clearing keeps the capacity, so a caller that passes the same vector for every line rarely
    // allocates.
    out.clear();
    std::size_t at = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (at < text.size()) {
        while (at < text.size() && space(text[at])) ++at;
        std::size_t from = at;
        while (at < text.size() && !space(text[at])) ++at;
        // Trailing space leaves `from` at the end of the text, and no empty word is added.
        if (at > from) out.push_back(text.substr(from, at - from));
    }
}

// The set covering part of an MPS file: every constraint row (G, E or L) is a
// row to cover, and a column covers the rows it is listed in, at its
// coefficient in the first N row (0 when it has none there). Right-hand
// sides, ranges and bounds are not read.
WideInstance read_mps(Tokens& in, bool unit_costs) {
    // Comment lines do not count towards this limit, blank ones do. A file of another kind is thus
    // refused early instead of being searched to its end. The message below spells out the same
    // number.
    constexpr int most_lines_before_rows = 11;
    std::string_view line;
    std::vector<std::string_view> w;
    // A section header starts in the first column of the line, while data lines are indented; this
    // alone tells them apart.
    auto section = [](std::string_view text) {
        return !text.empty() && text.front() != ' ' && text.front() != '\t' && text.front() != '*';
    };
    bool found_rows = false;
    for (int seen = 0; seen < most_lines_before_rows && in.next_line(line);) {
        if (!line.empty() && line.front() == '*') continue;
        ++seen;
        split_words(line, w);
        if (w.size() == 1 && w[0] == "ROWS") {
            found_rows = true;
            break;
        }
    }
    if (!found_rows) in.fail("no ROWS line among the first 11 lines: not an MPS file");
    std::unordered_map<std::string, wide_ridx> rows;
    std::string objective;
    std::int64_t m = 0;
    bool found_columns = false;
    while (in.next_line(line)) {
        if (!line.empty() && line.front() == '*') continue;
        split_words(line, w);
        if (w.empty()) continue;
        if (section(line)) {
            if (w[0] != "COLUMNS") in.fail(fmt::format("'{}' where COLUMNS should follow ROWS", w[0]));
            found_columns = true;
            break;
        }
        const bool is_objective = w[0] == "N";
        if (!is_objective && w[0] != "G" && w[0] != "E" && w[0] != "L") continue;
        if (w.size() < 2) in.fail("a row without a name");
        if (is_objective) {
            // Only the first N row gives the costs; later ones do not replace it.
            if (objective.empty()) objective.assign(w[1]);
            continue;
        }
        if (m == most_rows) in.fail(fmt::format("more than {} rows", most_rows));
        // Rows are numbered in the order declared. The name is copied into the key, as the view
        // into the line does not last.
        rows[std::string(w[1])] = static_cast<wide_ridx>(m++);
    }
    if (!found_columns) throw std::runtime_error(fmt::format("{}: the file ends before its COLUMNS line", in.path()));
    WideInstance inst;
    std::string column, key;
    while (in.next_line(line)) {
        if (!line.empty() && line.front() == '*') continue;
        // The section after COLUMNS ends the reading, which is why right-hand sides and bounds are
        // never reached.
        if (section(line)) break;
        split_words(line, w);
        // Data lines have a number as third word; a marker line has a quoted word there. The cast
        // is needed because isdigit is undefined for negative char values.
        if (w.size() < 3 || !(std::isdigit(static_cast<unsigned char>(w[2].front())) ||
                              w[2].front() == '-' || w[2].front() == '+' || w[2].front() == '.'))
            continue;   // a marker or a blank line
        // A change of name starts a new column, so the entries of one column must stand on
        // adjacent lines.
        if (w[0] != column) {
            column.assign(w[0]);
            // Closes the previous column; the first has none before it, and the last is closed
            // after the loop.
            if (!inst.costs.empty()) inst.cols.begs.push_back(inst.cols.idxs.size());
            inst.costs.push_back(0.0f);
        }
        // Pairs of row name and value follow the column name. In "x cost 3 r1 1 r2" they start at
        // t = 1, 3 and 5, and r2 fails because no word follows it.
        for (std::size_t t = 1; t < w.size(); t += 2) {
            if (t + 1 == w.size()) in.fail(fmt::format("no value for row {}", w[t]));
            // Without an N row `objective` stays empty and matches no word, so every cost remains
            // 0.
            if (w[t] == objective) {
                double value = 0.0;
                auto [end, ec] = std::from_chars(w[t + 1].data(), w[t + 1].data() + w[t + 1].size(), value);
                if (ec != std::errc() || end != w[t + 1].data() + w[t + 1].size())
                    in.fail(fmt::format("the cost must be a number, not '{}'", w[t + 1]));
                inst.costs.back() = static_cast<float>(value);
                continue;
            }
            key.assign(w[t]);
            auto row = rows.find(key);
            if (row == rows.end()) in.fail(fmt::format("the undeclared row {}", w[t]));
            // Being listed is what counts: the value beside a constraint row is not parsed.
            inst.cols.idxs.push_back(row->second);
        }
    }
    if (!inst.costs.empty()) inst.cols.begs.push_back(inst.cols.idxs.size());
    // Done last, so the objective's entries are still checked with unit costs.
    if (unit_costs) inst.costs.assign(inst.costs.size(), 1.0f);
    rows = {};
    inst.prepare(m);
    return inst;
}

}  // namespace

const char* wide_format_name(WideFormat format) {
    switch (format) {
        case WideFormat::scp: return "SCP";
        case WideFormat::rail: return "RAIL";
        case WideFormat::hs: return "HS";
        case WideFormat::mps: return "MPS";
    }
    // Reached only by a value outside the enumeration, for instance from a cast.
    return "unknown";
}

// Compares with the names above exactly, so "SCP" is found and "scp" is not. A new format has to
// be added to this list as well as to the switch.
std::optional<WideFormat> wide_format_named(std::string_view name) {
    for (auto f : {WideFormat::scp, WideFormat::rail, WideFormat::hs, WideFormat::mps})
        if (name == wide_format_name(f)) return f;
    return std::nullopt;
}

// The format is taken as given, not detected from the content. HS gets no unit_costs because its
// costs are 1 anyway.
WideInstance read_wide_instance(const std::string& path, WideFormat format, bool unit_costs) {
    Tokens in(path);
    switch (format) {
        case WideFormat::scp: return read_scp(in, unit_costs);
        case WideFormat::rail: return read_rail(in, unit_costs);
        case WideFormat::hs: return read_hs(in);
        case WideFormat::mps: return read_mps(in, unit_costs);
    }
    throw std::invalid_argument("unknown format");
}

// A file that cannot be opened, or has fewer than two bytes, gives false, so false does not show
// that the file is readable. The pointer closes the file on every return.
bool is_gzip(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return false;
    unsigned char magic[2] = {0, 0};
    return std::fread(magic, 1, 2, file.get()) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

}  // namespace kov
