/*
 * Turns bursts of folder changes into single calls of a callback, using one thread that polls the
 * watch and restarts a quiet period at each change.
 */
#include "engine/changes/watch_trigger.h"

namespace qm::changes {

namespace {

// How long one wait lasts at most: the longest a stop waits for the thread.
constexpr std::chrono::milliseconds kPoll{50};

}  // namespace

std::unique_ptr<WatchTrigger> WatchTrigger::start(const std::vector<std::string>& roots, std::function<void()> due,
                                                  std::string& why, std::chrono::milliseconds quiet,
                                                  std::size_t max_folders, const std::vector<std::string>& leave_out) {
    auto watch = platform::watch_folders(roots, max_folders, why, leave_out);
    if (!watch) return nullptr;
    return std::unique_ptr<WatchTrigger>(new WatchTrigger(std::move(watch), std::move(due), quiet));
}

// The thread starts in the initializer list, so thread_ must stay the last member declared: loop()
// uses the others at once.
WatchTrigger::WatchTrigger(std::unique_ptr<platform::FolderWatch> watch, std::function<void()> due,
                           std::chrono::milliseconds quiet)
    : watch_(std::move(watch)), due_(std::move(due)), quiet_(quiet), thread_([this] { loop(); }) {}

// Waits for a running callback too, so the callback must not destroy this object.
WatchTrigger::~WatchTrigger() {
    stop_ = true;
    thread_.join();
}

void WatchTrigger::loop() {
    using Clock = std::chrono::steady_clock;
    bool pending = false;
    Clock::time_point last{};
    while (!stop_) {
        if (watch_->wait(kPoll) > 0) {
            pending = true;
            // With 700 ms of quiet, changes at 0 and 500 ms lead to one call at about 1200 ms.
            last = Clock::now();
        } else if (pending && Clock::now() - last >= quiet_) {
            pending = false;
            due_();
        }
    }
}

}  // namespace qm::changes
