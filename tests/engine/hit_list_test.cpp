// The hit listing: which occurrences the content rules find and how lines and context are cut,
// for text and hex, run through one harness in several read sizes (a read of 7 bytes puts read
// boundaries inside every hit) that must all list the same; and the bounds on huge streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/content/hit_list.h"
#include "tests/support/content_options.h"

namespace qm {
namespace {

// Serves a string as a stream, returning 0 at its end. With fail_at of 0 or more it returns -1
// once the position has reached that offset; the default of -1 turns this off.
class MemoryStream final : public ByteStream {
public:
    explicit MemoryStream(std::string data, long long fail_at = -1) : data_(std::move(data)), fail_at_(fail_at) {}
    long long read(char* buf, std::size_t n) override {
        // The offset is tested only when a read starts, so a read that begins before fail_at may
        // run past it, and the failure comes with the next call.
        if (fail_at_ >= 0 && pos_ >= static_cast<std::size_t>(fail_at_)) return -1;
        const std::size_t k = std::min(n, data_.size() - pos_);
        std::copy_n(data_.data() + pos_, k, buf);
        pos_ += k;
        return static_cast<long long>(k);
    }

private:
    std::string data_;
    long long fail_at_;
    std::size_t pos_ = 0;
};

// A long stream made of one piece repeated, generated as it is read; counts what was read.
class RepeatStream final : public ByteStream {
public:
    // The piece must not be empty, since its size is the divisor in read. The total need not be a
    // multiple of it; the last copy is then cut short.
    RepeatStream(std::string piece, std::size_t total) : piece_(std::move(piece)), total_(total) {}
    long long read(char* buf, std::size_t n) override {
        const std::size_t k = std::min(n, total_ - pos_);
        // Indexing by the absolute position keeps the pattern unbroken across reads of whatever
        // size, as if the whole text were in memory.
        for (std::size_t i = 0; i < k; ++i) buf[i] = piece_[(pos_ + i) % piece_.size()];
        pos_ += k;
        return static_cast<long long>(k);
    }
    // Lets a test prove that a listing stopped early instead of draining the stream.
    std::size_t consumed() const { return pos_; }

private:
    std::string piece_;
    std::size_t total_;
    std::size_t pos_ = 0;
};

// "N:text" per line with each hit in brackets; "--" between groups.
std::string render(const HitListing& listing) {
    std::string out;
    for (const auto& group : listing.groups) {
        if (!out.empty()) out += "--\n";
        for (const ShownLine& line : group) {
            std::string text = line.text;
            // Hits are byte offsets, begin and end, into the line's text. Going from the last to
            // the first, and closing before opening, keeps the offsets still to be used valid. For
            // "cat concat cat." the pair 11,14 is bracketed before 0,3. This needs the hits sorted
            // and not overlapping.
            for (auto it = line.hits.rbegin(); it != line.hits.rend(); ++it) {
                text.insert(it->second, "]");
                text.insert(it->first, "[");
            }
            out += std::to_string(line.number) + ":" + text + "\n";
        }
    }
    return out;
}

using test::opts;

// Puts the little-endian byte order mark first, then each character followed by a zero high byte,
// which is correct for ASCII input only.
std::string utf16le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// One row of the table below. The context counts lines, or rows of 16 bytes in hex mode, on each
// side of a hit; expected is in the format that render writes.
struct Case {
    const char* name;
    std::vector<std::string> terms;
    ContentOptions options;
    std::string data;
    std::size_t context;
    std::string expected;
};

TEST(HitList, ListsEveryHitWithItsContextWhateverTheReadSize) {
    // The hit lies between 5000 bytes on either side, of which the expected text keeps 120 each,
    // with an ellipsis marking both cuts.
    const std::string long_line = std::string(5000, 'a') + "hit" + std::string(5000, 'b');
    // The hits lie at offsets 20 and 52, in the rows starting at 16 and 48. The row at 32 has
    // none, so without context it is left out and a "--" stands in its place.
    const std::string hex_data = std::string(20, 'A') + "MZ" + std::string(30, 'B') + "MZ";
    const std::vector<Case> cases = {
        {"case ignored, groups split by a gap",
         {"needle"},
         opts(""),
         "a\nb\nNeedle x\nc\nd\ne\nneedle\n",
         1,
         "2:b\n3:[Needle] x\n4:c\n--\n6:e\n7:[needle]\n"},
        {"case kept", {"needle"}, opts("c"), "a\nNeedle\nneedle\n", 0, "3:[needle]\n"},
        {"context runs that touch are one group",
         {"x"},
         opts(""),
         "x\n1\n2\n3\nx\n",
         2,
         "1:[x]\n2:1\n3:2\n4:3\n5:[x]\n"},
        {"whole words", {"cat"}, opts("w"), "cat concat cat.\n", 0, "1:[cat] concat [cat].\n"},
        {"regular expression", {"b[0-9]+"}, opts("r"), "x b12 y b3\nb\n", 0, "1:x [b12] y [b3]\n"},
        {"several terms, overlaps shown once", {"abc", "bcd"}, opts(""), "xabcdx\n", 0, "1:x[abcd]x\n"},
        {"line ends LF, CR LF and lone CR", {"hit"}, opts(""), "a\r\nb hit\rc\nd", 1, "1:a\n2:b [hit]\n3:c\n"},
        {"last line without an end", {"hit"}, opts(""), "a\nhit", 1, "1:a\n2:[hit]\n"},
        {"lowering that makes the text longer",
         {"needle"},
         opts(""),
         "\xC4\xB0x Needle\n",
         0,
         "1:\xC4\xB0x [Needle]\n"},
        {"UTF-16 with its mark", {"hit"}, opts("", Encoding::Utf16), utf16le("one\r\ntwo Hit\r\n"), 0, "2:two [Hit]\n"},
        {"Auto finds UTF-16", {"two"}, opts("", Encoding::Auto), utf16le("one\ntwo\n"), 1, "1:one\n2:[two]\n"},
        {"long line shown around its hit",
         {"hit"},
         opts(""),
         long_line + "\n",
         0,
         "1:\u2026 " + std::string(120, 'a') + "[hit]" + std::string(120, 'b') + " \u2026\n"},
        {"hex rows around each hit",
         {"MZ"},
         opts("h"),
         hex_data,
         0,
         "16:41 41 41 41 [4D 5A] 42 42 42 42 42 42 42 42 42 42  AAAA[MZ]BBBBBBBBBB\n"
         "--\n"
         "48:42 42 42 42 [4D 5A]" +
             std::string(32, ' ') + "BBBB[MZ]\n"},
        {"hex hit across rows, with context rows",
         {std::string("\x42\x4D", 2)},
         opts("h"),
         std::string(15, 'A') + "BM" + std::string(20, 'C'),
         1,
         "0:41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 [42]  AAAAAAAAAAAAAAA[B]\n"
         "16:[4D] 43 43 43 43 43 43 43 43 43 43 43 43 43 43 43  [M]CCCCCCCCCCCCCCC\n"
         "32:43 43 43 43 43" +
             std::string(35, ' ') + "CCCCC\n"},
        {"hex term longer than a row and than a read",
         {"0123456789ABCDEFGHIJ"},
         opts("h"),
         std::string(40, 'A') + "0123456789ABCDEFGHIJZ",
         0,
         "32:41 41 41 41 41 41 41 41 [30 31 32 33 34 35 36 37]  AAAAAAAA[01234567]\n"
         "48:[38 39 41 42 43 44 45 46 47 48 49 4A] 5A" +
             std::string(11, ' ') + "[89ABCDEFGHIJ]Z\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One matcher serves all three read sizes, so state left over from one listing would show
        // up in the next.
        ContentMatcher matcher(c.terms, c.options);
        for (std::size_t read_size : {ContentMatcher::kReadSize, std::size_t{7}, std::size_t{64}}) {
            SCOPED_TRACE("read size " + std::to_string(read_size));
            // A stream can be read only once, so each read size gets a fresh one.
            MemoryStream stream(c.data);
            // The options are given in order: context, hit cap, read size. The cap of 1000 is far
            // above what a row here can reach, which is why capped must stay false.
            const HitListing listing = list_hits(stream, matcher, {c.context, 1000, read_size}, nullptr);
            EXPECT_EQ(render(listing), c.expected);
            EXPECT_FALSE(listing.failed);
            EXPECT_FALSE(listing.capped);
        }
    }
}

TEST(HitList, StopsAtTheHitCapAfterItsContext) {
    ContentMatcher matcher({"hit"}, opts(""));
    RepeatStream stream("a hit\n", 64u << 20);
    const HitListing listing = list_hits(stream, matcher, {2, 1000, ContentMatcher::kReadSize}, nullptr);
    EXPECT_EQ(listing.hits, 1000u);
    EXPECT_TRUE(listing.capped);
    // Each line holds a hit, so there is no gap at which a new group could begin.
    ASSERT_EQ(listing.groups.size(), 1u);
    ASSERT_EQ(listing.groups[0].size(), 1002u);  // the context after the last hit counted
    EXPECT_EQ(listing.groups[0].back().number, 1002u);
    EXPECT_TRUE(listing.groups[0].back().hits.empty());
    // The 1002 lines of 6 bytes make 6012 bytes out of 64 MiB, so a single read has to be enough;
    // more would mean that the search went on after the cap.
    EXPECT_LE(stream.consumed(), ContentMatcher::kReadSize);
}

TEST(HitList, HugeLineIsSearchedInBoundedPieces) {
    // 24 MiB without a line end; the hit lies at the end, in the last piece.
    ContentMatcher matcher({"needle"}, opts(""));
    RepeatStream stream(std::string(1000, 'x'), (24u << 20) + 3000);
    MemoryStream tail("needle");
    // Plays the second stream after the first has returned 0. A negative result is not 0 and is
    // passed on, so an error in the first is not mistaken for its end. Both streams are held by
    // reference and must outlive it.
    struct Joined final : ByteStream {
        ByteStream& a;
        ByteStream& b;
        Joined(ByteStream& x, ByteStream& y) : a(x), b(y) {}
        long long read(char* buf, std::size_t n) override {
            const long long r = a.read(buf, n);
            return r != 0 ? r : b.read(buf, n);
        }
    } joined(stream, tail);
    const HitListing listing = list_hits(joined, matcher, {1, 1000, ContentMatcher::kReadSize}, nullptr);
    EXPECT_EQ(listing.hits, 1u);
    ASSERT_EQ(listing.groups.size(), 1u);
    ASSERT_EQ(listing.groups[0].size(), 2u);  // the piece before as context, then the hit
    for (const ShownLine& line : listing.groups[0]) {
        // Pieces of one line share its number; only a real line end counts up.
        EXPECT_EQ(line.number, 1u);
        EXPECT_TRUE(line.cut);
        // The bound applies to the text kept for display, so a piece with no hit, shown as
        // context, must be shortened too.
        EXPECT_LT(line.text.size(), 2 * kShowLineBytes);
    }
    HitListing last;
    // Only the piece with the hit is rendered. It has an ellipsis in front but none behind,
    // because the stream ends right after "needle".
    last.groups = {{listing.groups[0][1]}};
    EXPECT_EQ(render(last), "1:\u2026 " + std::string(120, 'x') + "[needle]\n");
}

TEST(HitList, LinePiecesNeverSplitACharacter) {
    // Pieces of at most 10 bytes over two-byte characters at odd offsets: a piece ends before the
    // character that would not fit whole.
    ContentMatcher matcher({"needle"}, opts(""));
    MemoryStream stream("x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 needle\n");
    HitListOptions options;
    // Enough context to bring in the earlier piece, which has no hit of its own and would
    // otherwise not be listed.
    options.context_lines = 5;
    // The "x" and four two-byte characters make 9 bytes; a fifth would end at byte 11, so it moves
    // to the next piece. That one is then 2 bytes plus " needle", 9 in all, and the hit stays
    // whole.
    options.max_line_bytes = 10;
    EXPECT_EQ(render(list_hits(stream, matcher, options, nullptr)),
              "1:x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n1:\xC3\xA9 [needle]\n");
}

TEST(HitList, FailedReadOrStopMarksTheListingIncomplete) {
    ContentMatcher matcher({"hit"}, opts(""));
    // With reads of 16 bytes the calls start at 0, 16, 32, 48 and then 64, the first start at or
    // past 50, which fails. The hit in the first read has been seen by then, yet the listing must
    // still be marked as failed.
    MemoryStream failing("hit\n" + std::string(100, 'x'), 50);
    EXPECT_TRUE(list_hits(failing, matcher, {2, 1000, 16}, nullptr).failed);
    StopFlag stop;
    // The flag is set before the listing starts, so the hit in the stream must not be counted, and
    // stopping is reported through the same failed mark as a read error.
    stop.set();
    MemoryStream stopped("hit\n");
    const HitListing listing = list_hits(stopped, matcher, {}, &stop);
    EXPECT_TRUE(listing.failed);
    EXPECT_EQ(listing.hits, 0u);
}

}  // namespace
}  // namespace qm
