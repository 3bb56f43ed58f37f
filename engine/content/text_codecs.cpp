/*
 * Turns bytes in UTF-8, UTF-16, Windows-1250, ISO-8859-1 or ASCII into UTF-8 text, whole or block
 * by block, and judges which encoding some bytes are in. The decoders in the unnamed namespace
 * append to their output; decode_text() clears it first and picks one by encoding, while
 * StreamDecoder runs the same decoders with its carried bytes put in front. Both settle Auto
 * through detect_encoding(). Blocks go to a StreamDecoder in stream order, and finish() comes
 * last, since it gives out what is still carried.
 */
#include "engine/content/text_codecs.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/content/byte_scan.h"
#include "text/utf8.h"

namespace qm {

namespace {

// U+FFFD in UTF-8. It takes three bytes, so in Replace mode the text can be longer than its input.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Windows-1250, bytes 80..FF; 0 marks the five bytes the code page leaves undefined.
constexpr char16_t kCp1250High[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

using text::utf8_step;

// ASCII run length, without a call for the short runs of binary data and of text between the
// letters of most languages: eight bytes at a time here, the vector routine for long runs.
inline std::size_t ascii_run(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* q = p;
    for (int words = 0; words < 4 && end - q >= 8; ++words) {
        std::uint64_t w;
        std::memcpy(&w, q, 8);
        // Keeps the top bit of each byte, so a nonzero result means that one of the eight is not
        // ASCII.
        const std::uint64_t high = w & 0x8080808080808080ull;
        if (high != 0) {
            // The first byte in memory is the lowest on a little-endian machine and the highest on
            // a big-endian one, hence the two counts. With 61 62 C4 in front, the count is 23 or
            // 16, and either shifted right by 3 gives 2, the length of the run.
            const int bit =
                std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
            return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(bit >> 3);
        }
        q += 8;
    }
    // Eight bytes or more are left here only when four whole words were ASCII, which makes this a
    // long run; otherwise fewer than eight remain for the byte loop.
    if (end - q >= 8)
        return static_cast<std::size_t>(q - p) + ascii_prefix_length(q, static_cast<std::size_t>(end - q));
    while (q < end && *q < 0x80) ++q;
    return static_cast<std::size_t>(q - p);
}

// Appends without clearing `out`, which StreamDecoder needs to add block after block. The two
// loops take turns: the outer one copies ASCII runs (possibly empty), the inner one goes on while
// bytes are 80 or above.
void decode_utf8(std::string_view in, Undecodable mode, std::string& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        const std::size_t run = ascii_run(p, end);
        out.append(reinterpret_cast<const char*>(p), run);
        p += run;
        // Non-ASCII stretch: copy well-formed sequences, handle ill-formed pieces.
        while (p < end && *p >= 0x80) {
            const int step = utf8_step(p, end);
            if (step > 0) {
                out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(step));
                p += step;
            } else {
                // One mark for each ill-formed piece, not for each byte: a negative step is the
                // piece's length, and negating it moves past the whole piece.
                if (mode == Undecodable::Replace) out += kReplacement;
                p += -step;
            }
        }
    }
}

// The length of a byte-order mark at the start of UTF-16 bytes (0 or 2); sets the byte order.
std::size_t utf16_byte_order(std::string_view in, bool& big_endian) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(in.data());
    // Set even when no mark is found, so a caller with another default has to put it back when 0
    // is returned.
    big_endian = false;
    if (in.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return 2;
    if (in.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        big_endian = true;
        return 2;
    }
    return 0;
}

// UTF-16 units in the given byte order, no byte-order mark looked for.
void decode_utf16_units(std::string_view in, bool big_endian, Undecodable mode, std::string& out) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    auto unit = [&](std::size_t at) -> char32_t {
        return big_endian ? static_cast<char32_t>((b[at] << 8) | b[at + 1])
                          : static_cast<char32_t>((b[at + 1] << 8) | b[at]);
    };
    // Needs two bytes for a unit; an odd last byte ends the loop with i == n - 1 and is handled
    // after it.
    while (i + 1 < n) {
        const char32_t u = unit(i);
        i += 2;
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0xD800 || u > 0xDFFF) {
            append_utf8(u, out);
        } else if (u <= 0xDBFF && i + 1 < n && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
            // Ten bits come from each half: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600
            // (hex). When the partner does not fit, only the first unit is used up, so the next
            // one is read again in its own right.
            append_utf8(0x10000 + ((u - 0xD800) << 10) + (unit(i) - 0xDC00), out);
            i += 2;
        } else if (mode == Undecodable::Replace) {
            out += kReplacement;
        }
    }
    if (i < n && mode == Undecodable::Replace) out += kReplacement;
}

