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

constexpr std::string_view kMark = " > ";
constexpr const char* kUnreadable = "unreadable or damaged archive data";

std::optional<MemberInfo> find_record(const FoundMember& m, const ArchiveLimits& limits, const StopFlag* stop) {
    if (archive_kind(m.archive_path) == ArchiveKind::Zip) {
        auto file = platform::InputFile::open(m.archive_path);
        if (!file) return std::nullopt;
        auto dir = ZipDirectory::locate(*file);
        if (!dir) return std::nullopt;
        std::optional<MemberInfo> found;
        dir->for_each(*file, [&](ZipMemberInfo&& info) {
            if (!found && info.path == m.member_path) found = std::move(info);
        });
        return found;
    }
    auto reader = TarReader::open(m.archive_path, limits, stop);
    if (!reader) return std::nullopt;
    TarMemberInfo info;
    bool is_dir = false;
    while (reader->next(info, is_dir)) {
        // A compressed file's one member is named after the archive, not by its header.
        if (reader->is_single_file()) info.path = decompressed_name(base_name(m.archive_path));
        if (!is_dir && info.path == m.member_path) return MemberInfo(info);
    }
    return std::nullopt;
}

// A member of an archive inside another is opened level by level from the file on disk; its
// record is only its path (the first member of that path in the innermost archive). Tried
// after the outer archive's own members, as a member's name may itself hold " > ".
std::unique_ptr<ByteStream> open_nested_member(const FoundMember& m, const ArchiveLimits& limits,
                                               const StopFlag* stop) {
    const std::size_t inner = m.member_path.rfind(kMark);
    if (inner == std::string::npos) return nullptr;
    TarMemberInfo last;
    last.path = m.member_path.substr(inner + kMark.size());
    return open_member_fresh(m.archive_path + std::string(kMark) + m.member_path.substr(0, inner), MemberInfo(last),
                             limits, stop);
}

}  // namespace

std::optional<FoundMember> split_found_member(std::string_view display_path) {
    const std::size_t cut = display_path.find(kMark);
    if (cut == std::string_view::npos) return std::nullopt;
    return FoundMember{std::string(display_path.substr(0, cut)), std::string(display_path.substr(cut + kMark.size()))};
}

std::unique_ptr<ByteStream> open_found_member(const FoundMember& member, const ArchiveLimits& limits,
                                              const StopFlag* stop, std::string* error) {
    const std::optional<MemberInfo> record = find_record(member, limits, stop);
    if (!record) {
        if (auto nested = open_nested_member(member, limits, stop)) return nested;
        if (error) *error = "member not found in the archive";
        return nullptr;
    }
    auto stream = open_member_fresh(member.archive_path, *record, limits, stop);
    if (!stream && error) *error = kUnreadable;
    return stream;
}

std::optional<std::string> extract_found_member(const FoundMember& member, const std::string& folder, double now,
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
    std::vector<char> buf(1 << 16);
    for (;;) {
        const long long n = stream->read(buf.data(), buf.size());
        // A CRC that does not match shows only at the end; the pending copy removes its file.
        if (n < 0) {
            if (error) *error = kUnreadable;
            return std::nullopt;
        }
        if (n == 0) break;
        if (!dest->write(buf.data(), static_cast<std::size_t>(n))) {
            if (error) *error = dest->error();
            return std::nullopt;
        }
    }
    auto written = dest->commit(safe_file_name(base_name(member.member_path)), now);
    if (!written && error) *error = dest->error();
    return written;
}

}  // namespace qm::archive
