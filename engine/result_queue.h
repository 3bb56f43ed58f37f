// Result messages and the unbounded queue that carries them from a run's threads to its
// front end. Any number of producers; one consumer, which never blocks (try_pop / pop_batch).
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct ResultMessage {
    enum class Kind { Found, Stats, Progress, Finish, Skipped };
    Kind kind = Kind::Stats;
    // found: display path; stats: status text; progress: file name or empty; finish: summary;
    // skipped: the path that could not be searched.
    std::string text;
    // found: modification time (seconds since the epoch); progress: percent 0..100.
    double value = 0;
    // found: true when the display path names an archive member (" > " then splits it).
    bool archive_member = false;
    // skipped: why, in a few words ("permission denied", "encrypted member", ...).
    std::string reason;
};

class ResultQueue {
public:
    void put(ResultMessage msg) {
        std::lock_guard lock(mu_);
        items_.push_back(std::move(msg));
    }
    std::optional<ResultMessage> try_pop() {
        std::lock_guard lock(mu_);
        if (items_.empty()) return std::nullopt;
        ResultMessage m = std::move(items_.front());
        items_.pop_front();
        return m;
    }
    // Moves up to max messages, oldest first, into out; returns how many were taken.
    std::size_t pop_batch(std::vector<ResultMessage>& out, std::size_t max) {
        std::lock_guard lock(mu_);
        std::size_t n = 0;
        while (n < max && !items_.empty()) {
            out.push_back(std::move(items_.front()));
            items_.pop_front();
            ++n;
        }
        return n;
    }
    std::size_t size() const {
        std::lock_guard lock(mu_);
        return items_.size();
    }

private:
    mutable std::mutex mu_;
    std::deque<ResultMessage> items_;
};

}  // namespace qm
