#include "engine/archive/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>
#include <string_view>

#include "engine/archive/member_names.h"

namespace qm::archive {

namespace {

std::atomic<std::uint64_t> g_opens{0};

// Each member that must be passed without decoding its 7z folder, after data has been read,
// costs a fresh open; past this many the archive is taken as damaged, so that a hostile one
// cannot make its listing quadratic.
constexpr int kMaxReopens = 64;

// A member path as the 7z header and libarchive both give it: "/" for "\\", no trailing "/".
std::string comparable(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

std::uint32_t le16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t le32(const std::string& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// The ZIP methods libarchive decodes as a stream.
bool libarchive_decodes_zip(int method) {
    static constexpr int kMethods[] = {0, 8, 12, 14, 93, 95, 98};
    return std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods);
}

// The dictionary that the first block of an xz stream declares; nullopt when the bytes (the
// stream header and the block header) show none.
std::optional<std::uint64_t> xz_first_dictionary(const std::string& b) {
    if (b.size() < 14 ||
        b.compare(0, 6,
                  std::string_view("\xFD"
                                   "7zXZ\0",
                                   6)) != 0)
        return std::nullopt;
    const std::size_t end = std::min<std::size_t>(b.size(), 12 + (static_cast<unsigned char>(b[12]) + 1u) * 4u);
    const auto flags = static_cast<unsigned char>(b[13]);
    std::size_t at = 14;
    auto vli = [&](std::uint64_t& v) {
        v = 0;
        for (int i = 0; i < 9 && at < end; ++i) {
            const auto c = static_cast<unsigned char>(b[at++]);
            v |= static_cast<std::uint64_t>(c & 0x7F) << (7 * i);
            if (!(c & 0x80)) return true;
        }
        return false;
    };
    std::uint64_t ignored = 0;
    if ((flags & 0x40) && !vli(ignored)) return std::nullopt;
    if ((flags & 0x80) && !vli(ignored)) return std::nullopt;
    for (unsigned i = 0; i <= (flags & 3u); ++i) {
        std::uint64_t id = 0, size = 0;
        if (!vli(id) || !vli(size) || size > end - at) return std::nullopt;
        if (id == 0x21 && size == 1) {
            const auto p = static_cast<unsigned char>(b[at]);
            return p >= 40 ? 0xFFFFFFFFull : static_cast<std::uint64_t>(2 | (p & 1)) << (p / 2 + 11);
        }
        at += static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

}  // namespace

std::uint64_t TarReader::opens() { return g_opens.load(std::memory_order_relaxed); }

TarReader::TarReader(platform::InputFile file, const ArchiveLimits& limits, const StopFlag* stop)
    : file_(std::move(file)), input_(*file_, limits, stop), limits_(limits) {
    own_time_ = file_->mtime();
}

TarReader::TarReader(ByteStream& stream, const ArchiveLimits& limits, const StopFlag* stop)
    : input_(stream, limits, stop), limits_(limits) {}

TarReader::TarReader(PositionedBytes& bytes, const ArchiveLimits& limits, const StopFlag* stop)
    : input_(bytes, limits, stop), limits_(limits) {}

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
                                                  const StopFlag* stop, DecompressionBudget* budget,
                                                  std::string* refusal) {
    std::unique_ptr<TarReader> r(new TarReader(stream, limits, stop));
    r->set_budget(budget);
    // A ZIP read as a stream is looked at as it passes (check_zip_member).
    if (formats == Formats::Any) r->input_.keep_history();
    return start(std::move(r), formats, false, refusal);
}

std::unique_ptr<TarReader> TarReader::open_positioned(PositionedBytes& bytes, Formats formats,
                                                      const ArchiveLimits& limits, const StopFlag* stop,
                                                      DecompressionBudget* budget, std::string* refusal) {
    std::unique_ptr<TarReader> r(new TarReader(bytes, limits, stop));
    r->set_budget(budget);
    return start(std::move(r), formats, true, refusal);
}

// Both places need it: input_ charges what it decodes itself, and Data::read() charges what
// libarchive decompresses.
void TarReader::set_budget(DecompressionBudget* budget) {
    budget_ = budget;
    input_.set_budget(budget);
}

bool TarReader::open_archive(bool with_tar) {
    a_ = archive_read_new();
    if (!a_) return false;
    // No libarchive filters but LZ4: TarInput decodes the others, so that its caps and the stop
    // flag hold. LZ4 needs at most a few MiB by its format.
    if (with_tar) archive_read_support_format_tar(a_);
    if (formats_ == Formats::Any) {
        archive_read_support_format_7zip(a_);
        archive_read_support_format_rar(a_);
        archive_read_support_format_rar5(a_);
        archive_read_support_format_cab(a_);
        archive_read_support_format_iso9660(a_);
        archive_read_support_format_cpio(a_);
        archive_read_support_format_xar(a_);
        archive_read_support_format_lha(a_);
        if (!seekable_) archive_read_support_format_zip_streamable(a_);
    }
    if (formats_ == Formats::Compressed) {
        archive_read_support_format_raw(a_);
        archive_read_support_filter_lz4(a_);
    }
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
    archive_read_set_callback_data(a_, this);
    archive_read_set_read_callback(a_, read_cb);
    archive_read_set_skip_callback(a_, skip_cb);
    if (seekable_ && formats_ == Formats::Any) archive_read_set_seek_callback(a_, seek_cb);
    return archive_read_open1(a_) == ARCHIVE_OK;
}

std::unique_ptr<TarReader> TarReader::start(std::unique_ptr<TarReader> r, Formats formats, bool seekable,
                                            std::string* refusal) {
    r->formats_ = formats;
    r->seekable_ = seekable;
    // A 7z's header is read first: libarchive would make its decoders with whatever memory the
    // header declares.
    if (PositionedBytes* bytes = r->input_.positioned(); bytes && seekable && formats == Formats::Any) {
        SevenZipIndex index;
        switch (SevenZipIndex::read(*bytes, r->limits_, index)) {
            case SevenZipIndex::Outcome::Read:
                r->folder_failure_.assign(index.folders.size(), {});
                r->seven_ = std::move(index);
                break;
            case SevenZipIndex::Outcome::TooBig:
                if (refusal) *refusal = memory_refusal(r->limits_);
                return nullptr;
            case SevenZipIndex::Outcome::Unreadable: return nullptr;
            default: break;
        }
    }
    // An all-zero first block is an empty tar to libarchive, which then lists nothing at all: a
    // compressed file's data so led (a disk image) is the one member it is.
    const bool with_tar = formats != Formats::Compressed || !r->input_.begins_with_zero_block();
    const bool opened = r->open_archive(with_tar);
    if (!r->a_) return nullptr;
    if (!opened || !r->read_header(r->first_, r->first_is_dir_)) {
        if (refusal) *refusal = r->refusal();
        // Only a format that has been recognised can say whether its listing is encrypted.
        if (opened && archive_read_has_encrypted_entries(r->a_) > 0) {
            r->encrypted_listing_ = true;
            return r;
        }
        return nullptr;
    }
    const int format = archive_format(r->a_) & ARCHIVE_FORMAT_BASE_MASK;
    const bool filtered = archive_filter_count(r->a_) > 1;
    r->single_file_ = format == ARCHIVE_FORMAT_RAW;
    // A file that merely carries a compressed name is no compressed file.
    if (r->single_file_ && !filtered && !r->input_.decodes()) return nullptr;
    if (r->single_file_) {
        r->stored_time_ = r->input_.stored_time();
        r->stated_size_ = r->input_.stated_size();
    }
    if (format != ARCHIVE_FORMAT_7ZIP) r->seven_.reset();
    r->charge_data_ = filtered || (format != ARCHIVE_FORMAT_TAR && format != ARCHIVE_FORMAT_RAW);
    r->first_pending_ = true;
    return r;
}

bool TarReader::read_header(TarMemberInfo& info, bool& is_dir) {
    if (unsafe_to_pass_ && decoded_ && !reopen()) return false;
    unsafe_to_pass_ = false;
    data_failure_.reset();
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(a_, &e);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        damaged_ = rc != ARCHIVE_EOF && !input_.interrupted();
        return false;
    }
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    info.path = utf8_or_replacement(name ? name : "");
    info.index = next_index_++;
    info.size_known = archive_entry_size_is_set(e) != 0;
    info.size = info.size_known ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e))) : 0;
    info.mtime = static_cast<double>(archive_entry_mtime(e)) + static_cast<double>(archive_entry_mtime_nsec(e)) / 1e9;
    info.link_target.clear();
    info.refusal.reset();
    info.encrypted = archive_entry_is_data_encrypted(e) != 0;
    auto type = archive_entry_filetype(e);
    is_dir = type == AE_IFDIR;
    const char* hard = archive_entry_hardlink(e);
    // An entry with a link name and data holds the data itself (cpio, pax); the name says which
    // names share it.
    const bool has_data = info.size_known && info.size > 0;
    if (hard && !has_data) {
        info.kind = TarMemberInfo::Kind::HardLink;
        info.link_target = utf8_or_replacement(hard);
    } else if (type == AE_IFLNK) {
        info.kind = TarMemberInfo::Kind::SymLink;
        const char* target = archive_entry_symlink(e);
        info.link_target = utf8_or_replacement(target ? target : "");
    } else if (type == AE_IFREG || hard) {
        info.kind = TarMemberInfo::Kind::Data;
        if (hard) info.link_target = utf8_or_replacement(hard);
    } else {
        info.kind = TarMemberInfo::Kind::NoData;
    }
    // cpio -H newc keeps the data of a file with several names on the last of them only; the
    // names before it come with none, and libarchive names the first of them as the link of the
    // others.
    const int format = archive_format(a_);
    if ((format == ARCHIVE_FORMAT_CPIO_SVR4_NOCRC || format == ARCHIVE_FORMAT_CPIO_SVR4_CRC) &&
        archive_entry_nlink(e) > 1 && !has_data &&
        (info.kind == TarMemberInfo::Kind::Data || info.kind == TarMemberInfo::Kind::HardLink)) {
        info.kind = TarMemberInfo::Kind::LaterLink;
        info.link_target = hard ? utf8_or_replacement(hard) : info.path;
    }
    encrypted_ = info.encrypted;
    if (seven_) apply_index(info);
    if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP && !seekable_) check_zip_member(info);
    return true;
}

