// Helpers of the reader tests: small files written to a fresh temporary
// folder, and checks of an exception's exact type and message.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/sparse_bin_mat.hpp"

namespace kov::testing {

// A temporary folder that lives as long as the object.
class TempFiles {
public:
    TempFiles() {
        auto pattern = (std::filesystem::temp_directory_path() / "kov_reader_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    ~TempFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;

    // Writes `text` byte for byte to the file `name` and returns its path.
    std::string write(std::string_view text, const std::string& name = "input.txt") const {
        auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        return path;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

// Runs `f` and checks that it throws exactly E with `message`.
template <typename E, typename F>
void expect_error(F&& f, std::string_view message) {
    try {
        f();
        ADD_FAILURE() << "nothing thrown; expected " << typeid(E).name() << ": " << message;
    } catch (const std::exception& e) {
        EXPECT_EQ(typeid(e), typeid(E)) << "thrown: " << typeid(e).name() << ": " << e.what();
        EXPECT_EQ(std::string_view(e.what()), message);
    }
}

using Cols = std::vector<std::vector<ridx>>;
using Rows = std::vector<std::vector<cidx>>;

// What `read` (a reader taking a path) makes of a file holding `text`.
template <typename Read>
auto read_text(Read read, std::string_view text) {
    TempFiles files;
    return read(files.write(text));
}

// The lists of a matrix, for comparing with a literal.
inline std::vector<std::vector<ridx>> lists(const SparseBinMat<ridx>& mat) {
    std::vector<std::vector<ridx>> out;
    for (std::uint64_t j = 0; j < mat.size(); ++j) out.emplace_back(mat[j].begin(), mat[j].end());
    return out;
}

// A file's text and the exception its reader must throw.
struct BadFile {
    const char* text;
    const std::type_info& type;
    const char* message;
};

// Checks every case of `cases` against `read` (a function of a path).
template <typename Read, std::size_t N>
void expect_rejected(Read read, const BadFile (&cases)[N]) {
    TempFiles files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto path = files.write(c.text);
        try {
            read(path);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(typeid(e), c.type) << e.what();
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace kov::testing
