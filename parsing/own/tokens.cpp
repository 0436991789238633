/*
 * Splits a plain or gzip file into tokens at white space, holding one chunk of bytes and one token
 * of lookahead. Source delivers the bytes, fill() refills the buffer, scan() puts the following
 * token into the lookahead, and next() copies it out and scans again. The lookahead is what lets
 * more_on_line() and skip_line() tell where the current line ends. Scanning therefore runs ahead
 * of the caller: scan_line_ belongs to the bytes, line_ to the token handed out. The first scan
 * waits until one of these three calls needs it.
 */
#include "parsing/own/tokens.hpp"

#include "parsing/own/reader.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#if KOV_HAVE_ZLIB
#include <zlib.h>
#endif

namespace kov {

namespace {

constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

// Counting '\r' as white space makes lines ending in "\r\n" read like those ending in '\n'; only
// '\n' advances the line number.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

}  // namespace

// The bytes of a file, plain or gzip (zlib reads a plain file as it is).
struct TokenStream::Source {
#if KOV_HAVE_ZLIB
    gzFile file = nullptr;
#else
    std::FILE* file = nullptr;
#endif
    std::string name;
    std::string path;

    // zlib's messages start with the path it was given.
    void strip_path(std::string& why) const {
        // The 2 is for the ": " after the path: with path "a.gz", six characters go from "a.gz:
        // some fault". A message shorter than that compares unequal and stays whole.
        if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    }

    Source(const std::string& given, const std::string& shown) : name(shown), path(given) {
#if KOV_HAVE_ZLIB
        file = gzopen(path.c_str(), "rb");
        if (file == nullptr) throw std::runtime_error(fmt::format("cannot open {}", shown));
        // zlib accepts a new buffer size only before the first read.
        gzbuffer(file, static_cast<unsigned>(chunk_bytes));
#else
        file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) throw std::runtime_error(fmt::format("cannot open {}", shown));
        if (is_gzip(path)) {
            // A constructor that throws does not run its class's destructor, so the file is closed
            // by hand here.
            std::fclose(file);
            throw std::runtime_error(fmt::format(
                "{} is gzip-compressed, and this build of kov has no zlib to read it", shown));
        }
#endif
    }
    ~Source() {
#if KOV_HAVE_ZLIB
        gzclose(file);
#else
        std::fclose(file);
#endif
    }

    std::size_t read(char* out, std::size_t size) {
#if KOV_HAVE_ZLIB
        int got = gzread(file, out, static_cast<unsigned>(size));
        if (got < 0) {
            int code = 0;
            std::string why = gzerror(file, &code);
            strip_path(why);
            throw std::runtime_error(fmt::format("cannot read {}: {}", name, why));
        }
        if (got == 0) {
            // A gzip stream cut short ends like a whole one, but for this.
            int code = 0;
            std::string why = gzerror(file, &code);
            strip_path(why);
            if (code == Z_BUF_ERROR)
                throw std::runtime_error(fmt::format(
                    "cannot read {}: the compressed file is cut short ({})", name, why));
            if (code != Z_OK) throw std::runtime_error(fmt::format("cannot read {}: {}", name, why));
        }
        return static_cast<std::size_t>(got);
#else
        return std::fread(out, 1, size, file);
#endif
    }
};

TokenStream::TokenStream(const std::string& path, const std::string& name)
    : name_(name.empty() ? path : name),
      source_(std::make_unique<Source>(path, name.empty() ? path : name)),
      buf_(std::make_unique<char[]>(chunk_bytes)) {}

// Defined here, where Source is complete, because destroying the unique_ptr needs its full type.
TokenStream::~TokenStream() = default;

// Overwrites the whole buffer, so it may be called only once pos_ has reached end_. After a read
// of 0 bytes eof_ stays set and the source is not asked again.
bool TokenStream::fill() {
    if (eof_) return false;
    std::size_t got = source_->read(buf_.get(), chunk_bytes);
    pos_ = 0;
    end_ = got;
    consumed_ += got;
    if (got == 0) eof_ = true;
    return got > 0;
}

