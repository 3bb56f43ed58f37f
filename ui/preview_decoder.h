// PreviewDecoder: turns the bytes of a file into text block by block in one of the five
// encodings of the content box, replacing every undecodable sequence with U+FFFD, through the
// engine's stream decoder; the result does not depend on block sizes. Any encoding name it does
// not know is read as UTF-8. One decoder per file; one thread.
#pragma once

#include <QString>

#include <string>

#include "engine/content/text_codecs.h"

namespace qm {

class PreviewDecoder {
public:
    explicit PreviewDecoder(const QString& encoding);
    // Appends the text of the next block to out.
    void decode(const char* data, std::size_t n, QString& out);
    // Ends the input: a sequence left incomplete becomes U+FFFD.
    void finish(QString& out);

private:
    StreamDecoder decoder_;
    std::string utf8_;
};

}  // namespace qm
