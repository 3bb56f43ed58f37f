#include "engine/run_context.h"

#include <chrono>

namespace qm {

double RunContext::now() const {
    if (clock) return clock();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void RunContext::log(const std::string& line) const {
    if (log_sink) log_sink(line);
}

void RunContext::report_match(const std::string& display_path, const EntryStat& st, bool archive_member) const {
    stats.matched.fetch_add(1, std::memory_order_relaxed);
    stats.matched_size.fetch_add(static_cast<std::int64_t>(st.st_size), std::memory_order_relaxed);
    queue.put({ResultMessage::Kind::Found, display_path, st.st_mtime, archive_member, {}});
}

void RunContext::report_skipped(const std::string& display_path, const std::string& reason) const {
    stats.skipped.fetch_add(1, std::memory_order_relaxed);
    queue.put({ResultMessage::Kind::Skipped, display_path, 0, false, reason});
}

}  // namespace qm
