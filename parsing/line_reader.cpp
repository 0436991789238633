/*
 * Splits a file into lines through one sliding buffer and turns their text into numbers. next_line
 * returns trimmed views into the buffer and calls refill while the line is incomplete; the next
 * call may move or free those bytes, so a view must be used up first. parse_num takes one number
 * off the front of a view, trying parse_plain and falling back on parse_strto, which needs the NUL
 * that next_line writes to stop at the line's end.
 */
#include "parsing/line_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <type_traits>

namespace kov {

namespace {

constexpr std::size_t min_block = std::size_t{4} << 10;
constexpr std::size_t max_block = std::size_t{1} << 20;

// A size of 0 may mean unknown and gets 64 KiB; 100 bytes get 4096, 10000 get 10001, and large
// files 1 MiB. The extra byte leaves room for the read that finds the end of the file, so the
// buffer need not grow for it.
std::size_t initial_capacity(std::uint64_t file_size) {
    if (file_size == 0) return max_block / 16;
    if (file_size + 1 < min_block) return min_block;
    return file_size + 1 < max_block ? static_cast<std::size_t>(file_size + 1) : max_block;
}

[[noreturn]] void throw_cannot_open(const std::string& path) {
    throw std::invalid_argument(fmt::format("Cannot open file {}", path));
}

template <typename T>
constexpr const char* type_code() {
    if constexpr (std::is_same_v<T, ridx>) return "s";
    else if constexpr (std::is_same_v<T, cidx>) return "i";
    else return "f";
}

// `first` lies in a NUL-terminated line: the message quotes the rest of it.
template <typename T>
[[noreturn]] void throw_out_of_range(const char* first) {
    throw std::out_of_range(
        fmt::format("Out of range parsing {} (as {})", std::string_view(first), type_code<T>()));
}

template <typename T>
[[noreturn]] void throw_invalid(const char* first) {
    throw std::invalid_argument(fmt::format("Invalid argument parsing {} (as {})",
                                            std::string_view(first), type_code<T>()));
}

template <typename T>
T checked_int(long long v, const char* first) {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        throw_out_of_range<T>(first);
    return static_cast<T>(v);
}

// Powers of ten up to 10^19, all exact in the 64-bit significand of long double.
constexpr long double pow10_table[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                       1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                       1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};

}  // namespace

FileLineReader::FileLineReader(const std::string& path) : path_(path) {
    // c_str() would stop at an embedded NUL and open another, shorter path.
    if (path.find('\0') != std::string::npos) throw_cannot_open(path);
    do fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw_cannot_open(path);
    struct stat st {};
    // A directory can be opened for reading, so it is refused here. The descriptor is closed by
    // hand because the destructor does not run when the constructor throws.
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd_);
        throw_cannot_open(path);
    }
    if (S_ISREG(st.st_mode)) file_size_ = static_cast<std::uint64_t>(st.st_size);
    capacity_ = initial_capacity(file_size_);
    // The byte past capacity_ takes the NUL of a last line that fills the buffer and has no line
    // feed.
    buf_ = std::make_unique_for_overwrite<char[]>(capacity_ + 1);
}

FileLineReader::~FileLineReader() { ::close(fd_); }

void FileLineReader::refill() {
    std::size_t rest = len_ - pos_;
    // Only an unfinished line filling the whole buffer makes it grow; otherwise moving the unread
    // tail to the front frees room.
    if (rest == capacity_) {
        auto grown = std::make_unique_for_overwrite<char[]>(2 * capacity_ + 1);
        std::memcpy(grown.get(), buf_.get() + pos_, rest);
        buf_ = std::move(grown);
        capacity_ *= 2;
    } else if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, rest);
    }
    pos_ = 0;
    len_ = rest;
    for (;;) {
        // At least one byte is free here, as a read of 0 bytes would return 0 and pass for the end
        // of the file.
        ssize_t got = ::read(fd_, buf_.get() + len_, capacity_ - len_);
        if (got > 0) {
            len_ += static_cast<std::size_t>(got);
            return;
        }
        if (got == 0) {
            eof_ = true;
            return;
        }
        if (errno != EINTR)
            throw std::invalid_argument(fmt::format(
                "Cannot read file {}: {}", path_, std::generic_category().message(errno)));
    }
}

std::string_view FileLineReader::next_line() {
    std::size_t searched = 0;  // bytes after pos_ known to hold no line feed
    for (;;) {
        char* first = buf_.get() + pos_;
        char* end = buf_.get() + len_;
        char* nl = static_cast<char*>(std::memchr(first + searched, '\n', len_ - pos_ - searched));
        if (nl == nullptr && eof_) {
            // The end of the file looks like a blank line to the caller, but does not advance
            // line_number_.
            if (first == end) return {};
            nl = end;
        }
        if (nl != nullptr) {
            *nl = '\0';
            // Steps over the line feed; a last line without one has nothing to step over, and pos_
            // stays within len_.
            pos_ = static_cast<std::size_t>(nl - buf_.get()) + (nl == end ? 0 : 1);
            ++line_number_;
            while (first < nl && is_space(*first)) ++first;
            while (nl > first && is_space(nl[-1])) --nl;
            return {first, static_cast<std::size_t>(nl - first)};
        }
        // Counted from pos_, so it still holds after refill moves the tail to the front, and a
        // long line is not searched again from its start.
        searched = len_ - pos_;
        refill();
    }
}