// libarchive makes a ZIP member's LZMA, xz or PPMd decoder with the memory its data declares at
// its start; those bytes are looked at here first, from what libarchive has just been handed.
void TarReader::check_zip_member(TarMemberInfo& info) {
    zip_method_ = -1;
    // libarchive begins where the last member ended and takes the first local header signature
    // from there on.
    const la_int64_t from = archive_read_header_position(a_);
    std::string h, d;
    std::uint64_t need = info.size > 0 ? UINT64_MAX : 0;  // what cannot be seen cannot be told
    std::size_t sig = std::string::npos;
    if (from >= 0 && input_.bytes_at(static_cast<std::uint64_t>(from), 65536, h))
        sig = h.find(std::string_view("PK\x03\x04", 4));
    if (sig != std::string::npos && h.size() - sig >= 30) {
        // libarchive keeps the method in a char: 0x700E is LZMA to it.
        zip_method_ = static_cast<int>(le16(h, sig + 8) & 0xFF);
        const std::uint64_t data = static_cast<std::uint64_t>(from) + sig + 30 + le16(h, sig + 26) + le16(h, sig + 28);
        if (le16(h, sig + 6) & 1) return;  // encrypted: never read
        const bool seen = input_.bytes_at(data, 12 + 1024, d);
        switch (zip_method_) {
            case 14:  // 4 bytes of version and length, then LZMA's properties: its dictionary last
                need = seen && d.size() >= 9 ? le32(d, 5) : UINT64_MAX;
                break;
            case 95: need = seen ? xz_first_dictionary(d).value_or(UINT64_MAX) : UINT64_MAX; break;
            case 98: need = seen && d.size() >= 2 ? ((le16(d, 0) >> 4 & 0xFF) + 1ull) << 20 : UINT64_MAX; break;
            default: need = 0; break;
        }
    }
    if (need <= limits_.decoder_memory) return;
    info.refusal = SkipReason::kTooMuchMemory;
    data_failure_ = info.refusal;
}

