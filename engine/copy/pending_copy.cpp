#include "engine/copy/pending_copy.h"
#include "platform/join_path.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "engine/copy/copy_names.h"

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

// The temporary names in use, for remove_unfinished_copies. Whoever takes a name out of its slot
// (its copy, or the remover on the way out) owns the text: an exchange hands it over, so a signal
// handler never reads text that a worker frees. More copies at once than slots (far more than
// workers) go unlisted.
constexpr std::size_t kSlots = 256;
std::array<std::atomic<char*>, kSlots> g_unfinished{};
// The texts the remover took out: it may not free them, so they stay here, still reachable.
std::array<std::atomic<char*>, kSlots> g_removed{};

int list_unfinished(const std::string& path) {
    char* text = new char[path.size() + 1];
    std::memcpy(text, path.c_str(), path.size() + 1);
    for (std::size_t i = 0; i < kSlots; ++i) {
        char* expected = nullptr;
        if (g_unfinished[i].compare_exchange_strong(expected, text)) return static_cast<int>(i);
    }
    delete[] text;
    return -1;
}

void unlist(int slot) {
    if (slot >= 0) delete[] g_unfinished[static_cast<std::size_t>(slot)].exchange(nullptr);
}

}  // namespace

void remove_unfinished_copies() {
    static_assert(std::atomic<char*>::is_always_lock_free);
    // The texts taken out are left to the ending process: freeing is not safe in a handler.
    for (std::size_t i = 0; i < kSlots; ++i) {
        char* path = g_unfinished[i].exchange(nullptr);
        if (!path) continue;
        platform::remove_file(path);
        g_removed[i].store(path);
    }
}

PendingCopy::PendingCopy(std::string folder, std::string temp_path, platform::OutputFile out)
    : folder_(std::move(folder)), temp_path_(std::move(temp_path)), out_(std::move(out)) {
    if (!temp_path_.empty()) slot_ = list_unfinished(temp_path_);
}

std::optional<PendingCopy> PendingCopy::create(const std::string& folder, Naming naming) {
    if (naming == Naming::Unnamed) {
        platform::OutputFile::Status status{};
        auto out = platform::OutputFile::create_unnamed(folder, &status);
        if (out) return PendingCopy(folder, std::string(), std::move(*out));
        if (status != platform::OutputFile::Status::Unsupported) return std::nullopt;
    }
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
    : folder_(std::move(o.folder_)),
      temp_path_(std::move(o.temp_path_)),
      out_(std::move(o.out_)),
      slot_(o.slot_),
      done_(o.done_),
      error_(std::move(o.error_)) {
    o.done_ = true;
    o.slot_ = -1;
}

PendingCopy::~PendingCopy() {
    if (done_) return;
    out_.close();
    if (!temp_path_.empty()) platform::remove_file(temp_path_);
    unlist(slot_);
}

bool PendingCopy::write(const char* buf, std::size_t n) {
    if (out_.write_all(buf, n)) return true;
    error_ = platform::last_error_text();
    return false;
}

long long PendingCopy::copy_from(platform::InputFile& src, std::size_t n) {
    const long long r = out_.copy_from(src, n);
    if (r == -1) error_ = platform::last_error_text();
    return r;
}

void PendingCopy::fail() {
    error_ = platform::last_error_text();
    out_.close();
    if (!temp_path_.empty()) platform::remove_file(temp_path_);
    unlist(slot_);
}

platform::RenameResult PendingCopy::place(const std::string& dest) {
    return temp_path_.empty() ? out_.link_as(dest) : platform::rename_no_replace(temp_path_, dest);
}

std::optional<std::string> PendingCopy::commit(const std::string& filename, double now) {
    done_ = true;
    // A named file is closed first, so that a failure to store its data keeps it from its name;
    // an unnamed one needs its handle to get a name and is closed after.
    if (!temp_path_.empty() && !out_.close()) {
        fail();
        return std::nullopt;
    }
    std::string dest = platform::join_path(folder_, filename);
    auto result = place(dest);
    if (result == platform::RenameResult::Exists) {
        auto prefixed = [&](const std::string& prefix) {
            return platform::join_path(folder_, prefix + fit_name(filename, kMaxNameBytes - prefix.size()));
        };
        const std::string stamp = std::to_string(static_cast<long long>(std::floor(now * 1000)));
        dest = prefixed(stamp + "_");
        result = place(dest);
        // Same name within the same millisecond: number further variants until one is free.
        for (int n = 2; result == platform::RenameResult::Exists && n < 100000; ++n) {
            dest = prefixed(stamp + "_" + std::to_string(n) + "_");
            result = place(dest);
        }
    }
    if (result != platform::RenameResult::Done) {
        fail();
        return std::nullopt;
    }
    unlist(slot_);
    if (temp_path_.empty() && !out_.close()) {
        error_ = platform::last_error_text();
        platform::remove_file(dest);
        return std::nullopt;
    }
    return dest;
}

}  // namespace qm::copy
