#include "engine/archive/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <atomic>

#include "engine/archive/member_names.h"

namespace qm::archive {

namespace {
std::atomic<std::uint64_t> g_opens{0};
}  // namespace

std::uint64_t TarReader::opens() { return g_opens.load(std::memory_order_relaxed); }

TarReader::TarReader(platform::InputFile file, const ArchiveLimits& limits, const StopFlag* stop)
    : file_(std::move(file)), input_(file_, limits, stop) {}

TarReader::~TarReader() {
    if (a_) archive_read_free(a_);
}

std::unique_ptr<TarReader> TarReader::open(const std::string& path, const ArchiveLimits& limits, const StopFlag* stop,
                                           std::string* refusal) {
    auto file = platform::InputFile::open(path);
    if (!file) return nullptr;
    g_opens.fetch_add(1, std::memory_order_relaxed);
    std::unique_ptr<TarReader> r(new TarReader(std::move(*file), limits, stop));
    r->a_ = archive_read_new();
    if (!r->a_) return nullptr;
    // No libarchive filters: TarInput decodes, so that its caps and the stop flag hold.
    archive_read_support_format_tar(r->a_);
    auto read_cb = [](struct ::archive*, void* self, const void** buf) -> la_ssize_t {
        auto* t = static_cast<TarReader*>(self);
        long long n = t->input_.read(t->block_, sizeof t->block_);
        if (n < 0) return ARCHIVE_FATAL;
        *buf = t->block_;
        return static_cast<la_ssize_t>(n);
    };
    // A plain tar skips unread data by position at no cost; a compressed one decodes through it.
    auto skip_cb = [](struct ::archive*, void* self, la_int64_t request) -> la_int64_t {
        auto* t = static_cast<TarReader*>(self);
        return static_cast<la_int64_t>(t->input_.skip(static_cast<std::uint64_t>(request < 0 ? 0 : request)));
    };
    archive_read_set_callback_data(r->a_, r.get());
    archive_read_set_read_callback(r->a_, read_cb);
    archive_read_set_skip_callback(r->a_, skip_cb);
    if (archive_read_open1(r->a_) != ARCHIVE_OK || !r->read_header(r->first_, r->first_is_dir_)) {
        if (refusal) *refusal = r->input_.refusal();
        return nullptr;
    }
    r->first_pending_ = true;
    return r;
}

bool TarReader::read_header(TarMemberInfo& info, bool& is_dir) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a_, &e);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return false;
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    info.path = utf8_or_replacement(name ? name : "");
    info.index = next_index_++;
    info.size =
        archive_entry_size_is_set(e) ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e))) : 0;
    info.mtime = static_cast<double>(archive_entry_mtime(e)) + static_cast<double>(archive_entry_mtime_nsec(e)) / 1e9;
    info.link_target.clear();
    auto type = archive_entry_filetype(e);
    is_dir = type == AE_IFDIR;
    if (const char* hard = archive_entry_hardlink(e)) {
        info.kind = TarMemberInfo::Kind::HardLink;
        info.link_target = utf8_or_replacement(hard);
    } else if (type == AE_IFLNK) {
        info.kind = TarMemberInfo::Kind::SymLink;
        const char* target = archive_entry_symlink(e);
        info.link_target = utf8_or_replacement(target ? target : "");
    } else if (type == AE_IFREG) {
        info.kind = TarMemberInfo::Kind::Data;
    } else {
        info.kind = TarMemberInfo::Kind::NoData;
    }
    return true;
}

bool TarReader::next(TarMemberInfo& info, bool& is_dir) {
    if (first_pending_) {
        first_pending_ = false;
        info = first_;
        is_dir = first_is_dir_;
        return true;
    }
    return read_header(info, is_dir);
}

bool TarReader::seek_to(std::uint64_t index, TarMemberInfo& info) {
    bool is_dir = false;
    while (next(info, is_dir))
        if (info.index == index) return true;
    return false;
}

long long TarReader::Data::read(char* buf, std::size_t n) {
    la_ssize_t r = archive_read_data(r_.a_, buf, n);
    return r < 0 ? -1 : static_cast<long long>(r);
}

}  // namespace qm::archive
