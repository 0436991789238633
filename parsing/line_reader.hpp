// Text input shared by the instance readers: a buffered line source over one
// file, the two sizes of a first line, and number-by-number parsing of a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.hpp"

namespace kov {

// The white space of the C locale: space, \t, \n, \v, \f and \r.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Hands out the lines of one file, trimmed of white space. Reads the file in
// large blocks, so no line costs an allocation; a line is NUL-terminated in
// place, which lets the number conversions and the error messages stop at
// its end.
class FileLineReader {
public:
    // Opens `path` for reading; std::invalid_argument "Cannot open file {}"
    // when it cannot be opened or is a directory.
    explicit FileLineReader(const std::string& path);
    ~FileLineReader();
    FileLineReader(const FileLineReader&) = delete;
    FileLineReader& operator=(const FileLineReader&) = delete;

    // The next line without its line feed, trimmed at both ends; empty for a
    // blank line and, every time, once the file is used up. The view, and the
    // raw line around it up to its terminating NUL, stay valid until the next
    // call.
    std::string_view next_line();

    // True when nothing is left to read: every later next_line is empty. May
    // still be false while only the end of the file remains unseen.
    bool at_end() const { return eof_ && pos_ == len_; }

    // Number of the line handed out last, counted from 1.
    std::uint64_t line_number() const { return line_number_; }

    // Size of the file in bytes, or 0 when it is not a regular file. The
    // readers bound their reservations by it, so that a header announcing
    // millions of columns costs nothing until the lines are really there.
    std::uint64_t file_size() const { return file_size_; }

    // How many of `count` items the file can hold when each takes at least
    // `min_bytes` bytes: what a reader may reserve for them.
    std::size_t capacity_for(std::int64_t count, std::uint64_t min_bytes) const {
        if (count <= 0) return 0;
        std::uint64_t fits = file_size_ / min_bytes + 1;
        return static_cast<std::size_t>(static_cast<std::uint64_t>(count) < fits ? count : fits);
    }

private:
    // Moves the unread bytes to the front, growing the buffer when a single
    // line fills it, and reads more; sets eof_ when the file is used up.
    void refill();

    std::string path_;
    int fd_ = -1;
    std::uint64_t file_size_ = 0;
    std::unique_ptr<char[]> buf_;  // capacity_ + 1 bytes: room for a final NUL
    std::size_t capacity_ = 0;
    std::size_t pos_ = 0;  // unread bytes are buf_[pos_, len_)
    std::size_t len_ = 0;
    bool eof_ = false;
    std::uint64_t line_number_ = 0;
};

// Sizes of the first line of the SCP, RAIL and CVRP formats.
struct Header {
    ridx nrows;
    cidx ncols;
};

// Reads the next line as exactly two numbers: rows (16-bit), columns (32-bit).
// Neither is checked for sign or size.
Header read_header(FileLineReader& reader);

// Consumes one number of type ridx, cidx or float from the front of `view`
// and returns it. `view` must be part of a line delivered by next_line (the
// conversion stops at that line's end, and error messages quote the rest of
// it). Throws std::invalid_argument for an empty view or text that is not a
// number, std::out_of_range for a value that does not fit.
template <typename T>
T parse_num(std::string_view& view);

// The maximal runs of non-white-space characters of `line`, in order, into
// `tokens` (cleared first, so its capacity serves the next line).
void split_tokens(std::string_view line, std::vector<std::string_view>& tokens);

namespace detail {

// The two conversions behind parse_num, visible for the tests that hold them
// to each other. parse_plain handles plain decimal text (an optional sign,
// at most 18 digits for integers, at most 19 digits with an optional point
// for floats) with the same results and messages as parse_strto, and returns
// false, consuming nothing, for anything else. parse_strto converts with
// strtoll or strtold, as the formats define their numbers.
template <typename T>
bool parse_plain(std::string_view& view, T& value);
template <typename T>
T parse_strto(std::string_view& view);

}  // namespace detail

}  // namespace kov
