// What the summary builder writes and the query reads (content_summary.h): the header, the flags
// and which bucket an n-gram sets. Only the two halves of engine/cache/ include it.
//
// A summary is kHeader bytes (magic, n, sample, flags, log2 of the set's bits) and then the set,
// bucket i in bit i % 8 of byte i / 8. An n-gram is its bytes read as a little-endian number;
// its 32-bit hash decides both whether it is kept at all (the top `sample` bits are zero, so
// 1 in 2^sample of the distinct n-grams, chosen by what they are and not by where they stand)
// and its bucket (the bits below those). Halving a set drops the bucket's lowest bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/ascii_case.h"

namespace qm::cache::summary_format {

constexpr unsigned char kMagic = 'r';
constexpr std::size_t kHeader = 5;

constexpr unsigned char kAscii = 1;      // every byte below 80
constexpr unsigned char kZero = 2;       // a zero byte
constexpr unsigned char kSurrogate = 4;  // a byte D8..DF: half of a UTF-16 surrogate, perhaps
constexpr unsigned char kEmpty = 8;      // an empty file: no set at all

constexpr unsigned kMinGram = 3;
constexpr unsigned kMaxGram = 8;
constexpr unsigned kMinLog2 = 6;
constexpr unsigned kMaxLog2 = 30;
constexpr unsigned kMaxSample = 2;  // kMaxLog2 + kMaxSample bits of the hash at most

constexpr std::uint32_t kHash32 = 0x9E3779B1u;
constexpr std::uint64_t kHash64 = 0x9E3779B97F4A7C15ULL;

constexpr std::uint32_t gram_hash(std::uint64_t gram, unsigned n) {
    return n <= 4 ? static_cast<std::uint32_t>(gram) * kHash32 : static_cast<std::uint32_t>((gram * kHash64) >> 32);
}

constexpr bool sampled(std::uint32_t hash, unsigned sample) { return sample == 0 || (hash >> (32 - sample)) == 0; }

// The token stream: a byte's place in it. High and zero bytes are left out (kept() false); A..Z
// become a..z; every other byte but a letter or a digit becomes 0, a gap between tokens.
constexpr bool kept(unsigned char b) { return b != 0 && b < 0x80; }

constexpr unsigned char token_byte(unsigned char b) {
    const unsigned char f = text::lower_ascii(b);
    return (f >= '0' && f <= '9') || (f >= 'a' && f <= 'z') ? f : 0;
}

constexpr std::size_t bucket_of(std::uint32_t hash, unsigned sample, unsigned bits_log2) {
    return static_cast<std::uint32_t>(hash << sample) >> (32 - bits_log2);
}

}  // namespace qm::cache::summary_format
