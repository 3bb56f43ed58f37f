#include "engine/parallel_walker.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/join_path.h"

namespace qm {

namespace {

// The worker running on this thread, for spawn(), and its walker.
thread_local ParallelWalker* current_walker = nullptr;
thread_local std::size_t current_slot = 0;

// Rounds an idle worker looks for work, yielding between looks, before it sleeps: a sleep and
// its wake-up cost two system calls, more than the gaps a busy walk leaves.
constexpr int kIdleRounds = 64;

}  // namespace

ParallelWalker::Folder::~Folder() {
    if (budget && held.is_open()) {
        held.close();
        budget->fetch_sub(1);
    }
}

ParallelWalker::ParallelWalker(WalkRules rules, std::size_t workers, int held_budget)
    : rules_(std::move(rules)), held_budget_(held_budget) {
    workers = std::max<std::size_t>(1, workers);
    for (std::size_t i = 0; i < workers; ++i) slots_.push_back(std::make_unique<Slot>());
}

ParallelWalker::~ParallelWalker() {
    {
        std::lock_guard lock(sleep_mu_);
        closing_ = true;
    }
    wake_.notify_all();
    std::lock_guard lock(threads_mu_);
    for (std::thread& t : threads_) t.join();
}

void ParallelWalker::spawn(std::function<void()> task) {
    current_walker->push(current_slot, std::move(task));
    current_walker->offer();
}

void ParallelWalker::push(std::size_t slot, std::function<void()> task) {
    Slot& s = *slots_[slot];
    std::lock_guard lock(s.mu);
    s.tasks.push_back(std::move(task));  // counted once it is there: a failed push leaves no count
    outstanding_.fetch_add(1);
    queued_.fetch_add(1);
}

void ParallelWalker::offer() {
    if (sleepers_.load() > 0) {
        { std::lock_guard lock(sleep_mu_); }
        wake_.notify_one();
    } else if (started_.load(std::memory_order_relaxed) < slots_.size()) {
        start_worker();
    }
}

void ParallelWalker::start_worker() {
    std::lock_guard lock(threads_mu_);
    const std::size_t self = started_.load();
    if (self >= slots_.size()) return;
    try {
        threads_.emplace_back([this, self] { work(self); });
        started_.store(self + 1);
    } catch (const std::exception&) {
        // The workers already running take the work.
    }
}

bool ParallelWalker::take(std::size_t self, std::function<void()>& task) {
    {
        Slot& own = *slots_[self];
        std::lock_guard lock(own.mu);
        if (!own.tasks.empty()) {
            task = std::move(own.tasks.back());
            own.tasks.pop_back();
            queued_.fetch_sub(1);
            return true;
        }
    }
    const std::size_t n = slots_.size();
    for (std::size_t i = 1; i < n && queued_.load(std::memory_order_relaxed) > 0; ++i) {
        Slot& other = *slots_[(self + i) % n];
        bool more;
        {
            // A stack being pushed to or popped from is passed over: the next look finds it free.
            std::unique_lock lock(other.mu, std::try_to_lock);
            if (!lock.owns_lock() || other.tasks.empty()) continue;
            task = std::move(other.tasks.front());
            other.tasks.pop_front();
            more = queued_.fetch_sub(1) > 1;
        }
        // What is left may be for one more: each worker woken wakes the next.
        if (more) offer();
        return true;
    }
    return false;
}

void ParallelWalker::run(std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception&) {
        // A task's failure ends that task only.
    }
    task = nullptr;  // what it held goes before it counts as done
    if (outstanding_.fetch_sub(1) == 1 && sleepers_.load() > 0) {
        { std::lock_guard lock(sleep_mu_); }
        wake_.notify_all();  // the caller of walk() waits for this
    }
}

bool ParallelWalker::idle(bool caller) {
    const auto ready = [&] { return queued_.load() > 0 || (caller && outstanding_.load() == 0); };
    for (int i = 0; i < kIdleRounds; ++i) {
        if (ready()) return true;
        std::this_thread::yield();
    }
    std::unique_lock lock(sleep_mu_);
    sleepers_.fetch_add(1);
    wake_.wait(lock, [&] { return closing_ || ready(); });
    sleepers_.fetch_sub(1);
    return !closing_;
}

void ParallelWalker::work(std::size_t self) {
    current_walker = this;
    current_slot = self;
    std::function<void()> task;
    for (;;) {
        if (take(self, task)) run(task);
        else if (!idle(false)) return;
    }
}

bool ParallelWalker::list(const platform::FolderHandle* parent, std::string_view name, std::string_view relative,
                          Folder& f, platform::FolderHandle& open, platform::ListFailure* why) {
    const bool follow = rules_.follow_links;
    cache::ListingCache* const cache = rules_.listings;
    if (!cache) return platform::list_folder(parent, name, f.path, f.listing, &open, why, follow);
    if (!platform::open_folder(parent, name, f.path, open, why, follow)) return false;
    const std::optional<platform::FolderStamp> stamp = platform::folder_stamp(open, f.path);
    if (stamp && cache->find(*walk_->root, relative, *stamp, f.listing)) return true;
    const double listed_at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!platform::list_open_folder(open, f.path, f.listing, why, follow)) {
        open.close();
        return false;
    }
    // What a link counts as follows its target, which may change while the folder does not.
    if (stamp && !f.listing.has_links) cache->store(*walk_->root, relative, *stamp, f.listing, listed_at);
    return true;
}

