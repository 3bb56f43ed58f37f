// Lists where a stream's content hits are, for showing them: every occurrence of the run's
// content terms (by ContentMatcher's own rules) with lines of context around it. Text streams
// are decoded as the content test reads them (undecodable pieces shown as U+FFFD) and cut into
// lines; hex terms are shown as rows of 16 bytes, with their offsets, and so are the hits in a
// binary file (a NUL byte in the first read of a file not read as UTF-16), where the text terms
// are found in the file's own bytes.
//
// Memory stays bounded whatever the stream's size: one read of ContentMatcher::kReadSize, the
// line being read (at most kMaxLineBytes; a longer line is taken in pieces of that size, each
// searched alone), and the context lines kept already cut for showing. Listing stops after
// `max_hits` occurrences and the context after the last one. Plain function; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/byte_stream.h"
#include "engine/content/content_matcher.h"
#include "engine/content/file_hits.h"
#include "engine/stats.h"

namespace qm {

// A line longer than this is searched in pieces of this many bytes.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;
// A line longer than this is shown as the stretches around its hits (or its start).
inline constexpr std::size_t kShowLineBytes = 2000;
inline constexpr std::size_t kHexRowBytes = 16;

struct HitListOptions {
    std::size_t context_lines = 2;  // lines (hex: rows) shown before and after each hit line
    std::size_t max_hits = 1000;
    std::size_t read_size = ContentMatcher::kReadSize;  // smaller only in tests of read boundaries
    std::size_t max_line_bytes = kMaxLineBytes;         // smaller only in tests of line pieces
    // A file that looks binary (a NUL in its first read, not UTF-16) is shown as hex rows, as its
    // decoded text would be garbage; off, it is listed in lines as the hit counter counts them.
    bool binary_as_hex = true;
};

struct ShownLine {
    std::uint64_t number = 0;  // text: line number from 1; hex: offset of the row's first byte
    std::string text;          // UTF-8; hex: "4D 5A 90 ...  MZ."
    std::vector<std::pair<std::size_t, std::size_t>> hits;  // byte ranges of `text`, left to right
    bool cut = false;  // part of the line is left out (marked with an ellipsis in `text`)
};

struct HitListing {
    // Runs of adjacent lines; lines were left out between one run and the next.
    std::vector<std::vector<ShownLine>> groups;
    std::size_t hits = 0;
    bool capped = false;    // stopped at max_hits; more may follow
    bool hex_rows = false;  // the lines are rows of 16 bytes numbered by their offsets
    bool failed = false;    // a read failed or `stop` was set: the listing is incomplete
};

HitListing list_hits(ByteStream& stream, const ContentMatcher& matcher, const HitListOptions& options,
                     const StopFlag* stop);

// The same for a regular file on disk. When it cannot be opened or read, the listing is failed
// and `error` (when given) holds the platform's description.
HitListing list_file_hits(const std::string& path, const ContentMatcher& matcher, const HitListOptions& options,
                          const StopFlag* stop, std::string* error);

// Counts and lists a stream's hits for the run's results, from the reads the content test makes
// (ContentMatcher::test_stream hands them over), so that no byte is read twice. Every hit is
// counted; the first `max_lines` matching lines are kept, each cut as the preview cuts it. A
// read the content test found no hit in (`may_hit` false) is only cut into lines: a hit there
// could only be on a line begun in an earlier read, which is searched when it ends. Lines are
// those of the decoded text, by the lister's rules; hex hits are listed one each, by offset.
class HitCounter {
public:
    HitCounter(const ContentMatcher& matcher, std::size_t max_lines, std::size_t max_line_bytes = kMaxLineBytes);
    ~HitCounter();
    HitCounter(const HitCounter&) = delete;
    HitCounter& operator=(const HitCounter&) = delete;

    // The stream's next read, every read in order from its first.
    void feed(std::string_view read, bool may_hit);
    // The stream has ended: the hits.
    FileHits finish();

private:
    class Text;
    class Hex;
    std::unique_ptr<Text> text_;
    std::unique_ptr<Hex> hex_;
};

}  // namespace qm