Header read_header(FileLineReader& reader) {
    auto line = reader.next_line();
    Header h{parse_num<ridx>(line), 0};
    h.ncols = parse_num<cidx>(line);
    if (!line.empty())
        throw std::invalid_argument("Invalid file format: too many values in the first line.");
    return h;
}

namespace detail {

// Handles the common spellings without the C library. It returns false with the view untouched for
// those it leaves to parse_strto, which then starts from the same place; an integer too large for
// T throws at once.
template <typename T>
bool parse_plain(std::string_view& view, T& value) {
    const char* p = view.data();
    const char* end = p + view.size();
    while (p < end && is_space(*p)) ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* digits = p;
    if constexpr (std::is_integral_v<T>) {
        long long acc = 0;
        while (p < end && is_digit(*p) && p - digits < 18) acc = acc * 10 + (*p++ - '0');
        // Eighteen digits always fit a long long. A longer run goes to strtoll, which copes with
        // leading zeros and clamps what is too large, so that checked_int still refuses it.
        if (p == digits || (p < end && is_digit(*p))) return false;
        value = checked_int<T>(negative ? -acc : acc, view.data());
    } else {
        // Every integer below 10^19 and every power of ten up to 10^19 is
        // exact in long double, so one division rounds correctly there, as
        // strtold does; the float then comes from that long double, as it
        // does from strtold's.
        unsigned long long acc = 0;
        int ndigits = 0;
        int scale = 0;
        while (p < end && is_digit(*p) && ndigits < 19) {
            acc = acc * 10 + static_cast<unsigned>(*p++ - '0');
            ++ndigits;
        }
        if (p < end && *p == '.') {
            ++p;
            while (p < end && is_digit(*p) && ndigits < 19) {
                acc = acc * 10 + static_cast<unsigned>(*p++ - '0');
                ++ndigits;
                ++scale;
            }
        }
        if (ndigits == 0) return false;
        // A twentieth digit, an exponent or a hexadecimal prefix is left to strtold; stopping here
        // would cut "1e5" down to 1.
        if (p < end && (is_digit(*p) || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X'))
            return false;
        long double v = static_cast<long double>(acc);
        // Each decimal also counts in ndigits, so scale is at most 19 and stays inside the table.
        // "12.5" gives acc 125 and scale 1, hence 125 / 10.
        if (scale > 0) v /= pow10_table[scale];
        value = static_cast<float>(negative ? -v : v);
    }
    view.remove_prefix(static_cast<std::size_t>(p - view.data()));
    return true;
}

// The C functions do not see the view's length, so a space or NUL must follow it in memory.
template <typename T>
T parse_strto(std::string_view& view) {
    const char* first = view.data();
    char* next = nullptr;
    T value;
    if constexpr (std::is_integral_v<T>) {
        value = checked_int<T>(std::strtoll(first, &next, 10), first);
    } else {
        // The range is judged before narrowing: "1e39" is refused, while "1e-50" becomes 0.
        long double v = std::strtold(first, &next);
        constexpr long double max = std::numeric_limits<float>::max();
        // Written to be false for NaN as well as for the infinities.
        if (!(v >= -max && v <= max)) throw_out_of_range<T>(first);
        value = static_cast<float>(v);
    }
    // When nothing converts, the result is 0 and passes the range test, so text such as "abc" is
    // caught only here.
    if (next == first) throw_invalid<T>(first);
    view.remove_prefix(static_cast<std::size_t>(next - first));
    return value;
}

template bool parse_plain<ridx>(std::string_view&, ridx&);
template bool parse_plain<cidx>(std::string_view&, cidx&);
template bool parse_plain<float>(std::string_view&, float&);
template ridx parse_strto<ridx>(std::string_view&);
template cidx parse_strto<cidx>(std::string_view&);
template float parse_strto<float>(std::string_view&);

}  // namespace detail

template <typename T>
T parse_num(std::string_view& view) {
    // An empty view can hold a null pointer, as at the end of the file, which strtoll and strtold
    // must not be given.
    if (view.empty())
        throw std::invalid_argument(fmt::format("Invalid argument parsing {}", type_code<T>()));
    T value;
    if (detail::parse_plain(view, value)) return value;
    return detail::parse_strto<T>(view);
}

// The template is defined here, so callers elsewhere link against these instantiations; another
// type needs its own line.
template ridx parse_num<ridx>(std::string_view&);
template cidx parse_num<cidx>(std::string_view&);
template float parse_num<float>(std::string_view&);

// The tokens point into `line` and last only as long as its bytes do.
void split_tokens(std::string_view line, std::vector<std::string_view>& tokens) {
    tokens.clear();
    const char* p = line.data();
    const char* end = p + line.size();
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (p == end) return;
        const char* first = p;
        while (p < end && !is_space(*p)) ++p;
        tokens.emplace_back(first, static_cast<std::size_t>(p - first));
    }
}

}  // namespace kov
