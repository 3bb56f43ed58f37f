// The order and the filter of the results list. Each rule has a plain form that reads one row
// or path at a time (natural_compare, row_before, PathFilter::passes: the definition, used for
// the few rows of a tick) and a fast form for a whole list (sort_rows, PathFilter::select) that
// precomputes keys once per row or per folder and must give exactly the plain answer.
//
// Threads: all functions only read the RowsView they are given and may run on a worker; a
// PathFilter is read-only once made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/results_rows.h"

namespace qm {

class Wildcard;

// Natural order: ASCII letters without regard to case, runs of digits by their value.
// Negative, zero or positive like strcmp.
int natural_compare(std::string_view a, std::string_view b);
// Appends a byte string whose byte order (a string before any longer one it begins) is the
// order of natural_compare: equal keys for texts it holds equal.
void append_natural_key(std::string_view text, std::string& out);

// Columns the list sorts by; the values are the results model's column numbers.
enum SortColumn : int { kByName = 0, kByFolder, kBySize, kByDate, kByType, kByHits };
struct RowOrder {
    int column = kByName;
    bool descending = false;
};

// Polled by long work on a worker: true once a newer request makes the work useless.
using Cancelled = std::function<bool()>;

// The one ordering of the list. Names and folders in natural order, sizes by bytes with unknown
// sizes last either way, dates by time, types by extension, hits by their count with uncounted
// rows last either way; ties by name, then folder, then the
// path's bytes, then newest first (the higher row number); the whole order reverses when
// descending, but for unknown sizes.
bool row_before(const RowsView& view, RowOrder order, std::uint32_t a, std::uint32_t b);
// Sorts `rows` (row numbers of `view`) into row_before order with keys built once per row; from
// kSplitRows rows on, in two halves on two threads. Returns false, leaving `rows` in some order,
// when cancelled.
constexpr std::size_t kSplitRows = 2048;
bool sort_rows(const RowsView& view, RowOrder order, std::vector<std::uint32_t>& rows, const Cancelled& cancelled);

// The filter box's rule: a text holding '*' or '?' is a wildcard mask that must match the
// whole path; any other text must occur in the path, ASCII letters without regard to case. An
// empty text passes every path.
class PathFilter {
public:
    PathFilter() = default;
    explicit PathFilter(std::string text);
    bool empty() const { return text_.empty(); }
    bool passes(std::string_view path) const;
    // True when every path this filter passes also passes `older`, so that the rows `older` let
    // through are all this one needs to look at.
    bool narrows(const PathFilter& older) const;
    // Appends to `out`, in their order, those of `rows` whose path passes. Returns false when
    // cancelled (then `out` is incomplete).
    bool select(const RowsView& view, const std::vector<std::uint32_t>& rows, std::vector<std::uint32_t>& out,
                const Cancelled& cancelled) const;

private:
    std::string text_;  // ASCII-folded unless a wildcard
    std::shared_ptr<const Wildcard> wildcard_;
};

}  // namespace qm
