// A ZIP archive whose one member, deflated, unpacks to the archive itself, byte for byte and
// with a CRC that holds. The deflate stream is a program of two instructions: a stored block
// prints the bytes that follow it, a fixed-Huffman block repeats the last n bytes of output.
// Arranged so, the program prints the local header, then its own code, then the central
// directory. Every instruction is kU bytes long, so that the program can print itself in whole
// instructions; the CRC, which appears inside the data it covers, is found by solving the 32
// linear equations over GF(2) that CRC-32 makes of it.
#include <zlib.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "tests/support/archive_builders.h"

namespace qm::test {

namespace {

constexpr std::size_t kU = 5;  // bytes per instruction

class BitWriter {
public:
    void bits(std::uint32_t v, int n) {  // least significant bit first
        for (int i = 0; i < n; ++i) bits_.push_back((v >> i) & 1);
    }
    void code(std::uint32_t v, int n) {  // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
    }
    std::size_t size() const { return bits_.size(); }
    std::string bytes() const {
        std::string out((bits_.size() + 7) / 8, '\0');
        for (std::size_t i = 0; i < bits_.size(); ++i)
            out[i / 8] = static_cast<char>(out[i / 8] | (bits_[i] << (i % 8)));
        return out;
    }

private:
    std::vector<int> bits_;
};

// A symbol of the fixed literal/length code.
void fixed_symbol(BitWriter& w, unsigned v) {
    if (v < 144) w.code(0x30 + v, 8);
    else if (v < 256) w.code(0x190 + v - 144, 9);
    else if (v < 280) w.code(v - 256, 7);
    else w.code(0xC0 + v - 280, 8);
}

void match(BitWriter& w, unsigned length, unsigned distance) {
    static constexpr std::array<unsigned, 29> kLenBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                          15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                          67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<int, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr std::array<unsigned, 16> kDistBase = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193};
    static constexpr std::array<int, 16> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    std::size_t l = 0, d = 0;
    while (l + 1 < kLenBase.size() && kLenBase[l + 1] <= length) ++l;
    while (d + 1 < kDistBase.size() && kDistBase[d + 1] <= distance) ++d;
    fixed_symbol(w, 257 + static_cast<unsigned>(l));
    w.bits(length - kLenBase[l], kLenExtra[l]);
    w.code(static_cast<std::uint32_t>(d), 5);
    w.bits(distance - kDistBase[d], kDistExtra[d]);
}

// Prints the n bytes that follow.
std::string print(std::size_t n) {
    std::string s(1, '\0');  // a stored block, not the last; its header padded to the byte
    s += static_cast<char>(n & 0xFF);
    s += static_cast<char>(n >> 8);
    s += static_cast<char>(~n & 0xFF);
    s += static_cast<char>((~n >> 8) & 0xFF);
    return s;
}

// Repeats the last n bytes of output, whose last byte is `last`, in exactly kU bytes: either two
// halves, or all but the last byte and that byte as a literal, whichever the sizes fit.
std::string repeat(std::size_t n, unsigned char last, bool final) {
    BitWriter w;
    w.bits(final ? 1 : 0, 1);
    w.bits(1, 2);  // fixed Huffman codes
    if (n == 4 * kU) {
        match(w, static_cast<unsigned>(n / 2), static_cast<unsigned>(n));
        match(w, static_cast<unsigned>(n / 2), static_cast<unsigned>(n));
    } else {
        match(w, static_cast<unsigned>(n - 1), static_cast<unsigned>(n));
        fixed_symbol(w, last);
    }
    fixed_symbol(w, 256);
    if (w.size() != 8 * kU) throw std::logic_error("zip quine: an instruction does not fill its bytes");
    return w.bytes();
}

std::string le16(std::size_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string quine_with_crc(const std::string& name, std::uint32_t crc) {
    constexpr char kComment = '\xFF';  // the last byte repeated is then a 9-bit literal
    const std::size_t p = 30 + name.size(), s = 46 + name.size() + 22 + 1;
    constexpr std::size_t kInstructions = 30;
    const std::size_t data_len = kInstructions * kU + p + s, total = p + data_len + s;
    const std::string sizes = le32(crc) + le32(static_cast<std::uint32_t>(data_len)) +
        le32(static_cast<std::uint32_t>(total)) + le16(name.size());
    const std::string dos = le16(0) + le16(0x21);  // 1980-01-01
    const std::string local = le32(0x04034b50) + le16(20) + le16(0) + le16(8) + dos + sizes + le16(0) + name;
    const std::string central = le32(0x02014b50) + le16(20) + le16(20) + le16(0) + le16(8) + dos + sizes + le16(0) +
        le16(0) + le16(0) + le16(0) + le32(0) + le32(0) + name;
    const std::string end = le32(0x06054b50) + le16(0) + le16(0) + le16(1) + le16(1) +
        le32(static_cast<std::uint32_t>(central.size())) + le32(static_cast<std::uint32_t>(p + data_len)) + le16(1) +
        kComment;
    const std::string tail = central + end;
    const std::string lp = print(p + kU), l1 = print(kU), l4 = print(4 * kU), l0 = print(0), ls = print(s + kU);
    const std::string rp = repeat(p + kU, static_cast<unsigned char>(lp.back()), false);
    const std::string r4 = repeat(4 * kU, 0, false);
    const std::string rs = repeat(s + kU, static_cast<unsigned char>(kComment), true);
    // Each line leaves the output caught up with the code; the first prints the header, the
    // last the central directory after the code.
    const std::string code = lp + local + lp + rp +  //
        l1 + rp + l1 + l1 +                          //
        l4 + rp + l1 + l1 + l4 + r4 +                //
        l4 + r4 + l4 + r4 + l4 + r4 +                //
        l4 + r4 + l0 + l0 + ls + r4 +                //
        l0 + l0 + ls + rs + tail + rs;
    if (code.size() != data_len) throw std::logic_error("zip quine: wrong code length");
    return local + code + tail;
}

}  // namespace

std::string make_zip_quine(const std::string& name) {
    if (name.size() < 33 || name.size() > 41) throw std::invalid_argument("zip quine: name of 33 to 41 bytes");
    // crc(file(x)) is affine in x: solve crc(file(x)) = x bit by bit.
    const std::uint32_t c0 = crc32_of(quine_with_crc(name, 0));
    std::array<std::uint32_t, 32> rows{};  // rows[r]: bit i says x_i takes part in output bit r
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t column = crc32_of(quine_with_crc(name, 1u << i)) ^ c0 ^ (1u << i);
        for (int r = 0; r < 32; ++r) rows[static_cast<std::size_t>(r)] |= ((column >> r) & 1u) << i;
    }
    std::uint32_t rhs = c0;
    std::array<int, 32> pivot_row{};
    pivot_row.fill(-1);
    int next = 0;
    for (int col = 0; col < 32; ++col) {
        int k = next;
        while (k < 32 && !((rows[static_cast<std::size_t>(k)] >> col) & 1u)) ++k;
        if (k == 32) continue;
        std::swap(rows[static_cast<std::size_t>(k)], rows[static_cast<std::size_t>(next)]);
        const std::uint32_t bk = (rhs >> k) & 1u, bn = (rhs >> next) & 1u;
        rhs = (rhs & ~((1u << k) | (1u << next))) | (bk << next) | (bn << k);
        for (int j = 0; j < 32; ++j)
            if (j != next && ((rows[static_cast<std::size_t>(j)] >> col) & 1u)) {
                rows[static_cast<std::size_t>(j)] ^= rows[static_cast<std::size_t>(next)];
                rhs ^= ((rhs >> next) & 1u) << j;
            }
        pivot_row[static_cast<std::size_t>(col)] = next++;
    }
    for (int j = next; j < 32; ++j)
        if ((rhs >> j) & 1u) throw std::runtime_error("zip quine: no CRC fixed point for this name");
    std::uint32_t x = 0;
    for (int col = 0; col < 32; ++col)
        if (pivot_row[static_cast<std::size_t>(col)] >= 0)
            x |= ((rhs >> pivot_row[static_cast<std::size_t>(col)]) & 1u) << col;
    return quine_with_crc(name, x);
}

}  // namespace qm::test
