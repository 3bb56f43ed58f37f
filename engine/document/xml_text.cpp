#include "engine/document/xml_text.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace qm::document {

namespace {

// expat's separator between a name's namespace and its local part.
constexpr char kNamespaceSeparator = '\x01';
// A text:s element stands for c spaces; beyond this count extra spaces change no search.
constexpr long kMaxSpaces = 256;
constexpr std::string_view kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kOdfStyle = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
// Bytes the parser may keep back before an unfinished token without reporting them (an
// unfinished character, a carriage return). The early look at an unfinished token allows for
// them; the look at each finished token is exact, so the verdict never depends on the pieces.
constexpr std::uint64_t kUnreportedSlack = 1024;
// expat takes an int length.
constexpr std::size_t kMaxParse = INT_MAX / 2;
// A cell value up to this size is gathered to be shown as the sheet shows it; a longer one is no
// number a sheet keeps, and goes out as it comes.
constexpr std::size_t kMaxGatheredValue = 64;

struct Name {
    std::string_view uri;
    std::string_view local;
};

// With the separator in the middle, a "p" element of the OpenDocument text namespace yields that
// URI and "p"; a name without a namespace yields an empty `uri`. The views point into expat's
// string and must not outlive the callback.
Name split_name(const XML_Char* raw) {
    const std::string_view name(raw);
    const std::size_t at = name.rfind(kNamespaceSeparator);
    if (at == std::string_view::npos) return {{}, name};
    return {name.substr(0, at), name.substr(at + 1)};
}

const XML_Char* attribute(const XML_Char** attributes, std::string_view uri, std::string_view local) {
    for (std::size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
        const Name name = split_name(attributes[i]);
        if (name.uri == uri && name.local == local) return attributes[i + 1];
    }
    return nullptr;
}

bool is_master_region(std::string_view local) {
    return local == "header" || local == "footer" || local == "header-left" || local == "footer-left" ||
        local == "header-first" || local == "footer-first";
}

// A sheet keeps 15 significant digits and shows no more, while its file may store the binary
// value's full expansion (3.3 is written 3.2999999999999998). A decimal with a point or an
// exponent and 16 or 17 significant digits, the most such an expansion has, is shown at 15;
// every other value as stored.
std::string shown_number(std::string_view raw) {
    std::size_t digits = 0;
    bool leading = true, point_or_exponent = false;
    for (char c : raw) {
        if (c >= '0' && c <= '9') {
            leading = leading && c == '0';
            if (!leading) ++digits;
        } else if (c == '.') {
            point_or_exponent = true;
        } else if (c == 'e' || c == 'E') {
            point_or_exponent = true;
            break;
        }
    }
    if (!point_or_exponent || digits <= 15 || digits > 17) return std::string(raw);
    double value = 0;
    const auto parsed = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != raw.data() + raw.size()) return std::string(raw);
    char buf[40];
    const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (written.ec != std::errc()) return std::string(raw);
    std::string shown(buf, written.ptr);
    std::replace(shown.begin(), shown.end(), 'e', 'E');
    return shown;
}

}  // namespace

struct XmlTextExtractor::State {
    XmlDialect dialect;
    std::size_t max_token = kMaxXmlToken;
    XML_Parser parser = nullptr;
    std::string* out = nullptr;
    bool failed = false;
    // Office Open XML: how deep inside a text run (t) and, for sheets, inside a string item or a
    // phonetic run. OpenDocument: how deep inside a paragraph or heading.
    int in_text = 0;
    int in_item = 0;
    int in_phonetic = 0;
    // Sheets: what the value of the cell in hand stands for, and the value while it is gathered.
    enum class Cell { kNone, kNoValue, kNumber, kTruth, kAsStored } cell = Cell::kNone;
    bool in_value = false;
    bool value_streams = false;
    std::string value;
    // OpenDocument styles: how deep inside headers and footers, and the depth of the one that
    // is not shown (0: none).
    int in_region = 0;
    int hidden_region = 0;
    // Bytes given to the parser, the end of the last event it reported, and the pieces held back
    // while a long token is unfinished.
    std::uint64_t fed = 0;
    std::uint64_t settled = 0;
    std::string held;

