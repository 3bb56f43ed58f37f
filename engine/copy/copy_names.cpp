/*
 * Shortens a name to a byte budget by cutting its stem between UTF-8 characters and putting the
 * extension back.
 */
#include "engine/copy/copy_names.h"

namespace qm::copy {

namespace {

// The longest start of `text` with at most `max_bytes` bytes that ends between characters.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[cut] is the first byte dropped; a continuation byte there means a split character. "aé"
    // cut to 2 bytes becomes "a".
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace

std::string fit_name(std::string_view name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) return std::string(name);
    std::string_view extension;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) extension = name.substr(dot);
    // This also keeps the subtraction below from wrapping.
    if (extension.size() > max_bytes / 2) extension = {};
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    std::string out(utf8_prefix(stem, max_bytes - extension.size()));
    out += extension;
    return out;
}

}  // namespace qm::copy
