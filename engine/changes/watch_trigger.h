// Starts a saved search's run when the trees it searches change: a thread of its own waits on a
// folder watch (platform/folder_watch.h) and, once changes have stopped coming for `quiet`, calls
// `due` once, however many changes came in the burst. It never decides what changed: the run it
// starts does, so the answer stays exact. `due` is called on the watch's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_watch.h"

namespace qm::changes {

inline constexpr std::chrono::milliseconds kWatchQuiet{700};
inline constexpr std::size_t kWatchMaxFolders = 20000;

class WatchTrigger {
public:
    // nullptr, with `why`, when the folders cannot be watched (platform::watch_folders, which
    // also says what `leave_out` is for).
    static std::unique_ptr<WatchTrigger> start(const std::vector<std::string>& roots, std::function<void()> due,
                                               std::string& why, std::chrono::milliseconds quiet = kWatchQuiet,
                                               std::size_t max_folders = kWatchMaxFolders,
                                               const std::vector<std::string>& leave_out = {});
    ~WatchTrigger();
    WatchTrigger(const WatchTrigger&) = delete;
    WatchTrigger& operator=(const WatchTrigger&) = delete;

private:
    WatchTrigger(std::unique_ptr<platform::FolderWatch> watch, std::function<void()> due,
                 std::chrono::milliseconds quiet);
    void loop();
    std::unique_ptr<platform::FolderWatch> watch_;
    std::function<void()> due_;
    std::chrono::milliseconds quiet_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace qm::changes
