// The five text codecs in their dropping and replacing modes, and the hex keyword parser.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/content/hex_keyword.h"
#include "engine/content/text_codecs.h"

namespace qm {
namespace {

// Pins the text decoders and the hex keyword parser to exact byte results. Most tests walk a table
// of rows, so a new case is a new row, and a trace names the one that fails. Whole-buffer decoding
// is fixed first by hand-written rows and then serves as the reference for the stream decoder,
// which has to agree with it however the input is cut. The single-byte tables are checked against
// ICU instead. Expected strings are UTF-8, with U+FFFD, the constant below, standing for each
// undecodable piece in replacing mode.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(TextCodecs, DecodeDropAndReplace) {
    struct Row {
        const char* name;
        Encoding encoding;
        std::string bytes;
        std::string dropped;
        std::string replaced;
    };
    // Inputs holding a zero byte carry an explicit length, since a plain literal would end there,
    // and literals are split where a following letter such as b would be read as another hex
    // digit. E2 82 before b is a valid start cut short, so it gives one U+FFFD. C0 can never lead
    // and ED may not be followed by A0, so C0 80 ED A0 80 gives five. In the lone-surrogate row
    // the units are D83D, x, DE00 and a leftover byte: three marks around one x.
    const std::vector<Row> rows = {
        {"UTF-8 well-formed", Encoding::Utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"UTF-8 truncated sequence is one piece", Encoding::Utf8,
         "a\xE2\x82"
         "b",
         "ab", "a" + kFffd + "b"},
        {"UTF-8 truncated at the end", Encoding::Utf8, "a\xF0\x9F\x98", "a", "a" + kFffd},
        {"UTF-8 overlong and surrogate bytes are single pieces", Encoding::Utf8, "\xC0\x80\xED\xA0\x80", "",
         kFffd + kFffd + kFffd + kFffd + kFffd},
        {"UTF-8 stray continuation and F5", Encoding::Utf8, "\x80x\xF5", "x", kFffd + "x" + kFffd},
        {"UTF-8 above U+10FFFF", Encoding::Utf8, "\xF4\x90\x80\x80", "", kFffd + kFffd + kFffd + kFffd},
        {"UTF-16 little-endian without BOM", Encoding::Utf16, std::string("h\0\xE9\0", 4), "h\xC3\xA9", "h\xC3\xA9"},
        {"UTF-16 FF FE is dropped", Encoding::Utf16, std::string("\xFF\xFEh\0", 4), "h", "h"},
        {"UTF-16 FE FF switches to big-endian", Encoding::Utf16, std::string("\xFE\xFF\0h\x20\xAC", 6), "h\xE2\x82\xAC",
         "h\xE2\x82\xAC"},
        {"UTF-16 BOM only counts at the start", Encoding::Utf16, std::string("h\0\xFF\xFE", 4), "h\xEF\xBB\xBF",
         "h\xEF\xBB\xBF"},
        {"UTF-16 surrogate pair", Encoding::Utf16, std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80",
         "\xF0\x9F\x98\x80"},
        {"UTF-16 lone surrogates and odd byte", Encoding::Utf16, std::string("\x3D\xD8x\0\x00\xDEy", 7), "x",
         kFffd + "x" + kFffd + kFffd},
        {"CP1250 letters and undefined bytes", Encoding::Cp1250, "\x8A\x81\xF8\x83\x88\x90\x98\x80",
         "\xC5\xA0\xC5\x99\xE2\x82\xAC",
         "\xC5\xA0" + kFffd + "\xC5\x99" + kFffd + kFffd + kFffd + kFffd + "\xE2\x82\xAC"},
        {"ASCII drops the high half", Encoding::Ascii, "caf\xC3\xA9", "caf", "caf" + kFffd + kFffd},
        {"ISO-8859-1 maps every byte", Encoding::Latin1, "\xE9\x80\xFF", "\xC3\xA9\xC2\x80\xC3\xBF",
         "\xC3\xA9\xC2\x80\xC3\xBF"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decode_text(r.bytes, r.encoding, Undecodable::Drop), r.dropped);
        EXPECT_EQ(decode_text(r.bytes, r.encoding, Undecodable::Replace), r.replaced);
    }
}

// Long mixed input exercises the vectorised ASCII runs; every byte value of the single-byte
// code pages is compared with ICU's converters.
// Fed in blocks of any size, the stream decoder gives what the replacing decode gives for the
// whole: characters split between blocks, byte-order marks, surrogates cut in two, odd bytes.
TEST(TextCodecs, StreamDecoderIgnoresBlockBoundaries) {
    // The fixed seed gives the same bytes and the same cuts on each run, so a failing trial can be
    // repeated.
    std::mt19937 rng(7);
    const Encoding encodings[] = {Encoding::Utf8, Encoding::Utf16, Encoding::Cp1250, Encoding::Ascii, Encoding::Latin1};
    const std::string samples[] = {"plain",
                                   "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                                   std::string("\xff\xfe"
                                               "a\0\xd8\x3d\xde\x00",
                                               8),
                                   std::string("\xfe\xff\0a\xd8\x00\0b", 8),
                                   "\xe2\x82",
                                   "\xf0\x9f\x98",
                                   "\xed\xa0\x80",
                                   "\xc0\xaf\xe0\x80\xaf",
                                   "\x81\x83\x88\x8a\x9e",
                                   std::string("a\0\0\xdc\x41", 5),
                                   std::string("odd\0x", 5),
                                   "\xf4\x90\x80\x80\xf5"};
    for (Encoding encoding : encodings) {
        for (const std::string& raw : samples) {
            std::string bytes = raw;
            // The random tail puts arbitrary bytes after each sample's unfinished end. Forty is
            // even, so a sample of odd length stays odd and its UTF-16 reading ends on half a
            // unit.
            for (int k = 0; k < 40; ++k) bytes.push_back(static_cast<char>(rng()));
            const std::string want = decode_text(bytes, encoding, Undecodable::Replace);
            for (int trial = 0; trial < 20; ++trial) {
                SCOPED_TRACE(testing::Message() << "encoding " << static_cast<int>(encoding) << ", trial " << trial);
                StreamDecoder decoder(encoding);
                std::string got;
                for (std::size_t at = 0; at < bytes.size();) {
                    // Trial 0 adds the full size, so the first block is the whole input. Later
                    // trials take 0 to 3 bytes, which cuts inside characters and surrogate pairs.
                    // A block of 0 bytes leaves the position where it was and checks that an empty
                    // block changes nothing.
                    const std::size_t n =
                        std::min<std::size_t>(bytes.size() - at, rng() % 4 + (trial == 0 ? bytes.size() : 0));
                    decoder.decode(std::string_view(bytes).substr(at, n), got);
                    at += n;
                }
                // Bytes still held back as a possible start of a character can be judged only once
                // the input is known to be over; without this call they would be missing from the
                // result.
                decoder.finish(got);
                ASSERT_EQ(got, want);
            }
        }
    }
}

