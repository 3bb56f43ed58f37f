/*
 * Joins the text parts of an office package into one stream of UTF-8. Opening lists the ZIP
 * members, then picks and orders the parts by name. From then on read() copies out of a pending
 * buffer and calls refill() when that is used up; refill() decompresses a block of the current
 * part, charges it to the budget, feeds it to the part's own XML extractor and goes on to the next
 * part at its end. The first failure is kept, and every later read gives -1.
 */
#include "engine/document/package_text.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <tuple>

#include "engine/archive/zip_reader.h"

namespace qm::document {

namespace {

// Decompressed bytes taken per round, and so also the step at which the budget is charged and the
// stop flag is asked.
constexpr std::size_t kInputBlock = 65536;

constexpr const char* kOdfStyles = "styles.xml";

XmlDialect dialect_of(DocumentKind kind, const std::string& part) {
    switch (kind) {
        case DocumentKind::kSheet: return XmlDialect::kSpreadsheet;
        case DocumentKind::kSlides: return XmlDialect::kPresentation;
        case DocumentKind::kOpenDocument:
            // styles.xml needs its own dialect, which keeps text only inside headers and footers
            // that are shown.
            return part == kOdfStyles ? XmlDialect::kOpenDocumentStyles : XmlDialect::kOpenDocument;
        default: return XmlDialect::kWordprocessing;
    }
}

// The text parts of each kind: a pattern per group, groups read in this order; inside a group,
// by the number in the name (slide2 before slide10), then by name. Compiled once: compiling a
// std::regex fills the locale's shared tables, which workers must not do at the same time.
const std::vector<std::regex>& part_groups(DocumentKind kind) {
    // Every caller passes these statics in the same order, and C++ lets one thread initialise a
    // static while the others wait, so no two patterns are compiled at once. The first call builds
    // the lists of all kinds.
    static const std::vector<std::regex> word = {
        std::regex("word/document\\.xml"),
        std::regex("word/(header|footer)[0-9]*\\.xml|word/(footnotes|endnotes|comments)\\.xml")};
    static const std::vector<std::regex> sheet = {std::regex("xl/sharedStrings\\.xml"),
                                                  std::regex("xl/worksheets/sheet[0-9]*\\.xml")};
    static const std::vector<std::regex> slides = {std::regex("ppt/slides/slide[0-9]*\\.xml"),
                                                   std::regex("ppt/notesSlides/notesSlide[0-9]*\\.xml")};
    static const std::vector<std::regex> open_document = {std::regex("content\\.xml"), std::regex("styles\\.xml")};
    static const std::vector<std::regex> none;
    switch (kind) {
        case DocumentKind::kWord: return word;
        case DocumentKind::kSheet: return sheet;
        case DocumentKind::kSlides: return slides;
        case DocumentKind::kOpenDocument: return open_document;
        default: return none;
    }
}

// Joins all digits of the path: "ppt/slides/slide10.xml" gives 10, and a name without digits gives
// 0 and sorts first in its group. Digits are ignored once the number reaches 1,000,000,000, so it
// stays below ten thousand million and cannot overflow.
unsigned long long number_in(const std::string& name) {
    unsigned long long n = 0;
    for (char c : name)
        if (c >= '0' && c <= '9' && n < 1'000'000'000ull) n = n * 10 + static_cast<unsigned>(c - '0');
    return n;
}

// The headers and footers in styles.xml are on every page of a text document; a spreadsheet's
// are only printed, a presentation has none there. The mimetype member names the type.
bool is_text_document(platform::InputFile& file, const std::vector<ZipMemberInfo>& members) {
    constexpr std::string_view kText = "application/vnd.oasis.opendocument.text";
    const auto it =
        std::find_if(members.begin(), members.end(), [](const ZipMemberInfo& m) { return m.path == "mimetype"; });
    // A missing or unreadable mimetype only leaves styles.xml out; content.xml is still read.
    if (it == members.end()) return false;
    auto member = archive::open_zip_member(file, *it);
    if (!member) return false;
    char type[80];
    std::size_t got = 0;
    while (got < sizeof type) {
        const long long n = member->read(type + got, sizeof type - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Only the first 80 bytes of the member are looked at, which is enough for the 39 characters
    // of the name and the one that follows.
    const std::string_view name(type, got);
    // The type of a template or a master document adds to the name.
    return name.substr(0, kText.size()) == kText && (name.size() == kText.size() || name[kText.size()] == '-');
}

}  // namespace

std::vector<std::string> PackageTextStream::text_parts(DocumentKind kind, const std::vector<std::string>& names) {
    const std::vector<std::regex>& groups = part_groups(kind);
    std::vector<std::tuple<std::size_t, unsigned long long, std::string>> found;
    for (const std::string& name : names)
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (std::regex_match(name, groups[g])) {
                // The tuple's order is the reading order: slide10, slide2 and notesSlide1 become
                // (0, 10), (0, 2) and (1, 1), and sort to slide2, slide10, notesSlide1. The first
                // group that matches takes the name.
                found.emplace_back(g, number_in(name), name);
                break;
            }
    std::sort(found.begin(), found.end());
    // A name stored twice gives equal tuples, which the sort has put side by side, so its part is
    // read once.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::string> parts;
    for (auto& [group, number, name] : found) parts.push_back(std::move(name));
    return parts;
}

std::unique_ptr<PackageTextStream> PackageTextStream::open(const std::string& path, DocumentKind kind,
                                                           const ArchiveLimits& limits, platform::ListFailure* why) {
    // Cleared first, so that a null result with kNone means "opened, but no such package".
    if (why) *why = platform::ListFailure::kNone;
    auto file = platform::InputFile::open(path, why);
    if (!file) return nullptr;
    const auto directory = archive::ZipDirectory::locate(*file);
    if (!directory) return nullptr;
    std::vector<ZipMemberInfo> members;
    // A directory that cannot be walked to its end makes the file no document, while damage met
    // later, in a part, is a failure of the stream.
    if (!directory->for_each(*file, [&](ZipMemberInfo&& m) { members.push_back(std::move(m)); })) return nullptr;
    std::vector<std::string> names;
    names.reserve(members.size());
    for (const ZipMemberInfo& m : members) names.push_back(m.path);
    std::vector<ZipMemberInfo> parts;
    for (const std::string& part : text_parts(kind, names)) {
        // The mimetype is checked last because that opens and reads another member.
        if (kind == DocumentKind::kOpenDocument && part == kOdfStyles && !is_text_document(*file, members)) continue;
        // A name stored twice: the first record is the one read.
        auto it = std::find_if(members.begin(), members.end(), [&](const ZipMemberInfo& m) { return m.path == part; });
        // `it` always points at a member, since `part` came from these same names.
        parts.push_back(*it);
    }
    if (parts.empty()) return nullptr;
    return std::unique_ptr<PackageTextStream>(new PackageTextStream(std::move(*file), kind, std::move(parts), limits));
}

// The budget takes its size from `file_`, not from the parameter, which has been moved from by
// then. This relies on `file_` being declared before `budget_` in the class.
PackageTextStream::PackageTextStream(platform::InputFile file, DocumentKind kind, std::vector<ZipMemberInfo> parts,
                                     const ArchiveLimits& limits)
    : file_(std::move(file)), kind_(kind), parts_(std::move(parts)), budget_(limits, file_.size()) {
    block_.resize(kInputBlock);
}

PackageTextStream::~PackageTextStream() = default;

bool PackageTextStream::refill() {
    pending_.clear();
    pending_at_ = 0;
    // A block may hold nothing but markup, so the loop runs until some text comes out. When it
    // returns false with `failure_` still kNone, the parts are at their end.
    while (pending_.empty()) {
        if (stop_ && stop_->is_set()) {
            failure_ = DocumentFailure::kStopped;
            return false;
        }
        if (!member_) {
            if (next_part_ == parts_.size()) return false;
            const ZipMemberInfo& part = parts_[next_part_++];
            member_ = archive::open_zip_member(file_, part);
            if (!member_) {
                failure_ = DocumentFailure::kUnreadable;
                return false;
            }
            extractor_ = std::make_unique<XmlTextExtractor>(dialect_of(kind_, part.path));
        }
        const long long got = member_->read(block_.data(), block_.size());
        if (got < 0) {
            failure_ = DocumentFailure::kUnreadable;
            return false;
        }
        // Charged after the read, so at most one block past the budget is decompressed before the
        // stream gives up.
        if (!budget_.charge(static_cast<std::uint64_t>(got))) {
            failure_ = DocumentFailure::kTooLarge;
            return false;
        }
        // The empty read is fed to the extractor as well: marked as last, it makes the parser
        // report XML that breaks off early and releases input the extractor held back.
        const bool last = got == 0;
        if (!extractor_->feed(std::string_view(block_.data(), static_cast<std::size_t>(got)), last, pending_)) {
            failure_ = DocumentFailure::kUnreadable;
            return false;
        }
        if (last) {
            // The next part needs a fresh parser, as each part is an XML document of its own.
            member_.reset();
            extractor_.reset();
        }
    }
    return true;
}

// Fills `buf` completely, across part boundaries if need be, unless the text ends. With `n` above
// 0, a result of 0 therefore means the end.
long long PackageTextStream::read(char* buf, std::size_t n) {
    if (failure_ != DocumentFailure::kNone) return -1;
    std::size_t given = 0;
    while (given < n) {
        if (pending_at_ == pending_.size() && !refill()) break;
        const std::size_t k = std::min(n - given, pending_.size() - pending_at_);
        std::memcpy(buf + given, pending_.data() + pending_at_, k);
        pending_at_ += k;
        given += k;
    }
    // A failure met part way discards what this call has already copied: after 5000 good bytes and
    // a damaged block the result is -1, not 5000.
    if (failure_ != DocumentFailure::kNone) return -1;
    return static_cast<long long>(given);
}

}  // namespace qm::document
