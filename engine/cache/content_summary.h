// Content summaries: a compact record of a file's bytes, made while the content test reads the
// file anyway, that lets a later run skip the read when it proves the keyword cannot be there.
// A summary may say "maybe" as often as it likes; it must never say "no" wrongly, for any of the
// content test's options (content_matcher.h).
//
// What a summary holds: a bit set with one bit set per hashed n-gram (4 bytes) of the file's
// token stream, plus flags from the same pass (every byte ASCII, a zero byte present, a byte
// that could be half of a UTF-16 surrogate present). The token stream P(file) is the file with
// its high bytes (80..FF) and zero bytes left out and A..Z folded to a..z; of its n-grams only
// those made of letters and digits alone are kept, so that binary files do not fill their sets.
// (The format can also keep only the n-grams whose hash samples them, 1 in 2 or 4 of all
// distinct ones: cheaper to build, but on our text corpus it left far more files to read.)
// Leaving the high bytes out is what makes one summary hold for every decoding at once: the
// bytes a decoder drops (ill-formed UTF-8, code-page holes) are all high bytes, and so are the
// bytes of every non-ASCII character in UTF-8 and the code pages; so the ASCII characters of an
// occurrence stand side by side in P(file) whatever lay between them in the file. Leaving the
// zero bytes out makes ASCII text in UTF-16 read like the rest. The set starts at a size given
// by the file's (at most 1/2 bit a byte) and is halved at the end while it stays at most 30%
// full, so that a file with few distinct n-grams gets a small summary. summary_format.h has the
// layout; summary_builder.cpp builds them.
// See content_summary.cpp for the query's side.
//
// SummaryBuilder is used by one thread; it allocates once, when made. A SummaryQuery is made
// once per run and then only read, by any number of threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/content_matcher.h"

namespace qm::cache {

// The parameters of a summary; the defaults are what the engine writes. Other values exist for
// the measuring tool. Every summary records its own, so a query reads any of them.
struct SummaryTuning {
    unsigned gram = 4;                // n of the n-grams: 3 to 8
    unsigned sample = 0;              // 1 in 2^sample distinct n-grams kept (by their hash): 0 to 2
    unsigned cap_bits_per_kib = 512;  // the most bits of the set per KiB of file (rounded down to a power of two)
    unsigned fill_percent = 30;       // a set is halved while it would stay at most this full
    unsigned min_bits_log2 = 9;       // the smallest set (2^9 bits = 64 bytes)
    unsigned max_bits_log2 = 20;      // the largest set (2^20 bits = 128 KiB)
    bool vector_loops = true;         // where the CPU has them; the plain loops give the same summaries
};

// Built while the content test reads a file anyway, from every byte of it in order.
class SummaryBuilder {
public:
    explicit SummaryBuilder(std::uint64_t expected_size);  // the file's size before the read; sizes the summary
    SummaryBuilder(std::uint64_t expected_size, const SummaryTuning& tuning);
    ~SummaryBuilder();
    SummaryBuilder(const SummaryBuilder&) = delete;
    SummaryBuilder& operator=(const SummaryBuilder&) = delete;

    void add(std::string_view bytes);  // the next bytes, split anywhere
    // The summary, once, after the whole file. When the bytes added are not `expected_size` (the
    // file changed while it was read, or the read stopped early) the summary is empty, which
    // proves nothing.
    std::string finish();

private:
    void stage_word(std::uint64_t word);
    void hash_staged(bool all);

    SummaryTuning tuning_;
    unsigned bits_log2_;
    std::uint64_t expected_;
    std::uint64_t added_ = 0;
    bool vector_;  // the CPU has the vector loops' instructions
    // The set, 64 buckets a word, and a spare word past it; the buffers come from the thread's
    // last builder where it left them, so that a run does not allocate them for every file.
    std::unique_ptr<std::uint64_t[]> buckets_;
    std::size_t bucket_words_ = 0;             // allocated
    std::unique_ptr<unsigned char[]> staged_;  // the last bytes hashed, then the token stream waiting
    std::size_t staged_size_ = 0;
    std::uint64_t high_bits_ = 0;
    std::uint64_t zero_bytes_ = 0;
    std::uint64_t surrogate_bytes_ = 0;
};

// One run's question to summaries, made once from the same terms and options as the run's ContentMatcher
// (engine/content/content_matcher.h, ContentOptions; text terms UTF-8 as typed, hex terms the parsed bytes).
class SummaryQuery {
public:
    SummaryQuery(const std::vector<std::string>& terms, const ContentOptions& options);
    ~SummaryQuery();
    SummaryQuery(const SummaryQuery&) = delete;
    SummaryQuery& operator=(const SummaryQuery&) = delete;

    bool useful() const;  // false when no summary could ever prove anything for these terms
    // True only when the summary proves that the content test's answer WITHOUT the invert option is false
    // (no term occurs; with all_terms: at least one term cannot occur). Never true wrongly; any doubt, or a
    // malformed/foreign summary string, gives false. The engine then answers `options.invert` without reading.
    bool proves_no_match(std::string_view summary) const;

    struct Term;

private:
    struct Lazy;
    const Lazy& lazy() const;
    bool term_absent(const Term& term, std::string_view summary) const;

    ContentOptions options_;
    std::vector<std::string> terms_;
    std::vector<Term> prepared_;
    bool useful_ = false;
    bool pending_ = false;  // the case relatives are asked from ICU when a file first needs them
    std::unique_ptr<Lazy> lazy_;
};

}  // namespace qm::cache
