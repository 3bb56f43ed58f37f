// Result messages and the unbounded queue that carries them from a run's threads to its
// front end. Any number of producers; one consumer, which either polls (try_pop / pop_batch, the
// window on its timer) or sleeps until something arrives (wait_for, the command line).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/member_path.h"
#include "engine/content/file_hits.h"
#include "engine/skip_reason.h"

namespace qm {

struct ResultMessage {
    enum class Kind { Found, Stats, Progress, Finish, Skipped };
    Kind kind = Kind::Stats;
    // found: display path; stats: status text; progress: file name or empty; finish: summary;
    // skipped: the path that could not be searched.
    std::string text;
    // found: modification time (seconds since the epoch); progress: percent 0..100.
    double value = 0;
    // found: true when the display path names an archive member; `member` then says where it is.
    bool archive_member = false;
    // skipped: why.
    SkipReason reason{};
    // found: the size in bytes the run saw (an archive member's own size where the archive
    // gives one); -1 when unknown.
    std::int64_t size = -1;
    // finish: the run broke off at a failure (its summary then says "ERR: ...").
    bool failed = false;
    // found, for an archive member: its place as parts, of which `text` is the display text.
    // Held apart, so that the messages of files, most of them, stay small in the queue.
    std::shared_ptr<const MemberPath> member{};
    // found, when the run counts hits: the file's hits and matching lines.
    std::shared_ptr<const FileHits> hits{};
};

class ResultQueue {
public:
    void put(ResultMessage msg) {
        bool wake;
        {
            std::lock_guard lock(mu_);
            urgent_ = urgent_ || msg.kind != ResultMessage::Kind::Found;
            items_.push_back(std::move(msg));
            // Only a sleeping consumer costs a wake-up, and matches wake it in groups: woken for
            // each one, it would take them one at a time, a wake-up per match.
            wake = waiting_ && (urgent_ || items_.size() >= kWakeGroup);
            if (wake) waiting_ = false;
        }
        if (wake) ready_.notify_one();
    }
    // Blocks until a message other than a match is queued, or a group of matches, or `timeout`
    // has passed, so a lone match waits at most that long. False when the time ran out.
    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu_);
        if (urgent_ || items_.size() >= kWakeGroup) return true;
        waiting_ = true;
        const bool woken = ready_.wait_for(lock, timeout, [&] { return !waiting_; });
        waiting_ = false;
        return woken;
    }
    std::optional<ResultMessage> try_pop() {
        std::lock_guard lock(mu_);
        if (items_.empty()) return std::nullopt;
        ResultMessage m = std::move(items_.front());
        items_.pop_front();
        if (items_.empty()) urgent_ = false;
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
        if (items_.empty()) urgent_ = false;
        return n;
    }
    std::size_t size() const {
        std::lock_guard lock(mu_);
        return items_.size();
    }

private:
    static constexpr std::size_t kWakeGroup = 512;

    mutable std::mutex mu_;
    std::condition_variable ready_;
    bool waiting_ = false;  // the consumer sleeps in wait_for
    bool urgent_ = false;   // a message other than a match is queued
    std::deque<ResultMessage> items_;
};

}  // namespace qm
