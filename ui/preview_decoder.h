// PreviewDecoder: turns the bytes of a file into text block by block in one of the five
// encodings of the content box, replacing every undecodable sequence with U+FFFD. A sequence
// split between two blocks is carried over, so the result does not depend on block sizes.
// Any encoding name it does not know is read as UTF-8. One decoder per file; one thread.
#pragma once

#include <QString>

#include <string>

namespace qm {

class PreviewDecoder {
public:
    explicit PreviewDecoder(const QString& encoding);
    // Appends the text of the next block to out.
    void decode(const char* data, std::size_t n, QString& out);
    // Ends the input: a sequence left incomplete becomes U+FFFD.
    void finish(QString& out);

private:
    enum class Kind { Utf8, Utf16, Cp1250, Ascii, Latin1 };
    void decode_utf8(bool final, QString& out);
    void decode_utf16(bool final, QString& out);

    Kind kind_;
    std::string carry_;        // bytes of a sequence not yet complete
    bool bom_checked_ = false;
    bool big_endian_ = false;
    char16_t high_ = 0;        // UTF-16: a high surrogate waiting for its partner
};

}  // namespace qm