// In "3 4\n5" the tokens 3 and 5 are marked as beginning their lines, 4 is not: the '\n' before 5
// raises scan_line_ to 2 and sets token_line_started_, which each token found clears.
void TokenStream::scan() {
    have_ahead_ = false;
    ahead_size_ = 0;
    bool in_token = false, overlong = false;
    for (;;) {
        // A refill in mid-token loses nothing, as the characters so far are already in ahead_; a
        // last token without a line end still counts.
        if (pos_ == end_ && !fill()) break;
        const char c = buf_[pos_];
        if (is_space(c)) {
            // Were a '\n' taken here, scan_line_ would move on before it is copied to ahead_line_
            // below, and the token would get the wrong line.
            if (in_token) break;  // the space is left for the next scan
            ++pos_;
            if (c == '\n') {
                ++scan_line_;
                line_bytes_ = 0;
                token_line_started_ = true;
            } else if (++line_bytes_ > most_line_bytes) {
                throw std::runtime_error(fmt::format(
                    "{}, line {}: the line is longer than {} MiB, which no instance file needs",
                    name_, scan_line_, most_line_bytes >> 20));
            }
            continue;
        }
        ++pos_;
        if (++line_bytes_ > most_line_bytes)
            throw std::runtime_error(fmt::format(
                "{}, line {}: the line is longer than {} MiB, which no instance file needs",
                name_, scan_line_, most_line_bytes >> 20));
        in_token = true;
        if (ahead_size_ == most_token_chars) {
            // Beyond any real number or name: the rest is left unread, for
            // skip_line on a comment line, or for the fault next() names.
            overlong = true;
            // Undoes the two counts made above for this character, the 129th of the token, so that
            // it is not counted twice when read again.
            --pos_;
            --line_bytes_;
            break;
        }
        ahead_[ahead_size_++] = c;
    }
    if (!in_token) return;
    have_ahead_ = true;
    ahead_line_ = scan_line_;
    ahead_began_line_ = token_line_started_;
    token_line_started_ = false;
    // An overlong token is a fault only once it is taken: a comment line
    // that is skipped may hold one.
    overlong_ = overlong;
}

bool TokenStream::next(std::string_view& token) {
    if (!primed_) {
        primed_ = true;
        scan();
    }
    if (!have_ahead_) {
        // At the end of the file fail() then names the line where scanning stopped, not that of
        // the last token.
        line_ = scan_line_;
        return false;
    }
    line_ = ahead_line_;
    began_line_ = ahead_began_line_;
    if (overlong_)
        fail(fmt::format("a word or number of more than {} characters ('{}...'), which no "
                         "instance file holds",
                         most_token_chars, std::string_view(ahead_, 20)));
    // The copy is needed because scan() overwrites ahead_. The view points into token_, so it
    // outlives calls of more_on_line() and skip_line().
    std::memcpy(token_, ahead_, ahead_size_);
    token = std::string_view(token_, ahead_size_);
    scan();
    return true;
}

bool TokenStream::more_on_line() {
    if (!primed_) {
        primed_ = true;
        scan();
    }
    return have_ahead_ && !ahead_began_line_;
}

void TokenStream::skip_line() {
    if (!primed_) {
        primed_ = true;
        scan();
    }
    // A lookahead that began its line is already past the current one, and skipping on would lose
    // part of the next line. Otherwise, after "c" in "c a b\n5", the lookahead is "a"; the loop
    // drops " b\n" and the scan below loads 5.
    if (!have_ahead_ || ahead_began_line_) return;
    // Past the end of this line, byte by byte: its words need not be tokens.
    for (;;) {
        if (pos_ == end_ && !fill()) break;
        const char c = buf_[pos_++];
        if (c == '\n') {
            ++scan_line_;
            line_bytes_ = 0;
            token_line_started_ = true;
            break;
        }
        // Goes on from the count scan() left, so the limit holds for the line as a whole.
        if (++line_bytes_ > most_line_bytes)
            throw std::runtime_error(fmt::format(
                "{}, line {}: the line is longer than {} MiB, which no instance file needs",
                name_, scan_line_, most_line_bytes >> 20));
    }
    scan();
}

// Names the line of the last token taken, so a caller must take a faulty token before reporting
// it.
void TokenStream::fail(const std::string& why) const {
    throw std::runtime_error(fmt::format("{}, line {}: {}", name_, line_, why));
}

void TokenStream::fail_file(const std::string& why) const {
    throw std::runtime_error(fmt::format("{}: {}", name_, why));
}

// False also covers a file that cannot be opened or has fewer than two bytes.
bool is_gzip(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char magic[2] = {0, 0};
    const bool gzip = std::fread(magic, 1, 2, file) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    std::fclose(file);
    return gzip;
}

}  // namespace kov