    void fail() {
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }

    // Notes where the event in hand ends; false (the part failed) when it is a markup token
    // over the bound.
    bool saw(bool token) {
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        const int count = XML_GetCurrentByteCount(parser);
        if (at >= 0 && count >= 0) settled = std::max(settled, static_cast<std::uint64_t>(at) + count);
        if (token && static_cast<std::size_t>(std::max(count, 0)) > max_token) {
            fail();
            return false;
        }
        return !failed;
    }

    bool shown() const { return dialect != XmlDialect::kOpenDocumentStyles || (in_region > 0 && hidden_region == 0); }

    bool keeps_characters() const {
        switch (dialect) {
            case XmlDialect::kSpreadsheet: return in_text > 0 && in_item > 0 && in_phonetic == 0;
            case XmlDialect::kOpenDocumentStyles: return in_text > 0 && shown();
            default: return in_text > 0;
        }
    }

    void characters(std::string_view text) {
        if (in_value) {
            if (value_streams) {
                out->append(text);
                return;
            }
            value.append(text);
            if (value.size() > kMaxGatheredValue) {
                out->append(value);
                value_streams = true;
            }
        } else if (keeps_characters()) {
            out->append(text);
        }
    }

    void start(const XML_Char* raw, const XML_Char** attributes) {
        const Name name = split_name(raw);
        if (dialect == XmlDialect::kOpenDocument || dialect == XmlDialect::kOpenDocumentStyles) {
            if (dialect == XmlDialect::kOpenDocumentStyles && name.uri == kOdfStyle && is_master_region(name.local)) {
                ++in_region;
                const XML_Char* display = attribute(attributes, kOdfStyle, "display");
                if (hidden_region == 0 && display && std::string_view(display) == "false") hidden_region = in_region;
                return;
            }
            if (name.uri != kOdfText || !shown()) return;
            if (name.local == "p" || name.local == "h") ++in_text;
            else if (in_text == 0) return;
            else if (name.local == "tab") out->push_back('\t');
            else if (name.local == "line-break") out->push_back('\n');
            else if (name.local == "s") out->append(static_cast<std::size_t>(space_count(attributes)), ' ');
            return;
        }
        if (name.local == "t") ++in_text;
        else if (dialect == XmlDialect::kSpreadsheet) start_sheet(name.local, attributes);
        else if (name.local == "tab") out->push_back('\t');
        else if (name.local == "br" || name.local == "cr") out->push_back('\n');
    }

    void start_sheet(std::string_view local, const XML_Char** attributes) {
        if (local == "si" || local == "is") {
            ++in_item;
        } else if (local == "rPh") {
            ++in_phonetic;
        } else if (local == "c") {
            const XML_Char* type = attribute(attributes, {}, "t");
            const std::string_view t = type ? type : "n";
            // A shared string's index is no text; inline strings come as their own runs.
            if (t == "s" || t == "inlineStr") cell = Cell::kNoValue;
            else if (t == "n") cell = Cell::kNumber;
            else if (t == "b") cell = Cell::kTruth;
            else cell = Cell::kAsStored;
        } else if (local == "v" && cell != Cell::kNone && cell != Cell::kNoValue && !in_value) {
            in_value = true;
            value_streams = false;
            value.clear();
        }
    }

    void end(const XML_Char* raw) {
        const Name name = split_name(raw);
        if (dialect == XmlDialect::kOpenDocument || dialect == XmlDialect::kOpenDocumentStyles) {
            if (dialect == XmlDialect::kOpenDocumentStyles && name.uri == kOdfStyle && is_master_region(name.local)) {
                if (hidden_region == in_region) hidden_region = 0;
                in_region = std::max(0, in_region - 1);
                return;
            }
            if (!shown()) return;
            if (name.uri == kOdfText && (name.local == "p" || name.local == "h") && in_text > 0) {
                --in_text;
                out->push_back('\n');
            }
            return;
        }
        if (name.local == "t") in_text = std::max(0, in_text - 1);
        else if (dialect == XmlDialect::kSpreadsheet) end_sheet(name.local);
        else if (name.local == "p") out->push_back('\n');
    }

