#include "engine/copy/pending_copy.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

namespace qm::copy {

namespace {

// Temporary names only need to be unlikely to clash: creation is exclusive and retried.
std::uint64_t next_temp_id() {
    static std::atomic<std::uint64_t> counter{[] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }()};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::string temp_name(std::uint64_t id) {
    static const char kHex[] = "0123456789abcdef";
    std::string name = ".qm-";
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(id >> shift) & 0xF];
    return name + ".part";
}

long long now_millis() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

}  // namespace

std::optional<PendingCopy> PendingCopy::create(const std::string& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = platform::join_path(folder, temp_name(next_temp_id()));
        platform::OutputFile::Status status{};
        auto out = platform::OutputFile::create_new(path, &status);
        if (out) return PendingCopy(folder, std::move(path), std::move(*out));
        if (status != platform::OutputFile::Status::Exists) return std::nullopt;
    }
    return std::nullopt;
}

PendingCopy::PendingCopy(PendingCopy&& o) noexcept
    : folder_(std::move(o.folder_)), temp_path_(std::move(o.temp_path_)), out_(std::move(o.out_)), done_(o.done_) {
    o.done_ = true;
}

PendingCopy::~PendingCopy() {
    if (done_) return;
    out_.close();
    platform::remove_file(temp_path_);
}

std::optional<std::string> PendingCopy::commit(const std::string& filename) {
    done_ = true;
    if (!out_.close()) {
        platform::remove_file(temp_path_);
        return std::nullopt;
    }
    std::string dest = platform::join_path(folder_, filename);
    auto result = platform::rename_no_replace(temp_path_, dest);
    if (result == platform::RenameResult::Exists) {
        std::string stamp = std::to_string(now_millis());
        dest = platform::join_path(folder_, stamp + "_" + filename);
        result = platform::rename_no_replace(temp_path_, dest);
        // Same name within the same millisecond: number further variants until one is free.
        for (int n = 2; result == platform::RenameResult::Exists && n < 100000; ++n) {
            dest = platform::join_path(folder_, stamp + "_" + std::to_string(n) + "_" + filename);
            result = platform::rename_no_replace(temp_path_, dest);
        }
    }
    if (result != platform::RenameResult::Done) {
        platform::remove_file(temp_path_);
        return std::nullopt;
    }
    return dest;
}

}  // namespace qm::copy
