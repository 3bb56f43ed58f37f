/*
 * Keeps the content summaries of an archive's members together in one record, cached as the
 * summary of the archive file itself. The constructor ties the object to the open file's identity
 * and loads the record stored for it. Lookups then answer from that record, newly made summaries
 * are merged into it, and the last step writes the whole record back if something changed and the
 * archive still has its first identity. Without an identity, nothing is loaded or stored.
 */
#include "engine/cache/member_summaries.h"

#include <chrono>
#include <cstring>

#include "engine/cache/content_summary.h"
#include "platform/regular_file.h"

namespace qm::cache {

namespace {

constexpr char kRecordMagic = 'z';

template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <typename T>
bool get(std::string_view& in, T& value) {
    if (in.size() < sizeof(T)) return false;
    std::memcpy(&value, in.data(), sizeof(T));
    in.remove_prefix(sizeof(T));
    return true;
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// After the magic byte, each member takes 8 + 8 + 4 bytes of numbers in the machine's own byte
// order, then its summary: a 72-byte summary adds 92 bytes.
std::string ArchiveMembers::encode(const std::map<std::uint64_t, std::pair<std::uint64_t, std::string>>& members) {
    std::string out(1, kRecordMagic);
    for (const auto& [place, member] : members) {
        put(out, place);
        put(out, member.first);
        put(out, static_cast<std::uint32_t>(member.second.size()));
        out += member.second;
    }
    return out;
}

bool ArchiveMembers::decode(std::string_view in, std::map<std::uint64_t, std::pair<std::uint64_t, std::string>>& out) {
    out.clear();
    if (in.empty() || in[0] != kRecordMagic) return false;
    in.remove_prefix(1);
    while (!in.empty()) {
        std::uint64_t place = 0, bytes = 0;
        std::uint32_t length = 0;
        // A record cut short anywhere is dropped whole, including the members already decoded.
        if (!get(in, place) || !get(in, bytes) || !get(in, length) || in.size() < length) {
            out.clear();
            return false;
        }
        out[place] = {bytes, std::string(in.substr(0, length))};
        in.remove_prefix(length);
    }
    return true;
}

ArchiveMembers::ArchiveMembers(MemberCache& run, const std::string& path, const platform::InputFile& archive)
    : run_(run), path_(path) {
    // Taken before the identity, so the time stored with the record is never later than the
    // identity check.
    started_ = now_seconds();
    // The record is the open file's: the path may name another file by now.
    id_ = file_identity(archive);
    if (!id_ || file_identity(path, &info_) != id_) id_.reset();
    std::string record;
    if (id_ && run_.cache.summary(path, *id_, record)) decode(record, members_);
}

std::optional<std::uint64_t> ArchiveMembers::proven_absent(std::uint64_t place) const {
    if (!run_.query) return std::nullopt;
    const auto it = members_.find(place);
    if (it == members_.end() || !run_.query->proves_no_match(it->second.second)) return std::nullopt;
    run_.answered.fetch_add(1, std::memory_order_relaxed);
    return it->second.first;
}

void ArchiveMembers::keep(std::uint64_t place, std::uint64_t bytes, std::string summary) {
    if (!id_ || summary.empty()) return;
    auto& member = members_[place];
    // An identical summary leaves gained_ alone, so a run that learns nothing new does not rewrite
    // the record.
    if (member.first == bytes && member.second == summary) return;
    member = {bytes, std::move(summary)};
    gained_ = true;
}

void ArchiveMembers::finish(const platform::InputFile& archive) {
    if (!gained_ || !id_) return;
    const std::optional<FileIdentity> after = file_identity(archive);
    if (after && *after == *id_) run_.cache.store_summary(path_, *id_, encode(members_), started_, info_);
}

}  // namespace qm::cache
