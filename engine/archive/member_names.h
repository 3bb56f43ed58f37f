// Text rules for archive member names and times: ZIP name decoding (UTF-8 or code page 437,
// cut at NUL, "\" read as "/"), base names, names made safe for the copy folder, and DOS
// date and time. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::archive {

// Valid UTF-8 is kept; every invalid sequence becomes U+FFFD.
std::string utf8_or_replacement(std::string_view bytes);
// Each byte as its code page 437 character, in UTF-8.
std::string cp437_to_utf8(std::string_view bytes);
// Cut at the first NUL, and every backslash read as a forward slash.
std::string normalise_zip_name(std::string name);

// The text after the last "/" or "\", or the whole path when it has neither.
std::string base_name(const std::string& path);

// A plain file name usable directly inside a folder on every platform: separators, drive
// colons, control and reserved characters, trailing dots and blanks, device names and names
// made only of dots are replaced; empty becomes "_"; overlong names are shortened by
// copy::fit_name, keeping their extension.
std::string safe_file_name(const std::string& name);

// What a file name says an archive is. Zip: the own ZIP reader. Tar: a tar, plain or compressed.
// Other: a format of its own (7z, RAR, cabinet, ISO 9660, cpio, xar, LHA). Compressed: one
// compressed file (.gz .bz2 .xz .zst .lz4), or a tar so compressed. The content confirms it.
enum class ArchiveKind { None, Zip, Tar, Other, Compressed };
ArchiveKind archive_kind(std::string_view name);
// True for a format whose list of members sits at its end (7z): inside another archive it is
// read from a copy held aside, not as a stream.
bool reads_from_end(std::string_view name);
// The names searched inside before the other formats came (.zip .tar .tar.gz .tgz): a file so
// named that is no archive is left, as it always was; any other is then searched as a file.
bool is_first_archive_name(std::string_view name);
// `name` without its compression suffix: what a compressed file holds ("notes.txt.gz" gives
// "notes.txt"; "x.tgz" gives "x.tar").
std::string decompressed_name(std::string_view name);

// DOS date and time as local time in seconds since the epoch; 0 when they name no real moment.
double dos_time_to_epoch(std::uint16_t dos_date, std::uint16_t dos_time);

}  // namespace qm::archive