void TarReader::apply_index(TarMemberInfo& info) {
    folder_ = -1;
    // libarchive cannot pass an encrypted folder once it has decoded data: it would try to.
    unsafe_to_pass_ = info.encrypted;
    const auto& entries = seven_->entries;
    if (info.index < entries.size() && comparable(entries[info.index].name) == comparable(info.path)) {
        folder_ = entries[info.index].folder;
        if (folder_ < 0) return;
        const auto f = static_cast<std::size_t>(folder_);
        info.refusal =
            seven_->folders[f].memory > limits_.decoder_memory ? SkipReason::kTooMuchMemory : folder_failure_[f];
    } else if (info.size > 0) {
        // The header and libarchive disagree on the entries: the archive's worst folder stands
        // for every member's.
        for (const auto& f : seven_->folders)
            if (f.memory > limits_.decoder_memory) info.refusal = SkipReason::kTooMuchMemory;
    }
    if (!info.refusal) return;
    data_failure_ = info.refusal;
    unsafe_to_pass_ = true;
}

void TarReader::data_failed() {
    if (input_.interrupted()) return;
    if (zip_method_ >= 0 && !libarchive_decodes_zip(zip_method_)) data_failure_ = SkipReason::kUnsupportedMethod;
    if (!seven_) return;
    // A folder that failed may have left libarchive's decoder anywhere: the next member is read
    // by a fresh one.
    unsafe_to_pass_ = true;
    bool known = true;
    if (folder_ >= 0) known = seven_->folders[static_cast<std::size_t>(folder_)].known_methods;
    else
        for (const auto& f : seven_->folders) known = known && f.known_methods;
    if (known) {
        damaged_ = true;
        return;
    }
    data_failure_ = SkipReason::kUnsupportedMethod;
    if (folder_ >= 0) folder_failure_[static_cast<std::size_t>(folder_)] = SkipReason::kUnsupportedMethod;
}

