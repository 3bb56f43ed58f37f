// Content regex: the prefiltered, line-local JIT search gives the interpreter's answer over the
// whole decoded window, for every option set and encoding (Auto too), wherever both decide. The
// first byte picks the options, the second the pattern's length; the pattern comes from the input
// (so that its literals occur in the window often), or from a short list of shapes the prefilter
// treats differently: among them classes that hold a line feed only the library knows of.
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/content/content_matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kShapes[] = {"[a-z]{2}-\\d",    "\\w+@\\w+\\.(com|org)",
                                          "ab|cd|ef",        "\\bk\\w*\\b",
                                          "x$|^y",           "(?<=a)b",
                                          "a[^b]*b",         "st\\s+ra",
                                          "x[[:ascii:]]y",   "a[\\N{U+000A}]b",
                                          "[[:^alpha:]]+cd", "e\\N{U+0066}"};
    if (size < 3) return 0;
    const unsigned char sel = data[0];
    const std::size_t pattern_len = data[1] % 16;
    if (size < 2 + pattern_len) return 0;
    std::string pattern(reinterpret_cast<const char*>(data) + 2, pattern_len);
    // Patterns are typed text: keep them well-formed UTF-8 by decoding them as Latin-1.
    pattern = qm::decode_text(pattern, qm::Encoding::Latin1, qm::Undecodable::Drop);
    if (pattern.empty()) pattern = kShapes[(sel ^ data[1]) % 12];
    std::string_view window(reinterpret_cast<const char*>(data) + 2 + pattern_len, size - 2 - pattern_len);

    qm::ContentOptions opt;
    opt.regex = true;
    opt.case_sensitive = (sel & 1) != 0;
    opt.whole_words = (sel & 2) != 0;
    static const qm::Encoding kEnc[] = {qm::Encoding::Utf8,  qm::Encoding::Utf16,  qm::Encoding::Cp1250,
                                        qm::Encoding::Ascii, qm::Encoding::Latin1, qm::Encoding::Auto};
    opt.encoding = kEnc[(sel >> 2) % 6];

    qm::ContentMatcher m({pattern}, opt);
    bool fast_undecided = false, plain_undecided = false;
    const bool fast = m.term_in_window(0, window, &fast_undecided);
    const bool plain = m.term_in_window_plain(0, window, &plain_undecided);
    if (fast != plain && !fast_undecided && !plain_undecided) std::abort();
    return 0;
}