TEST(TextCodecs, SingleByteTablesAgreeWithIcu) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (const auto& [encoding, icu_name] :
         {std::pair{Encoding::Cp1250, "windows-1250"}, std::pair{Encoding::Latin1, "ISO-8859-1"}}) {
        SCOPED_TRACE(icu_name);
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            const std::string ours = decode_text(one, encoding, Undecodable::Replace);
            // Reset for each byte, because ICU functions return at once when handed an error code
            // that already holds a failure.
            UErrorCode err = U_ZERO_ERROR;
            char out[8];
            const int32_t n = ucnv_convert("UTF-8", icu_name, out, sizeof out, one.data(), 1, &err);
            ASSERT_TRUE(U_SUCCESS(err));
            // Built from the returned length, not up to a terminator, so that byte 0 gives a
            // string of one zero byte and not an empty one.
            const std::string theirs(out, static_cast<std::size_t>(n));
            // ICU maps the five undefined CP1250 bytes to C1 controls; ours treats them as undecodable.
            if (encoding == Encoding::Cp1250 && (b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98))
                EXPECT_EQ(ours, kFffd) << b;
            else EXPECT_EQ(ours, theirs) << b;
        }
    }
    // The ASCII runs between two accented letters are 128 + 7i long, from 135 to 401 bytes. As 7
    // is odd, these lengths leave every remainder modulo 16 and 32, so a vector loop is tried with
    // each possible tail.
    std::string mixed;
    for (int i = 0; i < 40; ++i)
        mixed += std::string(static_cast<std::size_t>(i * 7), 'a') + "\xC3\xA9" + all.substr(0, 128);
    EXPECT_EQ(decode_text(mixed, Encoding::Utf8, Undecodable::Drop), mixed);
    EXPECT_TRUE(is_valid_utf8(mixed));
    // A lead byte with nothing after it is not valid here, unlike in detection, where a cut last
    // character still counts as UTF-8.
    EXPECT_FALSE(is_valid_utf8(mixed + "\xC3"));
    EXPECT_FALSE(is_ascii(mixed));
    EXPECT_TRUE(is_ascii(std::string(1000, 'z')));
}

