// The prepared content test of one run: the terms, the encoding and the options, built once when
// the engine is made and only read afterwards, by any number of workers at once. Everything a
// single test needs besides that (the read buffer, the decoded and the lower-cased window) lives
// in buffers of the calling thread, reused from call to call, so memory per test stays at one
// read plus one decoded window.
//
// A stream is read in reads of 1 MiB; each scan window is the end of the previous read followed
// by the new read, and every term is tested against whole windows. The carried end is 100 bytes,
// or more when a term's encoded form can be longer, so that no occurrence straddling two reads is
// lost. In text mode the
// answer for a window is defined by the plain path: decode the window (dropping what does not
// decode), then search the text as typed, or lower-cased on both sides, or with the whole-word
// pattern. The fast paths below give exactly that answer with less work; see content_matcher.cpp.
// Regular-expression terms carry kRegexCarry bytes: a match that straddles two reads is found
// when it is at most that long less the pattern's look-behind (4 bytes a character); files that
// fit in one read are searched whole. A test whose expressions had to give up (regex_term.h)
// without deciding the answer has none: it says so, and answers false whatever `invert` says.
//
// The encoding of a stream is settled by its first read: a byte-order mark there decides the
// byte order of the whole stream (later windows look for none), and Auto's pick holds for the
// whole stream, except that a stream read as UTF-8 for being well-formed turns to the code page
// from the first window that is not.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/byte_stream.h"
#include "engine/content/content_query.h"
#include "engine/content/text_codecs.h"
#include "engine/stats.h"
#include "platform/dir_listing.h"

namespace qm::platform {
class InputFile;
}

namespace qm {

class WindowPool;
class HitCounter;

struct ContentOptions {
    bool hex = false;             // terms are raw byte sequences
    bool case_sensitive = false;  // text mode: keep case
    bool whole_words = false;     // text mode: terms must stand as whole words
    bool all_terms = false;       // every term must occur
    bool invert = false;          // the answer is inverted (never for a failed read or a stop)
    bool regex = false;           // text mode: terms are regular expressions (regex_term.h)
    Encoding encoding = Encoding::Utf8;
    // What Auto reads a file in when it is neither UTF-8 nor UTF-16: Cp1250 or Latin1.
    Encoding auto_code_page = Encoding::Cp1250;
    // A Boolean query over the terms decides instead of any / every term (all_terms unread).
    std::shared_ptr<const ContentQuery> query;
};

class ContentMatcher {
public:
    static constexpr std::size_t kReadSize = 1048576;
    // The least carry-over; carry_over() gives this run's.
    static constexpr std::size_t kCarryOver = 100;
    static constexpr std::size_t kRegexCarry = 16384;
    // A regular expression over a UTF-8 window that is not well-formed decodes this many bytes of
    // whole lines at a time (more when one line is longer): the decoded run is per worker memory.
    static constexpr std::size_t kLineRun = 16384;
    // What a worker's own read buffer holds after the carry-over; a stream longer than that is
    // read on in a full-size buffer lent by the run (see window_pool.h), so a run holds a few
    // full windows whatever its number of workers. The reads and windows stay those above.
    static constexpr std::size_t kOwnRead = 65536;

    // Text terms are UTF-8 as typed; hex terms are the parsed bytes. A text term that is not
    // well-formed UTF-8 can never occur in decoded text and never hits; nor can a regular
    // expression that does not compile (the request module refuses those before a run).
    ContentMatcher(std::vector<std::string> terms, ContentOptions options);
    ~ContentMatcher();
    ContentMatcher(const ContentMatcher&) = delete;
    ContentMatcher& operator=(const ContentMatcher&) = delete;

    std::size_t term_count() const;
    std::size_t carry_over() const { return carry_; }
    const ContentOptions& options() const { return options_; }

    // The content test of one stream, read from where it stands to where the answer is known.
    // False, whatever `invert` says, when a read fails, `stop` is set, or the expressions gave up
    // before the answer was known; `too_complex` (when given) is set in the last case only.
    // With `hits` (never under `invert`), a stream that passes is read on to its end and every
    // read goes to the counter; one that fails costs a read's cut into lines for each read but
    // its last.
    bool test_stream(ByteStream& stream, const StopFlag& stop, bool* too_complex = nullptr,
                     HitCounter* hits = nullptr) const;
    // Opens a regular file and tests it; false when it cannot be opened or is not a regular file.
    // `why` (when given) tells a file that could not be opened or read (no answer at all) from
    // one that did not match or was refused for not being a regular file (kNone).
    bool test_file(const std::string& path, const StopFlag& stop, platform::ListFailure* why = nullptr,
                   bool* too_complex = nullptr) const;
    // What a caller of the test below is told as it goes; each may be empty.
    struct ReadWatch {
        std::function<void(const platform::InputFile&)> opened;  // before the first read
        std::function<void(std::string_view)> seen;              // every byte read, in order
    };
    // The same test, watched. The reads end where the answer is known, so `seen` gets the whole
    // file only when the test had to read it all.
    bool test_file(const std::string& path, const StopFlag& stop, platform::ListFailure* why, const ReadWatch& watch,
                   bool* too_complex = nullptr, HitCounter* hits = nullptr) const;

    // Whether term `index` occurs in one scan window: through the fast paths, and through the
    // plain path alone. Both must always agree where both decide; the second exists to prove it.
    // `undecided` (when given) is set where an expression gave up and the answer says nothing.
    // The window is a stream's first: with Auto it is read in the encoding detected from it.
    bool term_in_window(std::size_t index, std::string_view window, bool* undecided = nullptr) const;
    bool term_in_window_plain(std::size_t index, std::string_view window, bool* undecided = nullptr) const;

    // Every occurrence of term `index` in `text`, by the plain path's rules, as byte ranges
    // [first, second), left to right, none overlapping. `text` is well-formed UTF-8 (hex mode: any
    // bytes). For showing where the hits are, not for the content test.
    std::vector<std::pair<std::size_t, std::size_t>> term_spans(std::size_t index, std::string_view text) const;
    // Places in `text` (well-formed UTF-8) such that every occurrence term_spans() finds holds
    // one, appended to `out` unsorted: where its literal or a character that can stand for one
    // of its characters stands. False, with nothing appended, for a term that has none (an
    // expression): every place may then hold one.
    bool term_candidates(std::size_t index, std::string_view text, std::vector<std::size_t>& out) const;

private:
    struct Term;
    class Window;
    bool term_hits(const Term& term, Window& window) const;
    bool ascii_literal_in_utf8(const Term& term, Window& window) const;
    bool ascii_literal_in_utf16(const Term& term, Window& window) const;
    void prepare_utf16(Term& term);
    bool term_in_text(const Term& term, Window& window) const;
    bool neighbourhood_hits(const Term& term, std::string_view raw, std::size_t at, std::size_t length) const;
    bool regex_hits(const Term& term, Window& window) const;
    bool regex_in_utf8_chunks(const Term& term, Window& window) const;
    bool slow_path(const Term& term, Window& window, std::size_t start) const;
    std::size_t longest_encoded_form(const Term& term) const;
    // The encoding a stream whose first read is `head` is read in: the chosen one (UTF-16 in the
    // byte order of its mark), or Auto's pick.
    Encoding resolve(std::string_view head) const;

    ContentOptions options_;
    std::vector<Term> terms_;
    std::size_t carry_ = kCarryOver;
    std::unique_ptr<WindowPool> full_windows_;
};

}  // namespace qm
