/*
 * Finds one member of an archive again from its recorded path and either opens it as a byte stream
 * or copies it into a folder. Extraction opens the stream first, then pumps it into a pending
 * copy, which gets its final name only once the stream has ended without an error. Failures come
 * back as null or an empty optional, with a text in the caller's error string if one was given.
 */
#include "engine/archive/found_member.h"

#include <vector>

#include "engine/archive/member_names.h"
#include "engine/archive/member_source.h"
#include "engine/archive/tar_reader.h"
#include "engine/archive/zip_reader.h"
#include "engine/copy/pending_copy.h"
#include "platform/file_copy.h"

namespace qm::archive {

namespace {

constexpr const char* kUnreadable = "unreadable or damaged archive data";

// Looks the member up by exact path, through the directory for a ZIP and by reading entries in
// order for the other kinds. An archive that cannot be opened gives the same empty result as a
// path that is not there.
std::optional<MemberInfo> find_record(const MemberPath& m, const ArchiveLimits& limits, const StopFlag* stop) {
    if (archive_kind(m.archive) == ArchiveKind::Zip) {
        auto file = platform::InputFile::open(m.archive);
        if (!file) return std::nullopt;
        auto dir = ZipDirectory::locate(*file);
        if (!dir) return std::nullopt;
        std::optional<MemberInfo> found;
        dir->for_each(*file, [&](ZipMemberInfo&& info) {
            // The callback returns nothing and so cannot end the walk; the check on found makes
            // the first of several equal paths win, as the early return does for a tar.
            if (!found && info.path == m.member) found = std::move(info);
        });
        return found;
    }
    auto reader = TarReader::open(m.archive, limits, stop);
    if (!reader) return std::nullopt;
    TarMemberInfo info;
    bool is_dir = false;
    while (reader->next(info, is_dir)) {
        // A compressed file's one member is named after the archive, not by its header.
        if (reader->is_single_file()) info.path = decompressed_name(base_name(m.archive));
        if (!is_dir && info.path == m.member) return MemberInfo(info);
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<ByteStream> open_found_member(const MemberPath& member, const ArchiveLimits& limits,
                                              const StopFlag* stop, std::string* error) {
    if (!member.chain.empty()) {
        // Below the disk a record is only its path: the nested levels are read as streams.
        TarMemberInfo last;
        last.path = member.member;
        auto stream = open_member_fresh(member.archive, member.chain, MemberInfo(last), limits, stop);
        if (!stream && error) *error = "member not found in the archive";
        return stream;
    }
    const std::optional<MemberInfo> record = find_record(member, limits, stop);
    if (!record) {
        if (error) *error = "member not found in the archive";
        return nullptr;
    }
    auto stream = open_member_fresh(member.archive, *record, limits, stop);
    if (!stream && error) *error = kUnreadable;
    return stream;
}

// The stream is opened before the pending copy is created, so a member that is not found never
// starts one.
std::optional<std::string> extract_found_member(const MemberPath& member, const std::string& folder, double now,
                                                std::string* error, const StopFlag* stop) {
    std::string why;
    auto stream = open_found_member(member, {}, stop, &why);
    if (!stream) {
        if (error) *error = why;
        return std::nullopt;
    }
    auto dest = copy::PendingCopy::create(folder);
    if (!dest) {
        if (error) *error = platform::last_error_text();
        return std::nullopt;
    }
    // Up to 65536 bytes are held at a time, whatever the member's size.
    std::vector<char> buf(1 << 16);
    for (;;) {
        const long long n = stream->read(buf.data(), buf.size());
        // A CRC that does not match shows only at the end; the pending copy removes its file.
        if (n < 0) {
            if (error) *error = kUnreadable;
            return std::nullopt;
        }
        // Zero is the end of the data, so an empty member still reaches commit.
        if (n == 0) break;
        if (!dest->write(buf.data(), static_cast<std::size_t>(n))) {
            if (error) *error = dest->error();
            return std::nullopt;
        }
    }
    auto written = dest->commit(safe_file_name(base_name(member.member)), now);
    if (!written && error) *error = dest->error();
    return written;
}

}  // namespace qm::archive
