// Text codecs for the five encodings a keyword search can read, and "Auto", which picks one of
// them per file: bytes in, UTF-8 out.
//
// Two modes: the content test drops every byte that does not form a character; the preview
// replaces each ill-formed piece with U+FFFD. Plain functions without state: any thread may
// call them at any time. Output buffers are the caller's, so hot loops can reuse them.
#pragma once

#include <string>
#include <string_view>

#include "engine/content/encoding.h"

namespace qm {

// What "Auto" reads `head` (the first bytes of a file) as: a byte-order mark decides (UTF-8,
// UTF-16 little- or big-endian); else zero bytes at every other place, as ASCII text takes in
// UTF-16, pick UTF-16 of that byte order; else well-formed UTF-8 (a character cut at the end of
// `head` allowed) is UTF-8; else `code_page` (CP1250 or ISO-8859-1). Never returns Auto.
Encoding detect_encoding(std::string_view head, Encoding code_page);

enum class Undecodable { Drop, Replace };

// Decodes `bytes` into UTF-8, replacing the contents of `out`. Never fails.
// UTF-8: each maximal ill-formed subpart is one undecodable piece.
// UTF-16: a leading FF FE (little-endian) or FE FF (big-endian) picks the byte order and is not
// text; without it the bytes are little-endian. A surrogate without its partner and a trailing
// odd byte are undecodable.
// Utf16Be: the same, big-endian without a mark.
// CP1250: bytes 81, 83, 88, 90 and 98 (hex) are undecodable. ASCII: bytes 80..FF are.
// ISO-8859-1: every byte is the character of the same number.
// Auto: as detect_encoding reads all of `bytes`, with CP1250 as the code page.
void decode_text(std::string_view bytes, Encoding encoding, Undecodable mode, std::string& out);
std::string decode_text(std::string_view bytes, Encoding encoding, Undecodable mode);
// UTF-16 bytes from inside a stream whose byte order is settled: no byte-order mark is looked
// for, so FF FE and FE FF are units like any others. Otherwise as decode_text.
void decode_utf16_inside(std::string_view bytes, bool big_endian, Undecodable mode, std::string& out);

// Decodes a stream block by block into UTF-8 with every undecodable piece replaced, giving the
// text decode_text gives for the whole stream whatever the blocks: a character split between
// blocks waits for its rest, and a UTF-16 byte-order mark counts only at the stream's start.
// One decoder per stream, used by one thread.
class StreamDecoder {
public:
    // Auto settles on the encoding of the first block (code page: `code_page`), as the content
    // test does on its first read; UTF-8 taken for want of ill-formed bytes turns to the code page
    // from the first block that is not well-formed UTF-8 on (a character cut at the end allowed).
    explicit StreamDecoder(Encoding encoding, Encoding code_page = Encoding::Cp1250);
    // Appends the text of the next block to `out`.
    void decode(std::string_view block, std::string& out);
    // Ends the stream: a character left incomplete is undecodable.
    void finish(std::string& out);
    // True when the text of the next block is the block itself (UTF-8, settled, nothing carried,
    // the block well-formed and whole): it is then taken as decode() would take it, and the
    // caller reads the block as its text.
    bool takes_as_is(std::string_view block);
    // True when the next block is read as UTF-8 whatever it holds and begins at a character:
    // each of its lines then decodes on its own to what decode() would give for it.
    bool cuts_utf8() const { return encoding_ == Encoding::Utf8 && !utf8_so_far_ && carry_.empty(); }
    // Whether decode_after() can take the next block: the encoding is settled (Auto has had its
    // first block) and every ASCII byte stands for itself and ends any character before it.
    bool can_cut() const;
    // Takes the next block as decode() does, but appends only the text of its bytes from `from`
    // on, the byte before `from` being ASCII: what decode() would give there.
    void decode_after(std::string_view block, std::size_t from, std::string& out);

private:
    void step(std::string_view block, bool final, std::string& out);
    Encoding encoding_;
    Encoding code_page_;
    std::string carry_;
    bool ordered_ = false;  // UTF-16: the byte order is settled
    bool big_endian_ = false;
    bool utf8_so_far_ = false;  // Auto's UTF-8, which a later block may still disprove
};

// The content test's UTF-8 decoding in dropping mode, into a buffer of at least bytes.size()
// bytes (the text is never longer than its bytes). Returns the length of the text.
std::size_t decode_utf8_dropping(std::string_view bytes, char* out);

// Length (1..4) of the well-formed UTF-8 character that starts at p, or 0 when none does.
int utf8_char_length(const char* p, const char* end);

// True when no byte has its high bit set.
bool is_ascii(std::string_view bytes);
// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// How bytes cut from a UTF-8 stream at any two places read: well-formed as they stand; or only
// cut at the edges, up to three continuation bytes at the start ending a character begun before
// them and a character cut at the end; or ill-formed within.
enum class Utf8Part { kWellFormed, kCutAtTheEdges, kIllFormed };
Utf8Part utf8_part(std::string_view bytes);

// The character of a Windows-1250 byte; 0 for the five bytes the code page leaves undefined.
char16_t cp1250_char(unsigned char byte);

// Appends the UTF-8 form of a code point (U+0000..U+10FFFF, surrogates excluded) to `out`.
void append_utf8(char32_t cp, std::string& out);
// The code point in UTF-16 (a surrogate pair above U+FFFF), little- or big-endian.
void append_utf16(char32_t cp, bool big_endian, std::string& out);

}  // namespace qm
