/*
 * Carries what a run's threads find to its counters and its queue. Both kinds of match build a
 * Found message and end in post_match, while skipped paths are counted and queued by
 * report_skipped. The methods are const and change only what the context refers to. Log lines go
 * to log_sink and bypass the queue.
 */
#include "engine/run_context.h"

#include <algorithm>
#include <chrono>

#include "engine/archive/virtual_entry.h"
#include "engine/changes/saved_run.h"

namespace qm {

namespace {

// kNone shares the answer of kReadError, so every failure value yields a reason.
SkipReason skip_reason(platform::ListFailure why) {
    switch (why) {
        case platform::ListFailure::kDenied: return SkipReason::kPermissionDenied;
        case platform::ListFailure::kVanished: return SkipReason::kVanished;
        case platform::ListFailure::kTooLong: return SkipReason::kPathTooLong;
        case platform::ListFailure::kNone:
        case platform::ListFailure::kReadError: break;
    }
    return SkipReason::kReadError;
}

void post_match(const RunContext& run, ResultMessage found, const EntryStat& st, bool size_known) {
    found.size = size_known ? static_cast<std::int64_t>(st.st_size) : -1;
    run.stats.matched.fetch_add(1, std::memory_order_relaxed);
    // An unknown size is -1 in the message but adds 0 here, so it cannot lower the total.
    run.stats.matched_size.fetch_add(std::max<std::int64_t>(found.size, 0), std::memory_order_relaxed);
    // Must come before the put, which moves `found` away.
    if (run.saved) run.saved->add(found.text, found.size, st.st_mtime, found.archive_member);
    // Queued last: the queue's mutex makes the relaxed additions above visible to whoever pops
    // this message.
    run.queue.put(std::move(found));
}

}  // namespace

double RunContext::now() const {
    if (clock) return clock();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void RunContext::log(const std::string& line, LogKind kind) const {
    if (log_sink) log_sink(kind, line);
}

void RunContext::report_match(const std::string& display_path, const EntryStat& st, bool archive_member,
                              bool size_known, std::shared_ptr<const FileHits> hits) const {
    ResultMessage found{ResultMessage::Kind::Found, display_path, st.st_mtime, archive_member};
    found.hits = std::move(hits);
    post_match(*this, std::move(found), st, size_known);
}

void RunContext::report_member(const VirtualEntry& entry, const EntryStat& st, bool size_known,
                               std::shared_ptr<const FileHits> hits) const {
    ResultMessage found{ResultMessage::Kind::Found, entry.full_path(), st.st_mtime, true};
    found.member = std::make_shared<const MemberPath>(entry.place());
    found.hits = std::move(hits);
    post_match(*this, std::move(found), st, size_known);
}

void RunContext::report_skipped(const std::string& display_path, SkipReason reason) const {
    stats.skipped.fetch_add(1, std::memory_order_relaxed);
    // Filled by position: no value, no archive member, the reason, then -1 for an unknown size.
    queue.put({ResultMessage::Kind::Skipped, display_path, 0, false, reason, -1});
}

void RunContext::report_skipped(const std::string& display_path, platform::ListFailure why) const {
    report_skipped(display_path, skip_reason(why));
}

}  // namespace qm
