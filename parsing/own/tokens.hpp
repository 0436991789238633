// The tokens of an instance file for kov's own readers, plain or
// gzip-compressed, read as they are decompressed: each token with the line it
// stands on and whether it begins that line. Memory stays a few megabytes
// whatever the file holds: a token longer than any number or name of a real
// instance, or a line longer than any real line, is a fault at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kov {

class TokenStream {
public:
    // The longest token and line taken.
    static constexpr std::size_t most_token_chars = 128;
    static constexpr std::uint64_t most_line_bytes = std::uint64_t{64} << 20;

    // Reads the file at `path`; messages name it `name` (the path when
    // empty). std::runtime_error when it cannot be opened.
    TokenStream(const std::string& path, const std::string& name);
    ~TokenStream();
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    // The next token, valid until the next call; false at the end of the file.
    bool next(std::string_view& token);
    // Whether a next token exists and stands on the line of the last one.
    bool more_on_line();
    // Whether the last token began its line.
    bool began_line() const { return began_line_; }
    // The line (from 1) of the last token, or of the end of the file after
    // the last token.
    std::uint64_t line() const { return line_; }
    // Skips the rest of the line of the last token.
    void skip_line();
    // Bytes read from the file so far (decompressed).
    std::uint64_t bytes_read() const { return consumed_; }

    // "<name>, line <line>: <why>" as std::runtime_error.
    [[noreturn]] void fail(const std::string& why) const;
    // "<name>: <why>" as std::runtime_error.
    [[noreturn]] void fail_file(const std::string& why) const;
    const std::string& name() const { return name_; }

private:
    struct Source;
    // Scans the following token into the lookahead.
    void scan();
    bool fill();

    std::string name_;
    std::unique_ptr<Source> source_;
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    std::uint64_t consumed_ = 0;
    std::uint64_t scan_line_ = 1;   // line of the scanning position
    std::uint64_t line_bytes_ = 0;  // bytes of that line so far
    // The lookahead: the token after the last one handed out.
    char ahead_[most_token_chars + 1];
    std::size_t ahead_size_ = 0;
    bool have_ahead_ = false;
    bool overlong_ = false;        // the lookahead is longer than any token taken
    std::uint64_t ahead_line_ = 0;
    bool ahead_began_line_ = false;
    // The last token handed out.
    char token_[most_token_chars + 1];
    std::uint64_t line_ = 0;
    bool began_line_ = false;
    bool token_line_started_ = true;  // no token yet on the scanning line
    bool primed_ = false;             // the first token has been scanned
};

}  // namespace kov