void decode_utf16(std::string_view in, bool big_endian_default, Undecodable mode, std::string& out) {
    bool big_endian = false;
    const std::size_t mark = utf16_byte_order(in, big_endian);
    if (mark == 0) big_endian = big_endian_default;
    decode_utf16_units(in.substr(mark), big_endian, mode, out);
}

// How many bytes at the end of `in` begin a UTF-8 character that the next bytes may complete:
// a lead byte followed by fewer continuation bytes than it needs, all of them fitting.
std::size_t incomplete_utf8_tail(std::string_view in) {
    const std::size_t n = in.size();
    // Walks back over at most three continuation bytes to the lead. E2 82 stops at back = 2 with
    // need = 2 and returns 2; E2 82 AC stops at back = 3, is complete and returns 0. Three
    // continuation bytes without a lead return 0 too.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto b0 = static_cast<std::uint8_t>(in[n - back]);
        if ((b0 & 0xC0) == 0x80) continue;
        if (b0 < 0xC2 || b0 > 0xF4) return 0;
        const std::size_t need = b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
        if (back > need) return 0;
        if (back >= 2) {
            const auto b1 = static_cast<std::uint8_t>(in[n - back + 1]);
            // The second byte has a narrower range after E0, ED, F0 and F4 (overlong forms,
            // surrogates, beyond U+10FFFF). E0 80 can therefore never become a character, and
            // holding it back would only delay a piece already known to be ill-formed.
            const std::uint8_t lo = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
            const std::uint8_t hi = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
            if (b1 < lo || b1 > hi) return 0;
        }
        return back;
    }
    return 0;
}

void decode_single_byte(std::string_view in, Encoding encoding, Undecodable mode, std::string& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        const std::size_t run = ascii_run(p, end);
        out.append(reinterpret_cast<const char*>(p), run);
        p += run;
        for (; p < end && *p >= 0x80; ++p) {
            // 0 stands for "no character": it stays for ASCII, where no high byte is defined, and
            // comes from the table for the undefined bytes. No high byte maps to U+0000, so the
            // two cannot be confused.
            char32_t cp = 0;
            if (encoding == Encoding::Latin1) cp = *p;
            else if (encoding == Encoding::Cp1250) cp = kCp1250High[*p - 0x80];
            if (cp != 0) append_utf8(cp, out);
            else if (mode == Undecodable::Replace) out += kReplacement;
        }
    }
}

}  // namespace

char16_t cp1250_char(unsigned char byte) { return byte < 0x80 ? byte : kCp1250High[byte - 0x80]; }

