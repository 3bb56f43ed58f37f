// The date, size and attribute filters of one run and the hidden-file test, built once from the
// request and then only read: any number of threads may test entries at once. An entry's
// metadata is read at most once per test, and not at all when no filter is on. The date range
// and the "within the last ..." window test the time the request names (modified by default); an
// entry without that time (no creation time kept, an archive member's) fails them, and the first
// one whose store keeps no such time is told once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/entry.h"
#include "engine/search_config.h"

namespace qm {

class MetadataFilter {
public:
    explicit MetadataFilter(const SearchConfig& config);
    // The run's start, which the "within the last ..." window ends at; set before any test.
    void start(double now);

    // Called once, on the thread testing it, with the first entry that fails a date filter for
    // want of a time its store does not keep (Entry::time_not_kept). Set before any test.
    void on_time_not_kept(std::function<void(const Entry&)> once) { on_time_not_kept_ = std::move(once); }

    // True when every filter that is on passes; false when one is on and the metadata cannot be
    // read.
    bool passes(const Entry& entry) const;
    // True when the size filter is on.
    bool tests_size() const { return size_enabled_; }
    // True when the entry's attribute word has the hidden bit; false when it cannot be read.
    static bool is_hidden(const Entry& entry);

private:
    bool date_passes(double seconds) const;
    bool attributes_pass(std::uint32_t word) const;

    bool date_enabled_;
    std::optional<LocalDateTime> date_from_;
    std::optional<LocalDateTime> date_to_;
    FileTimeKind time_kind_;
    std::optional<double> within_seconds_;
    double within_from_ = 0;  // seconds since the epoch
    bool size_enabled_;
    std::string size_operator_;
    double size_bytes_;
    bool attr_enabled_;
    std::uint32_t required_attributes_ = 0;
    std::function<void(const Entry&)> on_time_not_kept_;
    mutable std::atomic<bool> time_not_kept_told_{false};
};

}  // namespace qm