bool ParallelWalker::first_visit(const Folder& f, const platform::FolderHandle& open) {
    if (!rules_.follow_links) return true;
    const auto id = platform::folder_identity(open, f.path);
    // A folder whose identity cannot be read is walked: leaving it out would lose files, while
    // a cycle always passes through folders that can be told apart.
    if (!id) return true;
    std::lock_guard lock(seen_mu_);
    return seen_.emplace(id->device, id->node).second;
}

bool ParallelWalker::enters(const Folder& f, const platform::FolderHandle& open) {
    const auto& inner = rules_.inner_roots;
    if (inner.empty()) return true;
    const auto id = platform::folder_identity(open, f.path);
    if (!id) return true;
    const auto it = std::find(inner.begin(), inner.end(), *id);
    if (it == inner.end() || !rules_.enter_inner_root) return true;
    std::lock_guard lock(seen_mu_);
    return rules_.enter_inner_root(static_cast<std::size_t>(it - inner.begin()));
}

void ParallelWalker::walk(const std::string& root, const StopFlag& stop, const Visit& visit, const Walker::Lost& lost,
                          const Walker::Unlisted& unlisted) {
    std::string probe;
    platform::join_path_into(probe, root, "x");
    const Walk w{
        &root,
        probe.size() - 1,
        rules_.max_depth ? static_cast<std::size_t>(std::max(*rules_.max_depth, 0)) : static_cast<std::size_t>(-1),
        &stop,
        &visit,
        &lost,
        &unlisted};
    walk_ = &w;
    current_walker = this;
    current_slot = 0;
    push(0, [this] {
        auto f = std::make_shared<Folder>();
        f->path = *walk_->root;
        platform::FolderHandle open;
        platform::ListFailure why = platform::ListFailure::kNone;
        if (!list(nullptr, {}, {}, *f, open, &why)) {
            // A root that is missing or no folder ends the run like an empty one, as it always has.
            if (*walk_->unlisted && why != platform::ListFailure::kVanished) (*walk_->unlisted)(f->path, why);
            return;
        }
        go_on(std::move(f), std::move(open));
    });
    std::function<void()> task;
    for (;;) {
        if (take(0, task)) run(task);
        else if (outstanding_.load() == 0) break;
        else idle(true);
    }
    current_walker = nullptr;
    walk_ = nullptr;
}

const platform::FolderHandle* ParallelWalker::parent_handle(const Folder& parent, platform::FolderHandle& tmp,
                                                            bool& lost) {
    lost = false;
    if (parent.held.is_open()) return &parent.held;
    if (parent.by_path) return nullptr;
    // The folders between the nearest held one and the parent, opened again one below the other.
    std::vector<const Folder*> chain;
    const Folder* up = &parent;
    for (; up && !up->held.is_open(); up = up->parent.get()) {
        if (up->by_path) break;
        chain.push_back(up);
    }
    const platform::FolderHandle* at = up && up->held.is_open() ? &up->held : nullptr;
    platform::FolderHandle next;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Folder& f = **it;
        if (!at || !platform::reopen_subfolder(*at, f.name, next, rules_.follow_links) ||
            platform::folder_id(next) != f.id) {
            lost = true;
            if (!f.lost.exchange(true) && *walk_->lost) (*walk_->lost)(f.path);
            tmp.close();
            return nullptr;
        }
        tmp = std::move(next);
        at = &tmp;
    }
    return at;
}

void ParallelWalker::enter(const std::shared_ptr<const Folder>& parent, std::size_t index) {
    if (walk_->stop->is_set()) return;
    const std::string_view name = parent->listing.folders[index];
    platform::FolderHandle tmp;
    bool lost = false;
    const platform::FolderHandle* at = parent_handle(*parent, tmp, lost);
    if (lost) return;
    auto f = std::make_shared<Folder>();
    platform::join_path_into(f->path, parent->path, name);
    f->parent = parent;
    f->depth = parent->depth + 1;
    platform::FolderHandle open;
    platform::ListFailure why = platform::ListFailure::kNone;
    const std::string_view relative = std::string_view(f->path).substr(walk_->relative_begin);
    if (!list(at, name, relative, *f, open, &why)) {
        if (*walk_->unlisted) (*walk_->unlisted)(f->path, why);
        return;
    }
    tmp.close();
    if (!enters(*f, open)) return;
    f->name.assign(name);
    go_on(std::move(f), std::move(open));
}

void ParallelWalker::go_on(std::shared_ptr<Folder> f, platform::FolderHandle open) {
    if (!first_visit(*f, open) || walk_->stop->is_set()) return;
    if (!open.is_open()) {
        f->by_path = true;
    } else if (!f->parent || held_.fetch_add(1) < held_budget_) {
        if (f->parent) f->budget = &held_;
        f->held = std::move(open);
    } else {
        held_.fetch_sub(1);
        f->id = platform::folder_id(open);
    }
    const std::shared_ptr<const Folder> shared = f;
    bool pushed = false;
    if (f->depth < walk_->depth_limit) {
        const platform::NameList& folders = f->listing.folders;
        const std::size_t relative_begin = walk_->relative_begin;
        std::string sub;
        // Pushed last to first, so that this worker takes them in listing order.
        for (std::size_t i = folders.size(); i-- > 0;) {
            if (rules_.leave_out) {
                platform::join_path_into(sub, f->path, folders[i]);
                if (rules_.leave_out(folders[i], std::string_view(sub).substr(relative_begin))) continue;
            }
            push(current_slot, [this, shared, i] { enter(shared, i); });
            pushed = true;
        }
    }
    // They wait while this worker tests the folder's files: for another, if one is free.
    if (pushed) offer();
    (*walk_->visit)(shared, f->held.is_open() ? f->held : open);
}

}  // namespace qm
