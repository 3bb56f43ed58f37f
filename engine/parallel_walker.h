// The folder walk of the runs that read files, on several threads at once. Every worker both
// lists folders and works on their files: each keeps a stack of tasks of its own and takes the
// newest from it, so it goes depth-first and the folders it holds are those on its way down;
// a worker with nothing left takes the oldest task of another (a folder near the top, the most
// work), and sleeps only when none has any. A worker that leaves tasks on its stack for others
// (a folder's subfolders while it tests the folder's files, a part of a large folder's files)
// wakes a sleeping one, and one that takes a task from another wakes the next while more are
// left, so a walk with every worker busy makes no wake-up at all.
//
// The walk does what Walker does, in no fixed order: the same rules (folders left out are never
// opened, the depth limit, links followed with each folder walked once in the walker's life,
// inner roots asked about), a root that is missing or no folder is no failure, a folder that
// cannot be listed is reported with everything below it left out, and the listing cache is used
// as Walker uses it. The stop is tested before each folder is listed and before it is handed
// over; a folder handed over is handed over whole (the tasks its visit spawned still run).
//
// Subfolders are opened relative to their listed parent, held open for them while the run's
// budget of held folders allows; past it, the parent is closed and opened again from the nearest
// held folder above it when a subfolder is due, checked to be the same folder: one that was
// moved or replaced meanwhile is reported as lost and its subfolders are skipped. On platforms
// that keep no folder handles every folder is opened by its path.
//
// One walk() at a time; the roots of a run are walked one after the other by the same walker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/walker.h"

namespace qm {

class ParallelWalker {
public:
    // A listed folder, shared by the tasks that still need it (its subfolders to be opened, its
    // files to be tested); released with the last of them. Never changed once handed over.
    struct Folder {
        std::string path;
        platform::FolderListing listing;
        // The folder held open for those tasks; closed when the budget was spent, and on
        // platforms that open folders by path.
        platform::FolderHandle held;

        Folder() = default;
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        ~Folder();

    private:
        friend class ParallelWalker;
        std::shared_ptr<const Folder> parent;  // null for the root
        std::string name;                      // in the parent's listing
        platform::FolderId id;                 // to tell it again when it is reopened
        std::size_t depth = 0;
        bool by_path = false;                // no handle could be had: its subfolders go by path
        std::atomic<int>* budget = nullptr;  // given back when `held` closes
        mutable std::atomic<bool> lost{false};
    };
    // Called on a worker with a folder just listed; `open` is the folder open during the call
    // (`folder->held` when it is held). May spawn tasks for the folder's files.
    using Visit = std::function<void(const std::shared_ptr<const Folder>& folder, const platform::FolderHandle& open)>;

    // `workers`: the threads that walk, the calling one among them (at least 1); threads are
    // started as work for them appears. `held_budget`: folders that may be held open at once
    // (the roots are held whatever it says).
    ParallelWalker(WalkRules rules, std::size_t workers, int held_budget);
    ~ParallelWalker();
    ParallelWalker(const ParallelWalker&) = delete;
    ParallelWalker& operator=(const ParallelWalker&) = delete;

    // Walks `root` and returns once every task of it, spawned ones too, has run.
    void walk(const std::string& root, const StopFlag& stop, const Visit& visit, const Walker::Lost& lost = {},
              const Walker::Unlisted& unlisted = {});

    // From a visit or a spawned task only: `task` goes on the calling worker's own stack, to be
    // run by it next or taken by an idle worker. Must not throw.
    static void spawn(std::function<void()> task);

    std::size_t workers() const { return slots_.size(); }

private:
    // A stack is locked for a push or a pop only, a few instructions: spinning costs less than
    // the system calls of a sleep, which a contended mutex makes.
    class SpinLock {
    public:
        void lock() {
            while (flag_.exchange(true, std::memory_order_acquire))
                while (flag_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
        bool try_lock() {
            return !flag_.load(std::memory_order_relaxed) && !flag_.exchange(true, std::memory_order_acquire);
        }
        void unlock() { flag_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> flag_{false};
    };
    struct alignas(64) Slot {
        SpinLock mu;
        std::deque<std::function<void()>> tasks;  // the newest at the back
    };
    struct Walk {
        const std::string* root;
        std::size_t relative_begin;
        std::size_t depth_limit;
        const StopFlag* stop;
        const Visit* visit;
        const Walker::Lost* lost;
        const Walker::Unlisted* unlisted;
    };

    void push(std::size_t slot, std::function<void()> task);
    // Work waits on a stack: wakes a sleeping worker, or starts one more while the walker may.
    void offer();
    bool take(std::size_t self, std::function<void()>& task);
    void run(std::function<void()>& task);
    // Waits for work; false when the walker closes. The caller of walk() also returns once
    // every task is done.
    bool idle(bool caller);
    void work(std::size_t self);
    void start_worker();

    void enter(const std::shared_ptr<const Folder>& parent, std::size_t index);
    // The folder listed into `f` (open in `open`) is entered: checked, held or not, its
    // subfolders pushed, then visited.
    void go_on(std::shared_ptr<Folder> f, platform::FolderHandle open);
    bool list(const platform::FolderHandle* parent, std::string_view name, std::string_view relative, Folder& f,
              platform::FolderHandle& open, platform::ListFailure* why);
    // The open parent for a subfolder: held, or reopened into `tmp`; null with `lost` set when
    // it cannot be reached again, or without it where folders go by path.
    const platform::FolderHandle* parent_handle(const Folder& parent, platform::FolderHandle& tmp, bool& lost);
    bool first_visit(const Folder& f, const platform::FolderHandle& open);
    bool enters(const Folder& f, const platform::FolderHandle& open);

    const WalkRules rules_;
    const int held_budget_;
    std::atomic<int> held_{0};
    std::vector<std::unique_ptr<Slot>> slots_;
    const Walk* walk_ = nullptr;  // set before the root's task is pushed

    std::atomic<std::size_t> queued_{0};       // tasks on the stacks
    std::atomic<std::size_t> outstanding_{0};  // tasks pushed and not yet finished
    std::atomic<std::size_t> sleepers_{0};
    std::mutex sleep_mu_;
    std::condition_variable wake_;
    bool closing_ = false;  // under sleep_mu_

    std::mutex threads_mu_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> started_{1};  // the caller counts

    std::mutex seen_mu_;  // for seen_ and the inner roots' question
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

}  // namespace qm
