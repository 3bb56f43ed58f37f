/*
 * Connects libarchive to TarInput and turns its entries into TarMemberInfo records. The open
 * functions build a reader and pass it to start(), which enables formats, installs the callbacks
 * and reads the first header at once, because that is what confirms the format. That header waits
 * in first_ until next() hands it out; later calls read on from the archive. Member data comes
 * through Data::read(), which works on whichever entry libarchive stands at, so headers and data
 * must be taken in archive order.
 */
#include "engine/archive/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <atomic>

#include "engine/archive/member_names.h"

namespace qm::archive {

namespace {
// Relaxed order is enough, as no other data depends on this count.
std::atomic<std::uint64_t> g_opens{0};
}  // namespace

std::uint64_t TarReader::opens() { return g_opens.load(std::memory_order_relaxed); }

// file_ is declared before input_, so the file is in place when input_ takes its reference, and it
// is destroyed after input_.
TarReader::TarReader(platform::InputFile file, const ArchiveLimits& limits, const StopFlag* stop)
    : file_(std::move(file)), input_(*file_, limits, stop) {}

TarReader::TarReader(ByteStream& stream, const ArchiveLimits& limits, const StopFlag* stop)
    : input_(stream, limits, stop) {}

TarReader::TarReader(PositionedBytes& bytes, const ArchiveLimits& limits, const StopFlag* stop)
    : input_(bytes, limits, stop) {}

// Runs before the members are destroyed, so input_ and block_ still exist while libarchive shuts
// down.
TarReader::~TarReader() {
    if (a_) archive_read_free(a_);
}

std::unique_ptr<TarReader> TarReader::open(const std::string& path, const ArchiveLimits& limits, const StopFlag* stop,
                                           std::string* refusal) {
    auto file = platform::InputFile::open(path);
    if (!file) return nullptr;
    g_opens.fetch_add(1, std::memory_order_relaxed);
    Formats formats = Formats::Tar;
    switch (archive_kind(base_name(path))) {
        case ArchiveKind::Other: formats = Formats::Any; break;
        case ArchiveKind::Compressed: formats = Formats::Compressed; break;
        default: break;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return start(std::unique_ptr<TarReader>(new TarReader(std::move(*file), limits, stop)), formats, true, refusal);
}

std::unique_ptr<TarReader> TarReader::open_stream(ByteStream& stream, Formats formats, const ArchiveLimits& limits,
                                                  const StopFlag* stop, DecompressionBudget* budget) {
    std::unique_ptr<TarReader> r(new TarReader(stream, limits, stop));
    // Must come before start(), which already decodes data to read the first header.
    r->set_budget(budget);
    return start(std::move(r), formats, false, nullptr);
}

std::unique_ptr<TarReader> TarReader::open_positioned(PositionedBytes& bytes, Formats formats,
                                                      const ArchiveLimits& limits, const StopFlag* stop,
                                                      DecompressionBudget* budget) {
    std::unique_ptr<TarReader> r(new TarReader(bytes, limits, stop));
    r->set_budget(budget);
    return start(std::move(r), formats, true, nullptr);
}

// Both places need it: input_ charges what it decodes itself, and Data::read() charges what
// libarchive decompresses.
void TarReader::set_budget(DecompressionBudget* budget) {
    budget_ = budget;
    input_.set_budget(budget);
}

std::unique_ptr<TarReader> TarReader::start(std::unique_ptr<TarReader> r, Formats formats, bool seekable,
                                            std::string* refusal) {
    r->a_ = archive_read_new();
    if (!r->a_) return nullptr;
    // No libarchive filters but LZ4: TarInput decodes the others, so that its caps and the stop
    // flag hold. LZ4 needs at most a few MiB by its format.
    archive_read_support_format_tar(r->a_);
    if (formats == Formats::Any) {
        archive_read_support_format_7zip(r->a_);
        archive_read_support_format_rar(r->a_);
        archive_read_support_format_rar5(r->a_);
        archive_read_support_format_cab(r->a_);
        archive_read_support_format_iso9660(r->a_);
        archive_read_support_format_cpio(r->a_);
        archive_read_support_format_xar(r->a_);
        archive_read_support_format_lha(r->a_);
        // The streaming ZIP reader goes by the headers in front of the members, so it needs no
        // seeking.
        if (!seekable) archive_read_support_format_zip_streamable(r->a_);
    }
    if (formats == Formats::Compressed) {
        // The raw format takes any content as one member but bids lowest, so a tar is still
        // recognised as a tar.
        archive_read_support_format_raw(r->a_);
        archive_read_support_filter_lz4(r->a_);
    }
    // The callbacks capture nothing, so they convert to the plain function pointers libarchive
    // takes, and find the reader through `self`. libarchive reads straight from block_, which must
    // stay unchanged until its next request.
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
    auto seek_cb = [](struct ::archive*, void* self, la_int64_t offset, int whence) -> la_int64_t {
        auto* t = static_cast<TarReader*>(self);
        const long long to = t->input_.seek(offset, whence);
        return to < 0 ? ARCHIVE_FATAL : to;
    };
    // Moving the unique_ptr does not move the reader, so this address stays valid after start()
    // returns.
    archive_read_set_callback_data(r->a_, r.get());
    archive_read_set_read_callback(r->a_, read_cb);
    archive_read_set_skip_callback(r->a_, skip_cb);
    if (seekable && formats == Formats::Any) archive_read_set_seek_callback(r->a_, seek_cb);
    const bool opened = archive_read_open1(r->a_) == ARCHIVE_OK;
    if (!opened || !r->read_header(r->first_, r->first_is_dir_)) {
        // Copied even when empty; a caller can thus tell a cap from content that is simply not an
        // archive.
        if (refusal) *refusal = r->input_.refusal();
        // Only a format that has been recognised can say whether its listing is encrypted.
        if (opened && archive_read_has_encrypted_entries(r->a_) > 0) {
            // The reader is returned although it has no header to give, so that the caller can ask
            // encrypted_listing(); next() then returns false at once.
            r->encrypted_listing_ = true;
            return r;
        }
        return nullptr;
    }
    // The mask drops the variant, so ustar, pax and GNU tar all compare equal to
    // ARCHIVE_FORMAT_TAR.
    const int format = archive_format(r->a_) & ARCHIVE_FORMAT_BASE_MASK;
    // libarchive counts the unfiltered input as one, so an LZ4 file gives 2.
    const bool filtered = archive_filter_count(r->a_) > 1;
    r->single_file_ = format == ARCHIVE_FORMAT_RAW;
    // A file that merely carries a compressed name is no compressed file.
    if (r->single_file_ && !filtered && !r->input_.decodes()) return nullptr;
    // A gzip tar was charged in TarInput and must not be charged twice. An LZ4 tar or a 7z member
    // is decompressed by libarchive, so its data is charged when read.
    r->charge_data_ = filtered || (format != ARCHIVE_FORMAT_TAR && format != ARCHIVE_FORMAT_RAW);
    r->first_pending_ = true;
    return r;
}

bool TarReader::read_header(TarMemberInfo& info, bool& is_dir) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a_, &e);
    // A warning still delivers a usable entry; every other result, the end included, stops the
    // reading.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return false;
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    info.path = utf8_or_replacement(name ? name : "");
    // Counts every header, directories and links too, from 0; seek_to() relies on this numbering.
    info.index = next_index_++;
    info.size_known = archive_entry_size_is_set(e) != 0;
    // An unknown size is stored as 0, so size means something only together with size_known.
    info.size = info.size_known ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e))) : 0;
    info.mtime = static_cast<double>(archive_entry_mtime(e)) + static_cast<double>(archive_entry_mtime_nsec(e)) / 1e9;
    // The caller may pass the same record again and again; an old link target must not stay in it.
    info.link_target.clear();
    info.encrypted = archive_entry_is_data_encrypted(e) != 0;
    auto type = archive_entry_filetype(e);
    is_dir = type == AE_IFDIR;
    // Tested before the file type, since a hard link may carry the type of a regular file and
    // would pass for data.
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
    if (encrypted_listing_) return false;
    if (first_pending_) {
        first_pending_ = false;
        info = first_;
        is_dir = first_is_dir_;
        return true;
    }
    return read_header(info, is_dir);
}

// Goes forward only: once member 3 has been handed out, asking for 2 reads to the end and returns
// false. `info` is overwritten on the way.
bool TarReader::seek_to(std::uint64_t index, TarMemberInfo& info) {
    bool is_dir = false;
    while (next(info, is_dir))
        if (info.index == index) return true;
    return false;
}

long long TarReader::Data::read(char* buf, std::size_t n) {
    la_ssize_t r = archive_read_data(r_.a_, buf, n);
    if (r < 0) return -1;
    // The charge follows the decompression, as the amount is not known earlier; over budget, the
    // caller gets -1 instead of the bytes.
    if (r_.charge_data_ && r_.budget_ && !r_.budget_->charge(static_cast<std::uint64_t>(r))) return -1;
    return static_cast<long long>(r);
}

}  // namespace qm::archive
