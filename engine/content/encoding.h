// The encodings a search can read, and their names: one table for every place that writes or
// reads one (the command line, the window's box, the settings file, the request). The words
// are those settings files have always stored and the command line has always taken.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qm {

// Utf16Be is UTF-16 that, without a byte-order mark, is big-endian: what Auto finds, never a
// choice of its own.
enum class Encoding { Utf8, Utf16, Cp1250, Ascii, Latin1, Utf16Be, Auto };

struct EncodingName {
    Encoding encoding;
    // Written by the settings file and shown by the window's box (the names are not translated);
    // the command line takes it in any case.
    std::string_view word;
    std::array<std::string_view, 3> aliases;  // lower case, also typed on the command line
};

// The choices, in the order the window offers them.
inline constexpr EncodingName kEncodingNames[] = {
    {Encoding::Utf8, "UTF-8", {"utf8"}},
    {Encoding::Utf16, "UTF-16", {"utf16"}},
    {Encoding::Cp1250, "CP1250", {"windows-1250"}},
    {Encoding::Ascii, "ASCII", {"us-ascii"}},
    {Encoding::Latin1, "ISO-8859-1", {"iso8859-1", "latin1", "latin-1"}},
    {Encoding::Auto, "Auto", {}},
};

// The word of a choice; Utf16Be, which is none, is "UTF-16".
constexpr std::string_view encoding_word(Encoding encoding) {
    if (encoding == Encoding::Utf16Be) encoding = Encoding::Utf16;
    for (const EncodingName& name : kEncodingNames)
        if (name.encoding == encoding) return name.word;
    return {};
}

// The choice whose word is exactly `word`; nullopt for any other text.
constexpr std::optional<Encoding> encoding_of_word(std::string_view word) {
    for (const EncodingName& name : kEncodingNames)
        if (name.word == word) return name.encoding;
    return std::nullopt;
}

}  // namespace qm
