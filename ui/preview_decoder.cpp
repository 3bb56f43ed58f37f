/*
 * Decodes in two steps: the stream decoder writes UTF-8 into a scratch buffer, cleared at the
 * start of each call, which is then converted and appended to the caller's text.
 */
#include "ui/preview_decoder.h"

namespace qm {

PreviewDecoder::PreviewDecoder(const QString& encoding) : decoder_(encoding_from_name(encoding.toStdString())) {}

void PreviewDecoder::decode(const char* data, std::size_t n, QString& out) {
    utf8_.clear();
    decoder_.decode(std::string_view(data, n), utf8_);
    out.append(QString::fromUtf8(utf8_.data(), static_cast<qsizetype>(utf8_.size())));
}

void PreviewDecoder::finish(QString& out) {
    utf8_.clear();
    decoder_.finish(utf8_);
    out.append(QString::fromUtf8(utf8_.data(), static_cast<qsizetype>(utf8_.size())));
}

}  // namespace qm