bool TarReader::reopen() {
    archive_read_free(a_);
    a_ = nullptr;
    decoded_ = false;
    if (++reopens_ > kMaxReopens || !input_.rewind() || !open_archive(true)) {
        damaged_ = !input_.interrupted();
        return false;
    }
    // The members already listed are passed without reading: libarchive decodes nothing until
    // data is read.
    for (std::uint64_t i = 0; i < next_index_; ++i) {
        archive_entry* e = nullptr;
        const int rc = archive_read_next_header(a_, &e);
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            damaged_ = !input_.interrupted();
            return false;
        }
    }
    return true;
}

bool TarReader::next(TarMemberInfo& info, bool& is_dir) {
    if (encrypted_listing_ || damaged_) return false;
    if (first_pending_) {
        first_pending_ = false;
        info = first_;
        is_dir = first_is_dir_;
    } else if (!read_header(info, is_dir)) {
        return false;
    }
    if (single_file_) {
        if (!info.size_known && stated_size_) {
            info.size = *stated_size_;
            info.size_known = true;
        }
        if (info.mtime == 0) info.mtime = stored_time_.value_or(own_time_);
    }
    return true;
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
    // No password is ever given: encrypted data is not even tried.
    if (r_.data_failure_ || r_.encrypted_) return -1;
    r_.decoded_ = true;
    la_ssize_t got = archive_read_data(r_.a_, buf, n);
    if (got < 0) {
        r_.data_failed();
        return -1;
    }
    if (r_.charge_data_ && r_.budget_ && !r_.budget_->charge(static_cast<std::uint64_t>(got))) return -1;
    return static_cast<long long>(got);
}

}  // namespace qm::archive
