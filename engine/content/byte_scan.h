// Vectorised byte scans for the content test: the ASCII run check and a literal finder that
// can compare ASCII letters without case. Stateless after construction; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// Whether the vector loops written for AVX2 may run on this CPU.
bool cpu_has_avx2();

// Number of leading bytes below 0x80.
std::size_t ascii_prefix_length(const std::uint8_t* p, std::size_t n);

// True when `bytes`, read as 16-bit units from `start` on (an even offset), holds a surrogate
// unit (D800..DFFF) in the given byte order.
bool has_surrogate_unit(std::string_view bytes, std::size_t start, bool big_endian);

// Finds a fixed byte string. With `ascii_caseless`, the ASCII letters of the pattern match
// either case and every other byte matches only itself. Candidates come from a vector
// comparison of two rare pattern bytes; each is then checked in full.
class LiteralFinder {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    LiteralFinder() = default;
    LiteralFinder(std::string_view pattern, bool ascii_caseless);

    // Offset of the first occurrence at or after `from`, or npos.
    std::size_t find(std::string_view hay, std::size_t from = 0) const;
    bool occurs_in(std::string_view hay) const { return find(hay) != npos; }
    std::size_t size() const { return value_.size(); }

private:
    std::string value_;  // pattern bytes, letters lowered when caseless
    std::string mask_;   // 0x20 where the byte is a caseless letter, else 0
    std::size_t rare1_ = 0;
    std::size_t rare2_ = 0;
};

// Tells whether an ASCII pattern could occur in the text left after some bytes >= 0x80 are taken
// out of `hay`: it looks for the pattern with any bytes >= 0x80 between its characters. A "no" is
// certain; a "yes" only means the text must be made and searched. Used on windows that are not
// well-formed UTF-8, so that binary data is not decoded just to learn that a keyword is absent.
// Candidates are the places of the pattern's rarest byte, found by vector compare; each is then
// extended both ways, skipping bytes >= 0x80.
class GappedFinder {
public:
    GappedFinder() = default;
    GappedFinder(std::string_view ascii_pattern, bool ascii_caseless);
    bool may_occur(std::string_view hay) const { return find(hay) != LiteralFinder::npos; }
    // The offset of the pattern's rarest byte in the first possible occurrence whose rarest byte
    // is at or after `from`, or npos. The byte is ASCII, so it is one character of the text.
    std::size_t find(std::string_view hay, std::size_t from = 0) const;

private:
    bool extends(const std::uint8_t* h, std::size_t n, std::size_t at, std::size_t k) const;

    std::string value_;  // letters lowered when caseless
    std::string mask_;   // 0x20 where the byte is a caseless letter
    std::size_t rare_ = 0;
    LiteralFinder rare_finder_;
};

}  // namespace qm