Encoding detect_encoding(std::string_view head, Encoding code_page) {
    if (head.starts_with("\xEF\xBB\xBF")) return Encoding::Utf8;
    if (head.starts_with("\xFF\xFE")) return Encoding::Utf16;
    if (head.starts_with("\xFE\xFF")) return Encoding::Utf16Be;
    // Text in UTF-16 made mostly of ASCII has a zero byte in nearly every unit, all on one side;
    // binary data with zeros has them on both.
    const std::size_t units = head.size() / 2;
    // Has to come before the UTF-8 test, because zero bytes are well-formed UTF-8 and UTF-16 text
    // made of ASCII would pass it. An odd last byte is not counted.
    if (units >= 1) {
        std::size_t zero_even = 0, zero_odd = 0;
        for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
            zero_even += head[i] == '\0';
            zero_odd += head[i + 1] == '\0';
        }
        // At least 40% of the units on one side and at most 5% on the other: for a head of 100
        // bytes, 50 units, that is 20 or more zeros against 2 or fewer. Zeros at odd places are
        // the high bytes of little-endian units.
        const auto most = [&](std::size_t n) { return n * 10 >= units * 4; };
        const auto few = [&](std::size_t n) { return n * 20 <= units; };
        if (most(zero_odd) && few(zero_even)) return Encoding::Utf16;
        if (most(zero_even) && few(zero_odd)) return Encoding::Utf16Be;
    }
    // An empty head ends up here as well and counts as UTF-8.
    if (is_valid_utf8(head.substr(0, head.size() - incomplete_utf8_tail(head)))) return Encoding::Utf8;
    return code_page;
}

void decode_text(std::string_view bytes, Encoding encoding, Undecodable mode, std::string& out) {
    // Cleared before `bytes` is read, so `bytes` must not be a view into `out`.
    out.clear();
    // Only a hint: a Windows-1250 byte such as 80 (U+20AC) becomes three bytes, and the string
    // then grows by itself.
    out.reserve(encoding == Encoding::Utf8 || encoding == Encoding::Ascii ? bytes.size() : bytes.size() * 2);
    switch (encoding) {
        case Encoding::Utf8: decode_utf8(bytes, mode, out); break;
        case Encoding::Utf16: decode_utf16(bytes, false, mode, out); break;
        case Encoding::Utf16Be: decode_utf16(bytes, true, mode, out); break;
        // Calls itself just once more, since detect_encoding() returns a settled encoding.
        case Encoding::Auto: decode_text(bytes, detect_encoding(bytes, Encoding::Cp1250), mode, out); return;
        default: decode_single_byte(bytes, encoding, mode, out); break;
    }
}

void decode_utf16_inside(std::string_view bytes, bool big_endian, Undecodable mode, std::string& out) {
    out.clear();
    out.reserve(bytes.size() * 2);
    decode_utf16_units(bytes, big_endian, mode, out);
}

// Writes through a bare pointer with no bounds check, relying on the caller's buffer size; the
// copies also need `out` not to overlap `bytes`. No terminating zero is written.
std::size_t decode_utf8_dropping(std::string_view bytes, char* out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    char* o = out;
    while (p < end) {
        const std::size_t run = ascii_run(p, end);
        std::memcpy(o, p, run);
        o += run;
        p += run;
        while (p < end && *p >= 0x80) {
            // Continuation bytes and bytes that never lead dominate in binary data.
            if (*p < 0xC2 || *p > 0xF4) {
                // Skipping these one at a time, without utf8_step(), gives the same text: nothing
                // is written for ill-formed bytes, so where one piece ends and the next begins
                // does not show.
                ++p;
                continue;
            }
            const int step = utf8_step(p, end);
            if (step > 0) {
                std::memcpy(o, p, static_cast<std::size_t>(step));
                o += step;
                p += step;
            } else {
                p += -step;
            }
        }
    }
    return static_cast<std::size_t>(o - out);
}

StreamDecoder::StreamDecoder(Encoding encoding, Encoding code_page) : encoding_(encoding), code_page_(code_page) {}

void StreamDecoder::decode(std::string_view block, std::string& out) { step(block, false, out); }

// Leaves the settled encoding and byte order in place, so another stream needs a new decoder.
void StreamDecoder::finish(std::string& out) { step({}, true, out); }

bool StreamDecoder::takes_as_is(std::string_view block) {
    // Changes no state, and need not: decode() on such a block would leave the carry empty and the
    // encoding as it is. Before the first block Auto gives false, so that block goes through
    // decode(), which settles it.
    return encoding_ == Encoding::Utf8 && carry_.empty() && is_valid_utf8(block);
}

