// The one builder of sub-instances: some rows of an instance (the free rows)
// and columns touching them, each cut to those rows and renumbered in order,
// with the maps back. The neighbourhood search, the windows and the nodes of
// the branch-and-bound all search what it builds.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/instance.hpp"
#include "core/types.hpp"
#include "core/wide_instance.hpp"

namespace kov {

// From an instance of type Inst to one of type Sub (each Instance or
// WideInstance: a window of a wide instance is an Instance). One object per
// thread: it owns its buffers, which builds from one instance reuse without
// allocating once warm.
template <typename Inst, typename Sub>
class SubInstance {
public:
    using Row = row_index_t<Inst>;

    // The free rows: those for which `is_free(i)` holds, in increasing order.
    template <typename IsFree>
    void free_rows(const Inst& inst, IsFree is_free) {
        start_rows(inst);
        for (std::size_t i = 0; i < inst.rows.size(); ++i)
            if (is_free(i)) add_row(i);
    }
    // The free rows `rows`, each once, in any order (sorted here).
    void free_rows(const Inst& inst, std::vector<Row>& rows);

    // Every column that covers a free row, in increasing order, into cols().
    void collect_columns(const Inst& inst);
    // The columns to cut (increasing), set by the caller; cols() is theirs
    // to filter before build().
    std::vector<cidx>& cols() { return cols_; }
    const std::vector<cidx>& cols() const { return cols_; }

    // Builds sub() from cols() cut to the free rows; a column that covers
    // none leaves cols(). `given` (one per column of `inst`, or none) gives
    // given(), each sub column's given cost, and, for a wide Sub, its own.
    void build(const Inst& inst, std::span<const double> given = {});

    const Sub& sub() const { return sub_; }
    // The given cost of each sub column, when build() had them.
    const std::vector<double>& given() const { return given_; }
    // Sub row -> row of the instance; per row of the instance: its sub row or -1.
    const std::vector<Row>& rows() const { return rows_; }
    std::int32_t sub_row(std::size_t row) const { return row_new_[row]; }
    // The sub column of column `j` of the instance, or -1 when it has none.
    cidx sub_column(cidx j) const;
    // Columns of the instance of the sub columns `sub_cols`, appended to `out`.
    void append_columns(std::span<const cidx> sub_cols, std::vector<cidx>& out) const;

    // Moves what build() made out, without a copy: sub(), given(), cols()
    // and rows(). The object then needs free_rows() before it builds again.
    void release(Sub& sub, std::vector<double>& given, std::vector<cidx>& cols,
                 std::vector<Row>& rows) {
        for (Row r : rows_) row_new_[static_cast<std::size_t>(r)] = -1;
        sub = std::move(sub_);
        given = std::move(given_);
        cols = std::move(cols_);
        rows = std::move(rows_);
        sub_ = Sub{};
        given_.clear();
        cols_.clear();
        rows_.clear();
    }

private:
    void start_rows(const Inst& inst);
    void add_row(std::size_t i) {
        row_new_[i] = static_cast<std::int32_t>(rows_.size());
        rows_.push_back(static_cast<Row>(i));
    }

    std::vector<std::int32_t> row_new_;   // per row of the instance: its sub row, or -1
    std::vector<Row> rows_;               // sub row -> row of the instance
    std::vector<std::uint8_t> col_seen_;  // per column: collected already (0 between calls)
    std::vector<cidx> cols_;              // sub column -> column of the instance
    std::vector<row_index_t<Sub>> list_;  // one column's free rows, renumbered
    std::vector<double> given_;
    Sub sub_;
};

}  // namespace kov
