// Shared part of the reader fuzz targets: the fuzzer's bytes as a file for a
// reader, its documented exceptions accepted, its results checked for consistency.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <algorithm>

#include "core/records.hpp"
#include "parsing/own/reader.hpp"

namespace kov::fuzz {

// An in-memory file, reachable by path, rewritten for every input.
class InputFile {
public:
    InputFile() : fd_(::memfd_create("kov_fuzz_input", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~InputFile() { ::close(fd_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& write(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            auto n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        return path_;
    }

private:
    int fd_;
    std::string path_;
};

inline void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "inconsistent result: %s\n", what);
    std::abort();
}

// The column lists are well formed, every row index lies in 0 .. m-1, and
// `rows` is their transpose with increasing columns.
inline void check_instance(const Instance& inst) {
    const auto& cols = inst.cols;
    require(!cols.begs.empty() && cols.begs.front() == 0, "begs starts at 0");
    for (std::size_t j = 0; j + 1 < cols.begs.size(); ++j)
        require(cols.begs[j] <= cols.begs[j + 1], "begs never decreases");
    require(cols.begs.back() == cols.idxs.size(), "begs ends at the element count");
    require(inst.costs.size() == cols.size(), "one cost per column");
    std::size_t entries = 0;
    for (std::size_t i = 0; i < inst.rows.size(); ++i) {
        const auto& row = inst.rows[i];
        entries += row.size();
        for (std::size_t k = 0; k < row.size(); ++k) {
            require(row[k] >= 0 && static_cast<std::size_t>(row[k]) < cols.size(), "row lists columns");
            require(k == 0 || row[k - 1] <= row[k], "row lists are sorted");
        }
    }
    require(entries == cols.idxs.size(), "rows hold every element");
    for (auto r : cols.idxs)
        require(r >= 0 && static_cast<std::size_t>(r) < inst.rows.size(), "elements are rows");
}

// An instance of kov's own readers is prepared and consistent: its rows the
// transpose of its columns, one given cost per column, each finite and 0 or
// more with its guide cost at or below it, and the file's numbering of the
// columns increasing within the columns the file numbers.
inline void check_model(const FileModel& model) {
    const WideInstance& inst = model.instance;
    require(inst.costs.size() == inst.cols.size() && inst.given_costs.size() == inst.cols.size(),
            "one cost of each kind per column");
    for (std::size_t j = 0; j < inst.costs.size(); ++j) {
        require(inst.given_costs[j] >= 0.0 && inst.given_costs[j] <= 1e30, "costs in range");
        require(static_cast<double>(inst.costs[j]) <= inst.given_costs[j], "guide at or below");
    }
    std::size_t entries = 0;
    for (std::size_t i = 0; i < inst.rows.size(); ++i) {
        require(!inst.rows[i].empty(), "every row covered");
        entries += inst.rows[i].size();
        for (cidx j : inst.rows[i]) {
            auto col = inst.cols[static_cast<std::size_t>(j)];
            require(std::find(col.begin(), col.end(), static_cast<wide_ridx>(i)) != col.end(),
                    "rows are the transpose of columns");
        }
    }
    require(entries == inst.cols.idxs.size(), "rows hold every entry");
    const auto& map = model.file_columns;
    require(map.empty() || map.size() == inst.cols.size(), "one file column per column");
    for (std::size_t k = 0; k < map.size(); ++k)
        require(map[k] >= 0 && static_cast<std::uint64_t>(map[k]) < model.columns &&
                    (k == 0 || map[k - 1] < map[k]),
                "file columns increase within the file's");
}

// Runs `read` on the input as a file; reader errors are expected answers.
template <typename Read>
void run_reader(const std::uint8_t* data, std::size_t size, Read read) {
    static InputFile file;
    const auto& path = file.write(data, size);
    try {
        read(path);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    } catch (const std::length_error&) {
    } catch (const std::runtime_error&) {
    }
}

}  // namespace kov::fuzz
