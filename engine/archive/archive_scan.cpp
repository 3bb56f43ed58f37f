#include <memory>

#include "engine/archive/member_names.h"
#include "engine/archive/member_source.h"
#include "engine/archive/tar_reader.h"
#include "engine/archive/virtual_entry.h"
#include "engine/archive/zip_reader.h"
#include "engine/copy/pending_copy.h"
#include "engine/search_engine.h"

namespace qm {

namespace {

constexpr std::size_t kCopyBlock = 1048576;

char* extract_buffer() {
    thread_local std::unique_ptr<char[]> buf(new char[kCopyBlock]);
    return buf.get();
}

// Opens a member anew for every call: the way of callers outside a scan.
class FreshSource final : public archive::MemberSource {
public:
    explicit FreshSource(const VirtualEntry& e) : e_(e) {}
    std::unique_ptr<ByteStream> open() override { return archive::open_member_fresh(e_.archive_path(), e_.member_info()); }

private:
    const VirtualEntry& e_;
};

// A ZIP member read from the archive the scan holds open.
class ZipScanSource final : public archive::MemberSource {
public:
    ZipScanSource(platform::InputFile& f, const ZipMemberInfo& m) : f_(f), m_(m) {}
    std::unique_ptr<ByteStream> open() override { return archive::open_zip_member(f_, m_); }

private:
    platform::InputFile& f_;
    const ZipMemberInfo& m_;
};

// A tar member: the first stream is the scan's own position in the archive; a second one (an
// extraction after a content test) or a link's target opens the archive again.
class TarScanSource final : public archive::MemberSource {
public:
    TarScanSource(const std::string& path, archive::TarReader& r, const TarMemberInfo& m,
                  std::unique_ptr<archive::TarLinkIndex>& links)
        : path_(path), reader_(r), m_(m), links_(links) {}
    std::unique_ptr<ByteStream> open() override {
        switch (m_.kind) {
            case TarMemberInfo::Kind::NoData: return nullptr;
            case TarMemberInfo::Kind::Data:
                if (used_) return archive::open_tar_member_at(path_, m_.index);
                used_ = true;
                return std::make_unique<Borrowed>(reader_.data());
            default: {
                // One index of all headers per scan serves every link in the archive.
                if (!links_) {
                    links_ = std::make_unique<archive::TarLinkIndex>();
                    if (!links_->build(path_)) return nullptr;
                }
                auto index = links_->resolve(m_);
                return index ? archive::open_tar_member_at(path_, *index) : nullptr;
            }
        }
    }

private:
    class Borrowed final : public ByteStream {
    public:
        explicit Borrowed(ByteStream& s) : s_(s) {}
        long long read(char* buf, std::size_t n) override { return s_.read(buf, n); }

    private:
        ByteStream& s_;
    };
    const std::string& path_;
    archive::TarReader& reader_;
    const TarMemberInfo& m_;
    std::unique_ptr<archive::TarLinkIndex>& links_;
    bool used_ = false;
};

bool is_data_kind(const MemberInfo& m) {
    const auto* tar = std::get_if<TarMemberInfo>(&m);
    return !tar || tar->kind != TarMemberInfo::Kind::NoData;
}

void extract(SearchEngine& engine, const VirtualEntry& entry, const std::string& target_dir,
             archive::MemberSource& source) {
    constexpr const char* kDamaged = "unreadable or damaged archive data";
    auto stream = source.open();
    if (!stream) return engine.log_copy_failure(entry.full_path(), kDamaged);
    auto dest = copy::PendingCopy::create(target_dir);
    if (!dest) return engine.log_copy_failure(entry.full_path(), platform::last_error_text());
    char* buf = extract_buffer();
    for (;;) {
        long long n = stream->read(buf, kCopyBlock);
        // A CRC or size that does not match shows only here; the pending copy removes its file.
        if (n < 0) return engine.log_copy_failure(entry.full_path(), kDamaged);
        if (n == 0) break;
        if (!dest->write(buf, static_cast<std::size_t>(n))) return engine.log_copy_failure(entry.full_path(), dest->error());
    }
    if (dest->commit(archive::safe_file_name(entry.name())))
        engine.stats.copied.fetch_add(1, std::memory_order_relaxed);
    else
        engine.log_copy_failure(entry.full_path(), dest->error());
}

void member_pipeline(SearchEngine& engine, const VirtualEntry& entry, const TargetDir& target_dir,
                     archive::MemberSource& source) {
    const std::string& name = entry.name();
    bool included = engine.include_test(name);
    if (engine.exclude_test(name) || !included) return;
    if (!engine.check_advanced_filters(entry)) return;
    if (engine.search_content_mode) {
        auto stream = source.open();
        // A member that cannot be read is no match, whatever an inverted test would say.
        if (!stream || !engine.check_stream_content(*stream)) return;
    }
    EntryStat st = *entry.stat();
    engine.stats.matched.fetch_add(1, std::memory_order_relaxed);
    engine.stats.matched_size.fetch_add(static_cast<std::int64_t>(st.st_size), std::memory_order_relaxed);
    engine.result_queue->put({ResultMessage::Kind::Found, entry.full_path(), st.st_mtime, true});
    if (engine.config.do_copy && target_dir && is_data_kind(entry.member_info())) extract(engine, entry, *target_dir, source);
}

}  // namespace

void SearchEngine::scan_archive(const std::string& archive_path, const TargetDir& target_dir) {
    try {
        auto file = platform::InputFile::open(archive_path);
        if (!file) return;
        if (auto dir = archive::ZipDirectory::locate(*file)) {
            dir->for_each(*file, [&](ZipMemberInfo&& m) {
                VirtualEntry entry(archive_path, std::move(m));
                ZipScanSource source(*file, std::get<ZipMemberInfo>(entry.member_info()));
                member_pipeline(*this, entry, target_dir, source);
            });
            return;
        }
        file.reset();
        auto reader = archive::TarReader::open(archive_path);
        if (!reader) return;
        TarMemberInfo m;
        bool is_dir = false;
        std::unique_ptr<archive::TarLinkIndex> links;
        while (reader->next(m, is_dir)) {
            if (is_dir) continue;
            VirtualEntry entry(archive_path, m);
            TarScanSource source(archive_path, *reader, std::get<TarMemberInfo>(entry.member_info()), links);
            member_pipeline(*this, entry, target_dir, source);
        }
    } catch (...) {
        // A member that fails unexpectedly ends this archive's scan, quietly.
    }
}

void SearchEngine::process_virtual_entry(const VirtualEntry& entry, const TargetDir& target_dir) {
    try {
        FreshSource source(entry);
        member_pipeline(*this, entry, target_dir, source);
    } catch (...) {
    }
}

bool SearchEngine::check_archive_content(const std::string& archive_path, const MemberInfo& member_info) const {
    try {
        auto stream = archive::open_member_fresh(archive_path, member_info);
        return stream && check_stream_content(*stream);
    } catch (...) {
        return false;
    }
}

void SearchEngine::extract_from_archive(const VirtualEntry& entry, const TargetDir& target_dir) {
    if (!target_dir || !is_data_kind(entry.member_info())) return;
    try {
        FreshSource source(entry);
        extract(*this, entry, *target_dir, source);
    } catch (...) {
    }
}

}  // namespace qm
