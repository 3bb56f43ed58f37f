#include "ui/preview_decoder.h"

#include "engine/content/text_codecs.h"

namespace qm {

namespace {

constexpr char16_t kReplacement = 0xFFFD;


void append_code_point(char32_t cp, QString& out) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.append(QChar(static_cast<char16_t>(0xD800 + (cp >> 10))));
        out.append(QChar(static_cast<char16_t>(0xDC00 + (cp & 0x3FF))));
    } else {
        out.append(QChar(static_cast<char16_t>(cp)));
    }
}

}  // namespace

PreviewDecoder::PreviewDecoder(const QString& e) {
    if (e == QLatin1String("UTF-16")) kind_ = Kind::Utf16;
    else if (e == QLatin1String("CP1250")) kind_ = Kind::Cp1250;
    else if (e == QLatin1String("ASCII")) kind_ = Kind::Ascii;
    else if (e == QLatin1String("ISO-8859-1")) kind_ = Kind::Latin1;
    else kind_ = Kind::Utf8;
}

void PreviewDecoder::decode(const char* data, std::size_t n, QString& out) {
    switch (kind_) {
        case Kind::Utf8:
            carry_.append(data, n);
            decode_utf8(false, out);
            return;
        case Kind::Utf16:
            carry_.append(data, n);
            decode_utf16(false, out);
            return;
        default: break;
    }
    out.reserve(out.size() + static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(data[i]);
        char16_t c = b;
        if (b >= 0x80) {
            if (kind_ == Kind::Ascii) c = kReplacement;
            else if (kind_ == Kind::Cp1250) c = cp1250_char(b) ? cp1250_char(b) : kReplacement;
        }
        out.append(QChar(c));
    }
}

void PreviewDecoder::finish(QString& out) {
    if (kind_ == Kind::Utf8) decode_utf8(true, out);
    if (kind_ == Kind::Utf16) decode_utf16(true, out);
}

// Well-formed UTF-8 only; each maximal ill-formed subpart becomes one U+FFFD.
void PreviewDecoder::decode_utf8(bool final, QString& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(carry_.data());
    const std::size_t n = carry_.size();
    std::size_t i = 0;
    out.reserve(out.size() + static_cast<qsizetype>(n));
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out.append(QChar(static_cast<char16_t>(c)));
            ++i;
            continue;
        }
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; }
        else if (c == 0xE0) { need = 2; lo = 0xA0; cp = c & 0x0F; }
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) { need = 2; cp = c & 0x0F; }
        else if (c == 0xED) { need = 2; hi = 0x9F; cp = c & 0x0F; }
        else if (c == 0xF0) { need = 3; lo = 0x90; cp = c & 0x07; }
        else if (c >= 0xF1 && c <= 0xF3) { need = 3; cp = c & 0x07; }
        else if (c == 0xF4) { need = 3; hi = 0x8F; cp = c & 0x07; }
        else {
            out.append(QChar(kReplacement));
            ++i;
            continue;
        }
        int j = 1;
        bool bad = false;
        for (; j <= need; ++j) {
            if (i + j >= n) {
                if (!final) {
                    carry_.erase(0, i);  // keep the incomplete tail for the next block
                    return;
                }
                bad = true;
                break;
            }
            unsigned char b = s[i + j];
            if (b < (j == 1 ? lo : 0x80) || b > (j == 1 ? hi : 0xBF)) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (bad) {
            out.append(QChar(kReplacement));
            i += j;
        } else {
            append_code_point(cp, out);
            i += need + 1;
        }
    }
    carry_.clear();
}

// A byte-order mark at the start picks the byte order; little-endian without one. Unpaired
// surrogates and an odd last byte become U+FFFD.
void PreviewDecoder::decode_utf16(bool final, QString& out) {
    std::size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(carry_.data());
    const std::size_t n = carry_.size();
    if (!bom_checked_ && n >= 2) {
        bom_checked_ = true;
        if (s[0] == 0xFF && s[1] == 0xFE) i = 2;
        else if (s[0] == 0xFE && s[1] == 0xFF) { big_endian_ = true; i = 2; }
    }
    if (!bom_checked_ && !final) return;
    for (; i + 1 < n; i += 2) {
        char16_t u = big_endian_ ? static_cast<char16_t>(s[i] << 8 | s[i + 1]) : static_cast<char16_t>(s[i + 1] << 8 | s[i]);
        if (high_) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                out.append(QChar(high_));
                out.append(QChar(u));
                high_ = 0;
                continue;
            }
            out.append(QChar(kReplacement));
            high_ = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) high_ = u;
        else if (u >= 0xDC00 && u <= 0xDFFF) out.append(QChar(kReplacement));
        else out.append(QChar(u));
    }
    carry_.erase(0, i);
    if (final) {
        if (high_ || !carry_.empty()) out.append(QChar(kReplacement));
        high_ = 0;
        carry_.clear();
    }
}

}  // namespace qm
