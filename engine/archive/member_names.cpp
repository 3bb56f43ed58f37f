/*
 * Turns the raw names and times stored in archives into text, file names and epoch seconds the
 * engine can use, and tells from a name's suffix how an archive is to be read. Suffix tests work
 * on a lowercased copy, while the names given back are cut from the original and keep its case.
 * Names for extraction go through a fixed series of repairs in which each step may rely on the
 * ones before it. Nothing here keeps state between calls.
 */
#include "engine/archive/member_names.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "engine/content/text_codecs.h"
#include "engine/copy/copy_names.h"
#include "platform/local_time.h"
#include "text/ascii_case.h"
#include "text/path_parts.h"

namespace qm::archive {

namespace {

// Indexed by the byte less 0x80, since the lower half is plain ASCII: byte 0x81 is entry 1,
// U+00FC.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Windows reserves these names whatever extension follows and ignores blanks before the dot, so
// only the stem counts: "nul.txt" and "con .log" are both device names, "console" is not.
bool is_device_name(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    // Taking each character as unsigned char matters: toupper is undefined for the negative values
    // that bytes above 0x7F would have as plain char.
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

using text::lower_ascii;

// Compares exactly, so the caller must pass a lowercased name and lowercase suffixes.
bool ends_with_any(const std::string& lower, std::initializer_list<std::string_view> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view s) { return lower.ends_with(s); });
}

}  // namespace

// The order of the tests decides: "a.tar.gz" also ends in ".gz", and is a Tar only because the tar
// suffixes are tried before the single-file ones. "a.log.gz" falls through to Compressed.
ArchiveKind archive_kind(std::string_view name) {
    const std::string lower = lower_ascii(name);
    if (lower.ends_with(".zip")) return ArchiveKind::Zip;
    if (ends_with_any(lower,
                      {".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tbz2", ".tbz", ".tar.xz", ".txz", ".tar.zst", ".tzst"}))
        return ArchiveKind::Tar;
    if (ends_with_any(lower, {".7z", ".rar", ".cab", ".iso", ".cpio", ".xar", ".lha", ".lzh"}))
        return ArchiveKind::Other;
    if (ends_with_any(lower, {".gz", ".bz2", ".xz", ".zst", ".lz4"})) return ArchiveKind::Compressed;
    return ArchiveKind::None;
}

bool is_first_archive_name(std::string_view name) {
    return ends_with_any(lower_ascii(name), {".zip", ".tar", ".tar.gz", ".tgz"});
}

// The short tar forms come first, as they are replaced and not just cut. "x.tar.gz" matches none
// of them, loses ".gz" and gives "x.tar". A name that is nothing but a suffix, such as ".gz", is
// returned whole, since cutting it would leave an empty name.
std::string decompressed_name(std::string_view name) {
    const std::string lower = lower_ascii(name);
    for (std::string_view tar : {".tgz", ".tbz2", ".tbz", ".txz", ".tzst"})
        if (lower.ends_with(tar)) return std::string(name.substr(0, name.size() - tar.size())) + ".tar";
    for (std::string_view suffix : {".gz", ".bz2", ".xz", ".zst", ".lz4"})
        if (lower.ends_with(suffix) && lower.size() > suffix.size())
            return std::string(name.substr(0, name.size() - suffix.size()));
    return std::string(name);
}

std::string utf8_or_replacement(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto len = static_cast<std::size_t>(utf8_char_length(bytes.data() + i, bytes.data() + bytes.size()));
        if (len == 0) {
            // Only one byte is skipped after a bad one, so decoding picks up again at the next
            // valid character; several bad bytes in a row can give several marks.
            append_utf8(0xFFFD, out);
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) append_utf8(c < 0x80 ? c : kCp437High[c - 0x80], out);
    return out;
}

std::string normalise_zip_name(std::string name) {
    // The NUL is looked for before anything else, so text behind it has no effect on the result.
    if (auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool reads_from_end(std::string_view name) { return lower_ascii(name).ends_with(".7z"); }

std::string base_name(const std::string& path) { return std::string(text::path_name(path)); }

// Works byte by byte; bytes from 0x80 up pass unchanged, which keeps UTF-8 characters whole. "a:b.
// " becomes "a_b. " in the loop and "a_b__" once its tail is mended.
std::string safe_file_name(const std::string& name) {
    constexpr std::size_t kMaxBytes = 200;  // leaves room for a millisecond prefix
    std::string out;
    for (unsigned char c : name) {
        bool bad = c < 0x20 || c == 0x7F ||
            std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
        out += bad ? '_' : static_cast<char>(c);
    }
    // Shortened first, so that a cut ending in dots or blanks is mended below like any name.
    out = copy::fit_name(out, kMaxBytes);
    // Trailing dots and blanks vanish from names on Windows; a name of only those ("." or
    // "..") would name a folder.
    std::size_t keep = out.find_last_not_of(". ");
    // With nothing but dots and blanks, `keep` is npos and the whole name is overwritten: ".."
    // becomes "__".
    for (std::size_t i = keep == std::string::npos ? 0 : keep + 1; i < out.size(); ++i) out[i] = '_';
    if (out.empty()) out.push_back('_');
    // Tested last, on the name as it will be used: "con.txt" becomes "_con.txt", while "con." has
    // already become "con_" and needs no prefix.
    if (is_device_name(out)) out = "_" + out;
    return out;
}

// Date bits are 7 for the year from 1980, 4 for the month, 5 for the day; time bits are 5 for the
// hour, 6 for the minute, 5 for the seconds halved. Date 0x5A21 with time 0x63CA is 2025-01-01
// 12:30:20.
double dos_time_to_epoch(std::uint16_t dos_date, std::uint16_t dos_time) {
    int year = 1980 + (dos_date >> 9);
    int month = (dos_date >> 5) & 0x0F;
    int day = dos_date & 0x1F;
    int hour = dos_time >> 11;
    int minute = (dos_time >> 5) & 0x3F;
    int second = (dos_time & 0x1F) * 2;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The bit fields can hold more than a clock shows: month 0 or 15, hour 31, second 62. The
    // month must be checked before it indexes kDays.
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second >= 60) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int month_days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > month_days) return 0;
    return platform::local_time_to_epoch(year, month, day, hour, minute, second).value_or(0);
}

}  // namespace qm::archive
