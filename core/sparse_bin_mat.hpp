// A 0/1 matrix stored as concatenated index lists (the column-major form of an
// instance), a read-only view of one list, and the transpose into row lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/types.hpp"

namespace kov {

// Non-owning view of one list of a SparseBinMat; valid until the matrix's
// `idxs` buffer is reallocated or destroyed.
template <typename It>
class Span {
public:
    constexpr Span(It first, It last) : first_(first), last_(last) {}

    constexpr It begin() const { return first_; }
    constexpr It end() const { return last_; }
    constexpr std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
    constexpr bool empty() const { return first_ == last_; }
    constexpr auto data() const { return std::to_address(first_); }
    constexpr decltype(auto) operator[](std::size_t i) const { return first_[i]; }

private:
    It first_;
    It last_;
};

// List i is idxs[begs[i] .. begs[i+1]); `begs` always has one entry more than
// there are lists and starts at 0. Elements keep their insertion order.
template <typename T>
struct SparseBinMat {
    using value_type = T;
    std::vector<T> idxs;                  // elements of all lists, in list order
    std::vector<std::uint64_t> begs{0};   // start of each list, plus the end

    // Number of lists.
    std::uint64_t size() const { return begs.size() - 1; }
    bool empty() const { return size() == 0; }

    // View of list i; i must be below size().
    Span<const T*> operator[](std::uint64_t i) const {
        return {idxs.data() + begs[i], idxs.data() + begs[i + 1]};
    }

    // Appends one list holding the elements of `list`, in order.
    template <typename Range>
    void push_back(const Range& list) {
        idxs.insert(idxs.end(), std::begin(list), std::end(list));
        begs.push_back(idxs.size());
    }

    // Removes every list, keeping the buffers' capacity.
    void clear() {
        idxs.clear();
        begs.resize(1);
        begs[0] = 0;
    }
};

// Replaces `rows` by the transpose of `cols`: rows[r] lists, in increasing
// order, the columns whose lists contain r. Every element must lie in
// 0 .. nrows-1 (std::invalid_argument otherwise); a negative `nrows` fails with
// std::length_error. On failure `rows` is left as it was.
void fill_rows_from_cols(const SparseBinMat<ridx>& cols, ridx nrows,
                         std::vector<std::vector<cidx>>& rows);

// The same transpose, with every row list sized exactly to its columns: for
// an instance's own row lists, which are built once and then only read.
// fill_rows_from_cols keeps room in lists it refills again and again; on a
// million columns that room would be a third of the instance's size.
void fill_exact_rows_from_cols(const SparseBinMat<ridx>& cols, ridx nrows,
                               std::vector<std::vector<cidx>>& rows);

// The same transpose into one buffer: list r of `rows` holds the columns
// whose lists contain r, in increasing order. For row lists rebuilt again and
// again: their storage is the nonzeros, reused from call to call, where
// separate lists would each keep room for the longest. Fails like
// fill_rows_from_cols, leaving `rows` as it was. R: ridx or a wider row index.
template <typename R>
void fill_packed_rows_from_cols(const SparseBinMat<R>& cols, std::type_identity_t<R> nrows,
                                SparseBinMat<cidx>& rows);

}  // namespace kov
