#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "engine/copy/copier.h"
#include "engine/copy/pending_copy.h"
#include "platform/file_copy.h"
#include "platform/local_time.h"
#include "platform/join_path.h"
#include "platform/regular_file.h"
#include "text/path_parts.h"
#include "text/time_text.h"

namespace qm::copy {

namespace {

constexpr std::size_t kCopyBlock = 1048576;
constexpr std::uint64_t kProgressStep = 5242880;

// One block buffer per thread, reused for every copy that thread makes.
char* copy_buffer() {
    thread_local std::unique_ptr<char[]> buf(new char[kCopyBlock]);
    return buf.get();
}

}  // namespace

std::string Copier::create_copy_folder() const {
    const std::string stamp = text::copy_folder_stamp(platform::to_local_time(std::floor(run_.now())));
    std::string error = platform::make_folders(run_.config.target_copy_path);
    if (!error.empty()) throw std::runtime_error(error);
    // The run's folder is always one this run made: whatever sits at the stamped name (a run of
    // the same second, or a link that would lead the copies elsewhere) is passed over.
    const std::string stamped = platform::join_path(run_.config.target_copy_path, stamp);
    for (int n = 1; n < 100000; ++n) {
        std::string folder = n == 1 ? stamped : stamped + "_" + std::to_string(n);
        switch (platform::make_new_folder(folder, &error)) {
            case platform::NewFolder::Created: return folder;
            case platform::NewFolder::Exists: continue;
            case platform::NewFolder::Failed: throw std::runtime_error(error);
        }
    }
    throw std::runtime_error("no free name for the copy folder: '" + stamped + "'");
}

void Copier::log_failure(const std::string& name, const std::string& reason) const {
    run_.log("Err Copy: " + name + ": " + reason, LogKind::kError);
}

void Copier::copy_file(const std::string& filepath, const std::string& filename, const std::string& target_dir) const {
    if (text::path_folder(filepath) == target_dir) return;
    auto src = platform::InputFile::open(filepath);
    if (!src) {
        // A source that is no regular file is not copied, and that is no failure.
        if (std::string reason = platform::last_error_text(); !reason.empty()) log_failure(filepath, reason);
        return;
    }
    const std::uint64_t size = src->size();
    auto dest = PendingCopy::create(target_dir);
    if (!dest) {
        log_failure(filepath, platform::last_error_text());
        return;
    }
    auto failed = [&](const std::string& reason) { log_failure(filepath, reason); };

    // In-kernel copying where the platform offers it; files that claim to be empty (as some
    // pseudo-file systems do) and platforms without it go through the block buffer.
    bool in_kernel = size > 0;
    std::uint64_t done = 0;
    for (;;) {
        if (run_.stop.is_set()) return;  // the pending copy removes its partial file
        long long n = -1;
        if (in_kernel) {
            // Fill the whole block, so that progress keeps falling on multiples of 5 MiB.
            n = 0;
            while (n < static_cast<long long>(kCopyBlock)) {
                long long r = dest->copy_from(*src, kCopyBlock - static_cast<std::size_t>(n));
                if (r == platform::OutputFile::kCopyUnsupported || (r == 0 && done + n < size)) {
                    in_kernel = false;
                    break;
                }
                if (r < 0) return failed(dest->error());
                if (r == 0) break;
                n += r;
                // The end (or any growth) is found with a plain read: under a file-size limit the
                // kernel fails even an empty in-kernel copy once the copy has reached the limit.
                if (done + n >= size) {
                    in_kernel = false;
                    break;
                }
            }
            if (!in_kernel && n == 0) continue;
        } else {
            char* buf = copy_buffer();
            n = src->read(buf, kCopyBlock);
            if (n < 0) return failed(platform::last_error_text());
            if (n > 0 && !dest->write(buf, static_cast<std::size_t>(n))) return failed(dest->error());
        }
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
        run_.stats.copy_bytes.fetch_add(n, std::memory_order_relaxed);
        if (size > kProgressStep && done % kProgressStep == 0) {
            double percent = static_cast<double>(done) / static_cast<double>(size) * 100.0;
            run_.queue.put({ResultMessage::Kind::Progress, filename, percent, false, {}, -1});
        }
    }
    dest->copy_times_and_mode_from(*src);
    if (!commit(*dest, filepath, filename)) return;
    run_.queue.put({ResultMessage::Kind::Progress, "", 0, false, {}, -1});
}

std::optional<std::string> Copier::copy_stream(ByteStream& data, const std::string& shown, const std::string& filename,
                                               const std::string& target_dir,
                                               const std::function<std::string()>& unreadable) const {
    auto dest = PendingCopy::create(target_dir);
    if (!dest) {
        log_failure(shown, platform::last_error_text());
        return std::nullopt;
    }
    char* buf = copy_buffer();
    for (;;) {
        if (run_.stop.is_set()) return std::nullopt;  // the pending copy removes its partial file
        const long long n = data.read(buf, kCopyBlock);
        // A CRC or size that does not match shows only here; the pending copy removes its file.
        if (n < 0) {
            log_failure(shown, unreadable());
            return std::nullopt;
        }
        if (n == 0) break;
        if (!dest->write(buf, static_cast<std::size_t>(n))) {
            log_failure(shown, dest->error());
            return std::nullopt;
        }
    }
    return commit(*dest, shown, filename);
}

std::optional<std::string> Copier::commit(PendingCopy& copy, const std::string& shown,
                                          const std::string& filename) const {
    std::optional<std::string> made = copy.commit(filename, run_.now());
    if (made) run_.stats.copied.fetch_add(1, std::memory_order_relaxed);
    else log_failure(shown, copy.error());
    return made;
}

std::string Copier::speed_text() const {
    double start = run_.stats.start_time.load();
    if (start == 0) return "0.0 MB/s";
    double elapsed = run_.now() - start;
    if (elapsed < 0.1) return "0.0 MB/s";
    double speed = static_cast<double>(run_.stats.copy_bytes.load()) / elapsed / 1048576.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f MB/s", speed);
    return buf;
}

}  // namespace qm::copy