// The words settings files hold and the command line prints, both ways.
TEST(TextCodecs, EncodingNames) {
    const std::pair<const char*, Encoding> stored[] = {
        {"UTF-8", Encoding::Utf8},  {"UTF-16", Encoding::Utf16},      {"CP1250", Encoding::Cp1250},
        {"ASCII", Encoding::Ascii}, {"ISO-8859-1", Encoding::Latin1}, {"Auto", Encoding::Auto},
    };
    for (const auto& [word, encoding] : stored) {
        SCOPED_TRACE(word);
        EXPECT_EQ(encoding_of_word(word), encoding);
        EXPECT_EQ(encoding_word(encoding), word);
    }
    // Not in the table above because it does not survive the round trip: big-endian prints as
    // UTF-16, and that word reads back as Utf16.
    EXPECT_EQ(encoding_word(Encoding::Utf16Be), "UTF-16");
    EXPECT_EQ(encoding_of_word("utf-16"), std::nullopt);
    EXPECT_EQ(encoding_of_word(""), std::nullopt);
}

TEST(TextCodecs, AutoDetectionPerFile) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        std::string head;
        Encoding code_page;
        Encoding expected;
    };
    // The rows fix the order of evidence: a byte-order mark wins even over ill-formed bytes, then
    // zeros on one side of the byte pairs, then well-formed UTF-8, and only then the code page.
    // The zeros need not be complete: in the little-endian row seven of eight units have a zero
    // high byte and the last, 0D 01, has none.
    const std::vector<Row> rows = {
        {"UTF-8 mark before Latin-1 bytes", "\xEF\xBB\xBFna\xEFve", Encoding::Cp1250, Encoding::Utf8},
        {"UTF-16 LE mark", "\xFF\xFE\x41\x00", Encoding::Cp1250, Encoding::Utf16},
        {"UTF-16 BE mark", "\xFE\xFF\x00\x41", Encoding::Cp1250, Encoding::Utf16Be},
        {"UTF-16 LE by its zeros", "n\0e\0e\0d\0l\0e\0 \0\x0D\x01"s, Encoding::Cp1250, Encoding::Utf16},
        {"UTF-16 BE by its zeros", "\0n\0e\0e\0d\0l\0e"s, Encoding::Latin1, Encoding::Utf16Be},
        {"zeros on both sides are binary, read as UTF-8", "\0\0\0\0ab\0\0"s, Encoding::Cp1250, Encoding::Utf8},
        {"well-formed UTF-8", "pr\xC3\xADli\xC5\xA1", Encoding::Cp1250, Encoding::Utf8},
        {"UTF-8 cut inside its last character", "caf\xC3", Encoding::Cp1250, Encoding::Utf8},
        {"ASCII", "plain", Encoding::Latin1, Encoding::Utf8},
        {"empty", "", Encoding::Latin1, Encoding::Utf8},
        {"ill-formed UTF-8: the code page", "p\xF8\xEDli\x9A", Encoding::Cp1250, Encoding::Cp1250},
        {"ill-formed UTF-8: the other code page", "caf\xE9 ok", Encoding::Latin1, Encoding::Latin1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(detect_encoding(r.head, r.code_page), r.expected);
    }
    // The decoders follow the pick, in one piece or block by block.
    const std::string be = "\0n\0\xE9"s;
    EXPECT_EQ(decode_text(be, Encoding::Auto, Undecodable::Replace), "n\xC3\xA9");
    // No code page is passed, yet F8 and 9A come out as CP1250 letters, so this also pins the
    // default fallback.
    EXPECT_EQ(decode_text("p\xF8\xEDli\x9A", Encoding::Auto, Undecodable::Replace), "p\xC5\x99\xC3\xADli\xC5\xA1");
    StreamDecoder stream(Encoding::Auto, Encoding::Latin1);
    std::string out;
    stream.decode("caf\xE9 ", out);
    // E9 alone could be the start of a UTF-8 character. It decodes as Latin-1 because the first
    // block, where E9 stands before a space, has already settled the choice.
    stream.decode("\xE9", out);
    stream.finish(out);
    EXPECT_EQ(out, "caf\xC3\xA9 \xC3\xA9");
    // A stream taken for UTF-8 turns to the code page at the first block that is no UTF-8, a
    // character cut before it included; one cut at the end stays UTF-8's.
    StreamDecoder late(Encoding::Auto, Encoding::Cp1250);
    out.clear();
    // C5 waits for 81 and the two give one letter in UTF-8. A3 F3 cannot be UTF-8, so the stream
    // turns to CP1250 for good: the later C5 81, the same bytes as before, now gives a letter for
    // C5 and U+FFFD for 81, which CP1250 leaves undefined. Text already written out is not decoded
    // again.
    for (std::string_view block : {"plain \xC5", "\x81 ", "\xA3\xF3", "d\x9F \xC5\x81"}) late.decode(block, out);
    late.finish(out);
    EXPECT_EQ(out,
              "plain \xC5\x81 \xC5\x81\xC3\xB3"
              "d\xC5\xBA \xC4\xB9\xEF\xBF\xBD");
    StreamDecoder cut(Encoding::Auto, Encoding::Cp1250);
    out.clear();
    cut.decode("plain ", out);
    cut.decode("\xC5", out);
    // The held C5 becomes U+FFFD and not the CP1250 letter, since a cut character alone is no
    // proof against UTF-8.
    cut.finish(out);
    EXPECT_EQ(out, "plain \xEF\xBF\xBD");
}

TEST(HexKeyword, Parsing) {
    struct Row {
        const char* input;
        std::optional<std::string> expected;
    };
    // A space may stand even between the two digits of a byte, so 4 D5A is 4D 5A, while a tab or
    // line break is accepted between bytes but not inside one. An odd count of digits, a 0x prefix
    // or any other character refuses the whole keyword with nullopt; no partial result is given.
    const std::vector<Row> rows = {
        {"4D 5A", std::string("\x4D\x5A")},
        {"4d5a", std::string("\x4D\x5A")},
        {"4 D5A", std::string("\x4D\x5A")},
        {"4D\t5A\r\n00", std::string("\x4D\x5A\x00", 3)},
        {"4\tD", std::nullopt},
        {"4D5", std::nullopt},
        {"0x4D", std::nullopt},
        {"ZZ", std::nullopt},
        {"4G", std::nullopt},
        {"\xC3\xA9", std::nullopt},
        {"ff FF", std::string("\xFF\xFF")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.input);
        EXPECT_EQ(parse_hex_keyword(r.input), r.expected);
    }
}

}  // namespace
}  // namespace qm
