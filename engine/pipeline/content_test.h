// The content test of one run as layers over one seam. A ContentSource is where a file's content
// is read from: a file on disk (by path, relative to its open folder where one is held), or an
// archive member (a stream of the archive). A ContentTest answers for a source; the run stacks
// them: document text first (a file named like a document is read as its text), then, with the
// tree cache, the cache (cached_content_test.h), then the bytes themselves. Each layer is made
// once per run and only read afterwards, by any number of workers at once.
//
// A test that finds no answer (the file cannot be read, its expressions gave up) reports the
// file skipped itself, with the reason, and fails: the pipeline never reports such a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/byte_stream.h"
#include "engine/content/content_matcher.h"
#include "engine/content/file_hits.h"
#include "engine/run_context.h"

namespace qm {

namespace platform {
class FolderHandle;
}
namespace document {
struct DocumentSettings;
}
namespace cache {
class ArchiveMembers;
struct FolderRecord;
}  // namespace cache

// The summaries of the members of one archive on disk that a member may be answered from, and
// what answering from them must do in its place.
struct MemberSummarySlot {
    cache::ArchiveMembers& members;
    std::uint64_t place;        // the member's place in the archive (its local header's offset)
    std::uint64_t stated_size;  // its size as the archive states it
    // Takes from the archive's decompression budget what reading `bytes` of the member would
    // cost; false when the budget is spent (the scan then lists what is left as skipped).
    std::function<bool(std::uint64_t bytes)> charge;
};

class ContentSource {
public:
    virtual ~ContentSource() = default;
    // The file's own name: what decides whether it is read as a document.
    virtual const std::string& name() const = 0;
    // The path it is reported under.
    virtual const std::string& shown() const = 0;
    // Lists it as skipped; a source read for several names lists each.
    virtual void report_skipped(const RunContext& run, SkipReason reason) const { run.report_skipped(shown(), reason); }
    virtual void report_skipped(const RunContext& run, platform::ListFailure why) const {
        run.report_skipped(shown(), why);
    }
    // A file on disk: its path, and its folder when held open (null: reached by path).
    virtual const std::string* disk_path() const { return nullptr; }
    virtual const platform::FolderHandle* folder() const { return nullptr; }
    // False for a member that has no data of its own (a link not followed).
    virtual bool has_data() const { return true; }
    // A member: its data from its start; nullptr when it cannot be read.
    virtual std::unique_ptr<ByteStream> open() { return nullptr; }
    // A member whose data could not be read is listed skipped, when the reason is known.
    virtual void report_unread(const RunContext& /*run*/) const {}
    // A member, held whole under a name (the document readers read files); later reads and its
    // copy read what is held. nullopt when it cannot be read or held (reported where there is
    // something to say).
    struct Held {
        std::string path;
        std::uint64_t size = 0;
    };
    virtual std::optional<Held> held(const RunContext& /*run*/) { return std::nullopt; }
    // A member of a ZIP archive on disk, with the tree cache: its summaries.
    virtual std::optional<MemberSummarySlot> member_summaries() { return std::nullopt; }
};

struct ContentAnswer {
    bool passes = false;
    // The bytes a member gave when the test read it to its end without a fault.
    std::optional<std::uint64_t> size_read;
    // The file could not be read (reported skipped): its read ended early.
    bool unread = false;
    // A file that passes, when the run counts hits (none under NOT).
    std::shared_ptr<const FileHits> hits;
};

class ContentTest {
public:
    virtual ~ContentTest() = default;
    virtual ContentAnswer test(ContentSource& source) const = 0;
    // True when the file `name` of the folder `folder_path` (held open as `folder`, or null) is
    // known to fail without a read, by what was remembered of the folder (`records`, as the tree
    // cache loaded them): only a layer that remembers answers can say so.
    virtual bool fails_unread(const platform::FolderHandle* /*folder*/, const std::string& /*folder_path*/,
                              std::string_view /*name*/, const cache::FolderRecord* /*records*/) const {
        return false;
    }
};

// The bytes of a file, through a matcher.
class BytesTest final : public ContentTest {
public:
    BytesTest(const RunContext& run, const ContentMatcher& matcher) : run_(run), matcher_(matcher) {}
    ContentAnswer test(ContentSource& source) const override { return test(source, {}); }
    // The same, watched: `watch` is told of the open (a file on disk) and of every byte read.
    ContentAnswer test(ContentSource& source, const ContentMatcher::ReadWatch& watch) const;
    const ContentMatcher& matcher() const { return matcher_; }

private:
    const RunContext& run_;
    const ContentMatcher& matcher_;
};

// Whether a file of this name is read as document text (Office and OpenDocument packages, PDF)
// rather than as its bytes: the one rule the content test and the preview share.
bool reads_as_document(std::string_view name, bool documents_searched);

// Document text first: a file or member named like a document is tested on its text, which is
// UTF-8 whatever the run's encoding; one whose content is no document, and every other file, goes
// to `bytes`.
class DocumentTest final : public ContentTest {
public:
    DocumentTest(const RunContext& run, const ContentMatcher& text_matcher, const document::DocumentSettings& settings,
                 const ContentTest& bytes)
        : run_(run), text_matcher_(text_matcher), settings_(settings), bytes_(bytes) {}
    ContentAnswer test(ContentSource& source) const override;
    bool fails_unread(const platform::FolderHandle* folder, const std::string& folder_path, std::string_view name,
                      const cache::FolderRecord* records) const override;

private:
    const RunContext& run_;
    const ContentMatcher& text_matcher_;
    const document::DocumentSettings& settings_;
    const ContentTest& bytes_;
};

}  // namespace qm
