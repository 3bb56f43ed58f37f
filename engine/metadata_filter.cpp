/*
 * Decides whether an entry meets a run's time, size and attribute conditions. The constructor
 * copies the conditions and folds the attribute flags into one mask; start() then fixes the
 * earliest time of the relative window, so it must precede passes(). passes() tests time, then
 * size, then attributes, and stops at the first failure.
 */
#include <cmath>

#include "engine/metadata_filter.h"
#include "platform/local_time.h"

namespace qm {

namespace {

// Exact comparison of a whole byte count with a real-number bound: -1, 0 or 1, or 2 when the
// bound is not a number. Converting the count to double could round it; this never does.
int compare_size(std::uint64_t size, double bound) {
    if (std::isnan(bound)) return 2;
    if (bound < 0) return 1;
    // The bound is 2^64, one above the largest count. Such values, infinity included, must leave
    // here, because casting them to 64 bits below would be undefined.
    if (bound >= 18446744073709551616.0) return -1;
    const double floor_bound = std::floor(bound);
    const auto whole = static_cast<std::uint64_t>(floor_bound);
    if (size < whole) return -1;
    if (size > whole) return 1;
    // A fraction puts the bound above the equal whole count: size 10 against 10.5 gives -1, so it
    // passes "<" and fails "=".
    return bound > floor_bound ? -1 : 0;
}

bool size_passes(std::uint64_t size, const std::string& op, double bound) {
    const int c = compare_size(size, bound);
    if (op == ">") return c == 1;
    if (op == "<") return c == -1;
    if (op == "=") return c == 0;
    return true;
}

}  // namespace

MetadataFilter::MetadataFilter(const SearchConfig& config)
    : date_enabled_(config.date_enabled),
      date_from_(config.date_from),
      date_to_(config.date_to),
      time_kind_(config.date_time),
      within_seconds_(config.within_seconds),
      size_enabled_(config.size_enabled),
      size_operator_(config.size_operator),
      size_bytes_(config.size_bytes),
      attr_enabled_(config.attr_enabled) {
    if (config.attr_ro) required_attributes_ |= kAttrReadOnly;
    if (config.attr_h) required_attributes_ |= kAttrHidden;
    if (config.attr_s) required_attributes_ |= kAttrSystem;
    if (config.attr_a) required_attributes_ |= kAttrArchive;
}

void MetadataFilter::start(double now) {
    // With now 1000 and a window of 60 the limit is 940, and a time of exactly 940 still passes.
    if (within_seconds_) within_from_ = now - *within_seconds_;
}

bool MetadataFilter::date_passes(double seconds) const {
    const std::optional<LocalDateTime> when = platform::to_local_time(seconds);
    // A time that cannot be converted fails even when neither end is set; both ends are inclusive.
    if (!when) return false;
    if (date_from_ && *when < *date_from_) return false;
    if (date_to_ && *when > *date_to_) return false;
    return true;
}

bool MetadataFilter::attributes_pass(std::uint32_t word) const {
    // Extra bits do no harm: mask 3 accepts word 35 but rejects 33, which lacks bit 2.
    return (word & required_attributes_) == required_attributes_;
}

bool MetadataFilter::passes(const Entry& entry) const {
    if (!date_enabled_ && !size_enabled_ && !attr_enabled_ && !within_seconds_) return true;
    const std::optional<EntryStat> st = entry.stat();
    if (!st) return false;
    if (date_enabled_ || within_seconds_) {
        const std::optional<double> when =
            time_kind_ == FileTimeKind::kModified ? std::optional<double>(st->st_mtime) : entry.time(time_kind_);
        // The exchange comes last, so a time that merely could not be read does not use up the
        // single notice, and only one of several racing threads gives it.
        if (!when) {
            // Every file of such a file system fails the filter; a silent empty answer would look
            // like "nothing matches".
            if (on_time_not_kept_ && !time_not_kept_told_.load(std::memory_order_relaxed) &&
                entry.time_not_kept(time_kind_) && !time_not_kept_told_.exchange(true))
                on_time_not_kept_(entry);
            return false;
        }
        if (date_enabled_ && !date_passes(*when)) return false;
        if (within_seconds_ && *when < within_from_) return false;
    }
    if (size_enabled_ && !size_passes(st->st_size, size_operator_, size_bytes_)) return false;
    if (attr_enabled_ && !attributes_pass(st->st_file_attributes)) return false;
    return true;
}

bool MetadataFilter::is_hidden(const Entry& entry) {
    const std::optional<EntryStat> st = entry.stat();
    return st && (st->st_file_attributes & kAttrHidden) != 0;
}

}  // namespace qm