bool StreamDecoder::can_cut() const {
    // In UTF-16 a byte below 80 may be half of another character: 41 01 is U+0141 in little-endian
    // order, not an A.
    return encoding_ != Encoding::Auto && encoding_ != Encoding::Utf16 && encoding_ != Encoding::Utf16Be;
}

// Needs can_cut() to be true and `from` to be no greater than the block's size, as substr() throws
// beyond it.
void StreamDecoder::decode_after(std::string_view block, std::size_t from, std::string& out) {
    // The whole block is checked, with the carry in front, although only its end is decoded:
    // ill-formed bytes before `from` turn the rest of the stream to the code page just as they do
    // in step().
    if (utf8_so_far_ && !block.empty()) {
        std::string joined = carry_ + std::string(block);
        if (!is_valid_utf8(std::string_view(joined).substr(0, joined.size() - incomplete_utf8_tail(joined)))) {
            utf8_so_far_ = false;
            encoding_ = code_page_;
        }
    }
    // Before an ASCII byte no character is left open: what came before, carried or not, is text
    // left out.
    carry_.clear();
    const std::string_view rest = block.substr(from);
    // Tested after the possible switch above, so the block that disproves UTF-8 is already read in
    // the code page.
    if (encoding_ != Encoding::Utf8) return decode_single_byte(rest, encoding_, Undecodable::Replace, out);
    const std::size_t keep = incomplete_utf8_tail(rest);
    decode_utf8(rest.substr(0, rest.size() - keep), Undecodable::Replace, out);
    carry_.assign(rest.substr(rest.size() - keep));
}

void StreamDecoder::step(std::string_view block, bool final, std::string& out) {
    if (encoding_ == Encoding::Auto) {
        // An empty block says nothing about the encoding; settling on it would fix UTF-8 before
        // any byte was seen.
        if (block.empty() && !final) return;
        encoding_ = detect_encoding(block, code_page_);
        // Only a guess may be disproved later: UTF-8 chosen by the caller or shown by a byte-order
        // mark stays UTF-8, and its ill-formed pieces are replaced.
        utf8_so_far_ = encoding_ == Encoding::Utf8 && !block.starts_with("\xEF\xBB\xBF");
    } else if (utf8_so_far_ && !block.empty()) {
        // Without the carry, the continuation bytes that open this block would look ill-formed.
        // With C4 carried and 62 63 arriving, C4 62 63 fails the check, and all three bytes are
        // then decoded in the code page.
        std::string joined = carry_ + std::string(block);
        if (!is_valid_utf8(std::string_view(joined).substr(0, joined.size() - incomplete_utf8_tail(joined)))) {
            // The bytes of a character cut at the last block's end are the code page's too.
            utf8_so_far_ = false;
            encoding_ = code_page_;
            carry_.clear();
            decode_single_byte(joined, encoding_, Undecodable::Replace, out);
            return;
        }
    }
    // Only the default until the order is settled; a mark found below overrides it.
    if (encoding_ == Encoding::Utf16Be && !ordered_) big_endian_ = true;
    if (encoding_ != Encoding::Utf8 && encoding_ != Encoding::Utf16 && encoding_ != Encoding::Utf16Be) {
        decode_single_byte(block, encoding_, Undecodable::Replace, out);
        return;
    }
    std::string_view in = block;
    if (!carry_.empty()) {
        // From here `in` views carry_, which must not change until the bytes to keep have been
        // copied out.
        carry_.append(block);
        in = carry_;
    }
    std::size_t keep = 0;
    if (encoding_ == Encoding::Utf8) {
        if (!final) keep = incomplete_utf8_tail(in);
        decode_utf8(in.substr(0, in.size() - keep), Undecodable::Replace, out);
    } else {
        if (!ordered_) {
            // A mark needs two bytes, so a first block of one byte waits. At the end of the stream
            // it goes on instead and is replaced as an odd byte.
            if (in.size() < 2 && !final) {
                if (carry_.empty()) carry_.append(block);  // else `in` already is the carry
                return;
            }
            ordered_ = true;
            // utf16_byte_order() overwrites big_endian_ even without a mark, so the default is
            // saved and put back.
            const bool be_default = big_endian_;
            const std::size_t mark = utf16_byte_order(in, big_endian_);
            if (mark == 0) big_endian_ = be_default;
            in.remove_prefix(mark);
        }
        if (!final) {
            // In the final step nothing is kept, so an odd byte or a lone surrogate reaches the
            // decoder and is replaced.
            keep = in.size() % 2;
            // A high surrogate at the end waits for its partner.
            if (in.size() - keep >= 2) {
                // The last whole unit; its high byte is D8..DB for a high surrogate. For 61 00 3D
                // D8 00 in little-endian order, keep is 1, `at` is 2 and the high byte is D8, so
                // three bytes wait and only 61 00 is decoded. A following DE completes U+1F600.
                const std::size_t at = in.size() - keep - 2;
                const auto hi = static_cast<std::uint8_t>(in[at + (big_endian_ ? 0 : 1)]);
                if (hi >= 0xD8 && hi <= 0xDB) keep += 2;
            }
        }
        decode_utf16_units(in.substr(0, in.size() - keep), big_endian_, Undecodable::Replace, out);
    }
    // Copied before the swap because `in` may view carry_ itself. With nothing to keep, this
    // empties the carry.
    std::string rest(in.substr(in.size() - keep));
    carry_.swap(rest);
}

