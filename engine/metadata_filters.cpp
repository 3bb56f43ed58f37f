/*
 * Applies the date, size and attribute filters for the search engine, reading their settings from
 * its configuration at each test. One metadata read serves all three, and the first filter that
 * fails settles the answer. The date range here looks at the modification time alone.
 */
#include <cmath>

#include "engine/search_engine.h"
#include "platform/local_time.h"

namespace qm {

namespace {

// Exact comparison of a whole byte count with a real-number bound: -1, 0 or 1, or 2 when the
// bound is not a number. Converting the count to double could round it; this never does.
int compare_size(std::uint64_t size, double bound) {
    if (std::isnan(bound)) return 2;
    if (bound < 0) return 1;
    // Bounds from 2^64 up exceed any 64-bit count and would not fit the cast below, so they are
    // answered first.
    if (bound >= 18446744073709551616.0) return -1;
    const double floor_bound = std::floor(bound);
    const auto whole = static_cast<std::uint64_t>(floor_bound);
    if (size < whole) return -1;
    if (size > whole) return 1;
    // Reached only when size equals the bound's whole part: 2 bytes against 2.25 is below it,
    // against 2.0 equal.
    return bound > floor_bound ? -1 : 0;
}

bool size_passes(std::uint64_t size, const std::string& op, double bound) {
    const int c = compare_size(size, bound);
    if (op == ">") return c == 1;
    if (op == "<") return c == -1;
    if (op == "=") return c == 0;
    // An operator other than these three filters nothing out, whatever the bound.
    return true;
}

bool date_passes(double mtime, const SearchConfig& config) {
    const auto lt = platform::to_local_time(mtime);
    if (!lt) return false;
    const LocalDateTime when{lt->year, lt->month, lt->day, lt->hour, lt->minute, lt->second, lt->microsecond};
    // Both ends are inclusive, and an end that is not set leaves that side open.
    if (config.date_from && when < *config.date_from) return false;
    if (config.date_to && when > *config.date_to) return false;
    return true;
}

bool attributes_pass(std::uint32_t word, const SearchConfig& config) {
    // Only attributes the request asks for are checked; a file carrying others as well still
    // passes.
    if (config.attr_ro && !(word & kAttrReadOnly)) return false;
    if (config.attr_h && !(word & kAttrHidden)) return false;
    if (config.attr_s && !(word & kAttrSystem)) return false;
    if (config.attr_a && !(word & kAttrArchive)) return false;
    return true;
}

}  // namespace

bool SearchEngine::check_advanced_filters(const Entry& entry) const {
    if (!config.date_enabled && !config.size_enabled && !config.attr_enabled) return true;
    const std::optional<EntryStat> st = entry.stat();
    // With a filter on, unreadable metadata rejects the entry; is_hidden() instead treats such an
    // entry as not hidden.
    if (!st) return false;
    if (config.date_enabled && !date_passes(st->st_mtime, config)) return false;
    if (config.size_enabled && !size_passes(st->st_size, config.size_operator, config.size_bytes)) return false;
    if (config.attr_enabled && !attributes_pass(st->st_file_attributes, config)) return false;
    return true;
}

bool SearchEngine::is_hidden(const SimpleEntry& entry) const {
    const std::optional<EntryStat> st = entry.stat();
    return st && (st->st_file_attributes & kAttrHidden) != 0;
}

}  // namespace qm