    void end_sheet(std::string_view local) {
        if ((local == "si" || local == "is") && in_item > 0) {
            --in_item;
            out->push_back('\n');
        } else if (local == "rPh") {
            in_phonetic = std::max(0, in_phonetic - 1);
        } else if (local == "c") {
            cell = Cell::kNone;
        } else if (local == "v" && in_value) {
            in_value = false;
            if (!value_streams) {
                switch (cell) {
                    case Cell::kNumber: out->append(shown_number(value)); break;
                    case Cell::kTruth: out->append(value == "1" ? "TRUE" : value == "0" ? "FALSE" : value); break;
                    default: out->append(value); break;
                }
            }
            out->push_back('\n');
        }
    }

    // Reads the repeat count from the "c" attribute; expat passes names and values in turn, ended
    // by a null. "3" gives 3 and a missing attribute 1; "0" or a non-number is raised to 1, and
    // "1000" is cut to 256.
    static long space_count(const XML_Char** attributes) {
        for (std::size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
            const Name name = split_name(attributes[i]);
            if (name.local != "c") continue;
            char* end = nullptr;
            const long c = std::strtol(attributes[i + 1], &end, 10);
            return std::clamp(c, 1L, kMaxSpaces);
        }
        return 1;
    }

    bool parse(std::string_view bytes, bool last) {
        do {
            const std::string_view some = bytes.substr(0, kMaxParse);
            bytes.remove_prefix(some.size());
            const bool final = last && bytes.empty();
            const XML_Status status =
                XML_Parse(parser, some.data(), static_cast<int>(some.size()), final ? XML_TRUE : XML_FALSE);
            fed += some.size();
            // An unfinished token over the bound ends the part at once, before it grows further.
            if (status != XML_STATUS_OK || failed || fed - settled > max_token + kUnreportedSlack) failed = true;
        } while (!failed && !bytes.empty());
        return !failed;
    }
};

XmlTextExtractor::XmlTextExtractor(XmlDialect dialect, std::size_t max_token) : state_(std::make_unique<State>()) {
    state_->dialect = dialect;
    state_->max_token = max_token;
    state_->parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (!state_->parser) {
        state_->failed = true;
        return;
    }
    XML_SetUserData(state_->parser, state_.get());
    XML_SetElementHandler(
        state_->parser,
        [](void* user, const XML_Char* name, const XML_Char** attributes) {
        auto* s = static_cast<State*>(user);
        if (s->saw(true)) s->start(name, attributes);
        },
        [](void* user, const XML_Char* name) {
        auto* s = static_cast<State*>(user);
        if (s->saw(true)) s->end(name);
    });
    XML_SetCharacterDataHandler(state_->parser, [](void* user, const XML_Char* text, int length) {
        auto* s = static_cast<State*>(user);
        if (s->saw(false)) s->characters(std::string_view(text, static_cast<std::size_t>(length)));
    });
    // Everything else (comments, processing instructions, declarations) is no text, but each is
    // a token that must count against the bound and mark how far the parser has come.
    XML_SetDefaultHandlerExpand(state_->parser,
                                [](void* user, const XML_Char*, int) { static_cast<State*>(user)->saw(true); });
    XML_SetStartDoctypeDeclHandler(
        state_->parser,
        [](void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) { static_cast<State*>(user)->fail(); });
}

XmlTextExtractor::~XmlTextExtractor() {
    if (state_->parser) XML_ParserFree(state_->parser);
}

bool XmlTextExtractor::feed(std::string_view piece, bool last, std::string& out) {
    State& s = *state_;
    if (s.failed) return false;
    s.out = &out;
    bool ok = true;
    const std::uint64_t unfinished = s.fed - s.settled;
    if (s.held.empty() && unfinished <= piece.size()) {
        ok = s.parse(piece, last);
    } else {
        // The parser scans an unfinished token again with every piece: pieces wait until they
        // are as long as the token, so that its scans add up to a few times its length.
        s.held.append(piece);
        if (last || s.held.size() >= unfinished) {
            ok = s.parse(s.held, last);
            std::string().swap(s.held);
        }
    }
    s.out = nullptr;
    return ok;
}

}  // namespace qm::document
