#include "engine/content/window_pool.h"

#include <algorithm>
#include <utility>

namespace qm {

WindowPool::Lease& WindowPool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // Otherwise the move below would free the old pair while made_ still counted it.
        if (buffers_) pool_->give_back(std::move(buffers_));
        pool_ = other.pool_;
        buffers_ = std::move(other.buffers_);
    }
    return *this;
}

WindowPool::Lease::~Lease() {
    if (buffers_) pool_->give_back(std::move(buffers_));
}

WindowPool::WindowPool(std::size_t bytes, std::size_t limit) : bytes_(bytes), limit_(std::max<std::size_t>(1, limit)) {}

WindowPool::Lease WindowPool::take() {
    std::unique_lock lock(mu_);
    returned_.wait(lock, [&] { return !free_.empty() || made_ < limit_; });
    if (!free_.empty()) {
        std::unique_ptr<Buffers> b = std::move(free_.back());
        free_.pop_back();
        return Lease(this, std::move(b));
    }
    // Counted before unlocking, so other threads cannot exceed the limit during the allocation.
    ++made_;
    lock.unlock();
    // Not zeroed: only the pages a window actually fills are ever touched.
    auto b = std::make_unique<Buffers>();
    b->read = std::make_unique_for_overwrite<char[]>(bytes_);
    b->decoded = std::make_unique_for_overwrite<char[]>(bytes_);
    return Lease(this, std::move(b));
}

void WindowPool::give_back(std::unique_ptr<Buffers> buffers) {
    {
        std::lock_guard lock(mu_);
        free_.push_back(std::move(buffers));
    }
    returned_.notify_one();
}

std::size_t WindowPool::limit_for(unsigned logical_processors) {
    return std::clamp<std::size_t>(logical_processors / 2, 1, 3);
}

}  // namespace qm
