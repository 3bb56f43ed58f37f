// The tree cache as a layer of the content test: a file whose remembered summary proves the
// run's terms absent is answered without a read (the answer an absent term gives: a fail, or a
// pass under NOT), and a file read whole leaves its summary for the next run. Files on disk are
// remembered by their identity, ZIP members by their place in an archive whose identity holds.
// Everything else goes to the bytes test as it would without the cache.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/pipeline/content_test.h"

namespace qm::cache {
class TreeCaches;
class SummaryQuery;
}  // namespace qm::cache

namespace qm {

class CachedBytesTest final : public ContentTest {
public:
    // `query` is null when no summary can answer the run's terms: summaries are still made.
    CachedBytesTest(const RunContext& run, cache::TreeCaches& cache, const cache::SummaryQuery* query,
                    const BytesTest& bytes)
        : run_(run), cache_(cache), query_(query), bytes_(bytes) {}
    ContentAnswer test(ContentSource& source) const override;
    bool fails_unread(const platform::FolderHandle* folder, const std::string& folder_path, std::string_view name,
                      const cache::FolderRecord* records) const override;
    // Files on disk answered from their summaries so far.
    std::int64_t answered() const { return answered_.load(); }

private:
    ContentAnswer test_file(ContentSource& source, const std::string& path) const;
    ContentAnswer test_member(ContentSource& source, const MemberSummarySlot& slot) const;
    // What the test answers for a file whose terms are proven absent.
    bool proven_answer() const { return bytes_.matcher().options().invert; }

    const RunContext& run_;
    cache::TreeCaches& cache_;
    const cache::SummaryQuery* query_;
    const BytesTest& bytes_;
    mutable std::atomic<std::int64_t> answered_{0};
};

}  // namespace qm
