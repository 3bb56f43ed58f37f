#include "engine/pipeline/cached_content_test.h"

#include <chrono>
#include <optional>
#include <string>

#include "engine/cache/content_summary.h"
#include "engine/cache/member_summaries.h"
#include "engine/cache/tree_cache.h"
#include "platform/join_path.h"

namespace qm {

ContentAnswer CachedBytesTest::test(ContentSource& source) const {
    if (const std::string* path = source.disk_path()) return test_file(source, *path);
    if (const std::optional<MemberSummarySlot> slot = source.member_summaries()) return test_member(source, *slot);
    return bytes_.test(source);
}

ContentAnswer CachedBytesTest::test_file(ContentSource& source, const std::string& path) const {
    // The summary is kept only for a whole read of the file the open stamped, under that stamp, and
    // the cache refuses stamps too close to the read. No look after the read is needed: a change
    // during the read gives the file a change time past the read's start, so the stamp it keeps
    // is no longer this one, and the summary is never used for it.
    const double started = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string& name = source.name();
    platform::FileInfo info;
    if (query_ && cache_.remembers(path)) {
        const std::optional<cache::FileIdentity> id = cache_.answerable_identity(source.folder(), name, path, &info);
        thread_local std::string summary;
        if (id && cache_.summary(path, *id, summary) && query_->proves_no_match(summary)) {
            answered_.fetch_add(1, std::memory_order_relaxed);
            return {proven_answer(), std::nullopt, false, {}};
        }
    }
    // Otherwise the stamp before the read is the one the open takes anyway.
    std::optional<cache::SummaryBuilder> builder;
    std::uint64_t seen = 0;
    std::optional<cache::FileIdentity> before;
    ContentMatcher::ReadWatch watch;
    watch.opened = [&](const platform::InputFile& file) {
        before = cache::opened_identity(file, name, &info);
        if (before) builder.emplace(before->size);
    };
    watch.seen = [&](std::string_view bytes) {
        if (builder) builder->add(bytes);
        seen += bytes.size();
    };
    const ContentAnswer answer = bytes_.test(source, watch);
    if (!answer.unread && builder && seen == before->size && !run_.stop.is_set())
        cache_.store_summary(path, *before, builder->finish(), started, info);
    return answer;
}

ContentAnswer CachedBytesTest::test_member(ContentSource& source, const MemberSummarySlot& slot) const {
    if (const std::optional<std::uint64_t> proven = slot.members.proven_absent(slot.place)) {
        // The same bytes as when the summary was made: reading them would charge the budget this
        // much, and the test would answer what an absent term gives.
        if (!slot.charge(*proven)) return {};
        if (!proven_answer()) return {};
        return {true, proven, false, {}};
    }
    cache::SummaryBuilder builder(slot.stated_size);
    ContentMatcher::ReadWatch watch;
    watch.seen = [&](std::string_view bytes) { builder.add(bytes); };
    const ContentAnswer answer = bytes_.test(source, watch);
    if (answer.size_read) slot.members.keep(slot.place, *answer.size_read, builder.finish());
    return answer;
}

bool CachedBytesTest::fails_unread(const platform::FolderHandle* folder, const std::string& folder_path,
                                   std::string_view name, const cache::FolderRecord* records) const {
    // Under NOT a proof of absence is a pass; nothing loaded for the folder proves nothing.
    if (!query_ || proven_answer() || !records) return false;
    thread_local std::string file_name, file_path;
    file_name.assign(name);
    platform::join_path_into(file_path, folder_path, name);
    const std::optional<cache::FileIdentity> id = cache_.answerable_identity(folder, file_name, file_path);
    if (!id || !cache::TreeCaches::test_loaded(records, name, *id, [this](std::string_view summary) {
            return query_->proves_no_match(summary);
        }))
        return false;
    answered_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace qm
