/*
 * Extracts searchable text from XML fed in pieces. feed() passes the bytes to expat, which calls
 * back into State: element starts and ends move the depth counters and add tabs, spaces and line
 * feeds, and character data is kept when the counters say it is visible text. The counters live
 * across calls, so a piece may end anywhere, even inside a tag. Once something fails, the
 * extractor refuses further input.
 */
#include "engine/document/xml_text.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace qm::document {

namespace {

// expat's separator between a name's namespace and its local part.
constexpr char kNamespaceSeparator = '\x01';
// A text:s element stands for c spaces; beyond this count extra spaces change no search.
constexpr long kMaxSpaces = 256;
constexpr std::string_view kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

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

}  // namespace

struct XmlTextExtractor::State {
    XmlDialect dialect;
    XML_Parser parser = nullptr;
    std::string* out = nullptr;
    bool failed = false;
    // Office Open XML: how deep inside a text run (t) and, for sheets, inside a string item or a
    // phonetic run. OpenDocument: how deep inside a paragraph or heading.
    int in_text = 0;
    // Raised by both shared string items (si) and inline strings (is).
    int in_item = 0;
    int in_phonetic = 0;

    // A sheet keeps a t element inside a string item but outside a phonetic run: si holding t "A"
    // and rPh with t "b" gives "A" alone, so a reading aid does not mix with the cell's text.
    bool keeps_characters() const {
        switch (dialect) {
            case XmlDialect::kSpreadsheet: return in_text > 0 && in_item > 0 && in_phonetic == 0;
            default: return in_text > 0;
        }
    }

    void start(const XML_Char* raw, const XML_Char** attributes) {
        const Name name = split_name(raw);
        if (dialect == XmlDialect::kOpenDocument) {
            // Elements of other namespaces are passed over, so a "p" or "s" from elsewhere changes
            // neither the depth nor the text.
            if (name.uri != kOdfText) return;
            if (name.local == "p" || name.local == "h") ++in_text;
            else if (in_text == 0) return;
            else if (name.local == "tab") out->push_back('\t');
            else if (name.local == "line-break") out->push_back('\n');
            else if (name.local == "s") out->append(static_cast<std::size_t>(space_count(attributes)), ' ');
            return;
        }
        // Office elements are matched by local name, whatever their namespace. Tabs and breaks
        // count outside t as well, since they stand between text runs: t "a", tab, t "b" gives
        // "a", a tab and "b".
        if (name.local == "t") ++in_text;
        else if (dialect == XmlDialect::kSpreadsheet) {
            if (name.local == "si" || name.local == "is") ++in_item;
            else if (name.local == "rPh") ++in_phonetic;
        } else if (name.local == "tab") out->push_back('\t');
        else if (name.local == "br" || name.local == "cr") out->push_back('\n');
    }

    void end(const XML_Char* raw) {
        const Name name = split_name(raw);
        if (dialect == XmlDialect::kOpenDocument) {
            // The line feed keeps the last word of one paragraph from running into the first of
            // the next.
            if (name.uri == kOdfText && (name.local == "p" || name.local == "h") && in_text > 0) {
                --in_text;
                out->push_back('\n');
            }
            return;
        }
        if (name.local == "t") in_text = std::max(0, in_text - 1);
        else if (dialect == XmlDialect::kSpreadsheet) {
            if ((name.local == "si" || name.local == "is") && in_item > 0) {
                --in_item;
                out->push_back('\n');
            } else if (name.local == "rPh") {
                in_phonetic = std::max(0, in_phonetic - 1);
            }
        } else if (name.local == "p") {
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
};

XmlTextExtractor::XmlTextExtractor(XmlDialect dialect) : state_(std::make_unique<State>()) {
    state_->dialect = dialect;
    state_->parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (!state_->parser) {
        state_->failed = true;
        return;
    }
    // The callbacks are plain functions without captures, so the state reaches them through this
    // pointer. State lives on the heap, and the destructor frees the parser before `state_` goes.
    XML_SetUserData(state_->parser, state_.get());
    XML_SetElementHandler(
        state_->parser,
        [](void* user, const XML_Char* name, const XML_Char** attributes) {
        static_cast<State*>(user)->start(name, attributes);
        },
        [](void* user, const XML_Char* name) { static_cast<State*>(user)->end(name); });
    // expat may deliver one run of text in several calls, and `text` has no terminating NUL, so
    // `length` decides what is appended.
    XML_SetCharacterDataHandler(state_->parser, [](void* user, const XML_Char* text, int length) {
        auto* s = static_cast<State*>(user);
        if (s->keeps_characters()) s->out->append(text, static_cast<std::size_t>(length));
    });
    // A document type declaration ends the parse before its internal subset is read, so entities
    // declared there are not expanded. XML_FALSE makes the stop final, and XML_Parse then returns
    // an error.
    XML_SetStartDoctypeDeclHandler(state_->parser,
                                   [](void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* s = static_cast<State*>(user);
        s->failed = true;
        XML_StopParser(s->parser, XML_FALSE);
    });
}

XmlTextExtractor::~XmlTextExtractor() {
    if (state_->parser) XML_ParserFree(state_->parser);
}

bool XmlTextExtractor::feed(std::string_view piece, bool last, std::string& out) {
    if (state_->failed) return false;
    state_->out = &out;
    // expat takes an int length: a larger piece goes in parts.
    while (piece.size() > static_cast<std::size_t>(INT_MAX / 2)) {
        if (!feed(piece.substr(0, INT_MAX / 2), false, out)) return false;
        piece.remove_prefix(INT_MAX / 2);
    }
    const XML_Status status =
        XML_Parse(state_->parser, piece.data(), static_cast<int>(piece.size()), last ? XML_TRUE : XML_FALSE);
    state_->out = nullptr;
    // The failure is remembered because expat cannot continue after an error; the check at the top
    // then turns later calls away.
    if (status != XML_STATUS_OK || state_->failed) state_->failed = true;
    return !state_->failed;
}

}  // namespace qm::document