std::string decode_text(std::string_view bytes, Encoding encoding, Undecodable mode) {
    std::string out;
    decode_text(bytes, encoding, mode, out);
    return out;
}

int utf8_char_length(const char* p, const char* end) {
    // Tested before the first byte is read, so an empty range gives 0.
    if (p >= end) return 0;
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    if (*b < 0x80) return 1;
    const int step = utf8_step(b, reinterpret_cast<const std::uint8_t*>(end));
    return step > 0 ? step : 0;
}

bool is_ascii(std::string_view bytes) {
    return ascii_prefix_length(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) == bytes.size();
}

// Empty input is well-formed, while a character cut at the end is not; callers that allow a cut
// take off incomplete_utf8_tail() first.
bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        p += ascii_run(p, end);
        while (p < end && *p >= 0x80) {
            const int step = utf8_step(p, end);
            if (step < 0) return false;
            p += step;
        }
    }
    return true;
}

Utf8Part utf8_part(std::string_view bytes) {
    std::size_t lead = 0;
    while (lead < 3 && lead < bytes.size() && (static_cast<std::uint8_t>(bytes[lead]) & 0xC0) == 0x80) ++lead;
    // The start goes first, so the tail is looked for only in what is left. AC 61 E2 82 has lead 1
    // and tail 2 around a well-formed 61: cut at the edges. A fourth continuation byte at the
    // start stays in and makes the bytes ill-formed.
    bytes.remove_prefix(lead);
    const std::size_t tail = incomplete_utf8_tail(bytes);
    if (!is_valid_utf8(bytes.substr(0, bytes.size() - tail))) return Utf8Part::kIllFormed;
    return lead == 0 && tail == 0 ? Utf8Part::kWellFormed : Utf8Part::kCutAtTheEdges;
}

// Surrogates are not checked for here, so callers must keep them out, as decode_utf16_units()
// does. U+20AC takes the three-byte branch: E0 | 2, 80 | 2 and 80 | 2C give E2 82 AC.
void append_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_utf16(char32_t cp, bool big_endian, std::string& out) {
    const auto unit = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out.push_back(big_endian ? hi : lo);
        out.push_back(big_endian ? lo : hi);
    };
    if (cp >= 0x10000) {
        // Taking off 10000 leaves 20 bits, ten for each half: U+1F600 leaves F600, giving D800 +
        // 3D and DC00 + 200. Up to U+10FFFF the first half stays within DBFF.
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        unit(cp);
    }
}

}  // namespace qm
