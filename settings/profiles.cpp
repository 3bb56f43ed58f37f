/*
 * Maps profile names to INI files in one folder, and lists, saves, deletes and renames them.
 * Building a path checks nothing, so saving and renaming first pass the name to be written through
 * the name check. Deleting applies a narrower test, so a listed file whose name could not be saved
 * today can still be removed. Failures come back as a Status with a message, except in listing,
 * which returns the names it could gather.
 */
#include "settings/profiles.h"

#include <array>
#include <system_error>

#include "engine/content/text_codecs.h"
#include "engine/content/utf8_text.h"
#include "platform/file_copy.h"
#include "settings/fs_path.h"

namespace qm::settings {
namespace {

constexpr std::string_view kProfileSuffix = ".ini";

// Changes ASCII letters only and does not depend on the locale; other bytes pass through as they
// are.
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Device names that Windows reserves whatever extension follows them ("CON.ini" included).
bool is_device_name(std::string_view name) {
    // The part before the first dot decides, without its trailing blanks: "nul .tar" becomes "nul"
    // and is refused. A name with no dot is taken whole.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    const std::string upper = upper_ascii(base);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (upper == device) return true;
    // COM1 to COM9 and LPT1 to LPT9 match; "COM0" and "COM10" do not. The length test comes first,
    // so that index 3 exists.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
        upper[3] <= '9';
}

// Joining with "/" drops `dir` when `name` is an absolute path, one more reason why separators
// must be refused before this point.
std::string join(const std::string& dir, std::string_view name) { return utf8_text(utf8_path(dir) / utf8_path(name)); }

}  // namespace

// Only computes the paths; no folder or file is created here.
StoragePaths StoragePaths::beside(const std::string& base_path) {
    return StoragePaths{base_path, join(base_path, "config.ini"), join(base_path, "history.ini"),
                        join(base_path, "profiles")};
}

Status ensure_profile_dir(const std::string& profile_dir) {
    std::error_code ec;
    // The return value is false for a folder that already exists, so only `ec` tells a failure.
    std::filesystem::create_directories(utf8_path(profile_dir), ec);
    if (ec) return Status::failure("Cannot create the profiles folder \"" + profile_dir + "\": " + ec.message());
    return Status::success();
}

Status check_profile_name(std::string_view name) {
    if (name.empty()) return Status::failure("Enter a profile name.");
    if (!is_valid_utf8(name)) return Status::failure("The profile name is not valid text.");
    if (name.find_first_of("/\\") != std::string_view::npos)
        return Status::failure("A profile name cannot contain \"/\" or \"\\\".");
    // Refused anywhere in the name, so "a..b" fails as well.
    if (name.find("..") != std::string_view::npos) return Status::failure("A profile name cannot contain \"..\".");
    for (char c : name) {
        // Where char is signed, the bytes of non-ASCII characters are negative; without the cast
        // they would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return Status::failure("A profile name cannot contain control characters.");
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return Status::failure(std::string("A profile name cannot contain \"") + c + "\".");
    }
    if (is_device_name(name))
        return Status::failure("\"" + std::string(name) + "\" is a reserved device name and cannot be a profile name.");
    return Status::success();
}

std::string profile_path(const std::string& profile_dir, std::string_view name) {
    return join(profile_dir, std::string(name) + std::string(kProfileSuffix));
}

std::vector<std::string> list_profiles(const std::string& profile_dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // When the folder cannot be opened, `ec` is set and the loop never starts. An error while
    // advancing ends the loop with the names found so far.
    std::filesystem::directory_iterator it(utf8_path(profile_dir), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string file = utf8_text(it->path().filename());
        if (!file.ends_with(kProfileSuffix)) continue;
        // "a.ini.ini" is listed as "a.ini", which profile_path turns back into the same file.
        file.resize(file.size() - kProfileSuffix.size());
        names.push_back(std::move(file));
    }
    return names;
}

Status save_profile(const std::string& profile_dir, std::string_view name, const ConfigValues& values) {
    if (Status named = check_profile_name(name); !named.ok()) return named;
    return save_config(profile_path(profile_dir, name), values);
}

Status delete_profile(const std::string& profile_dir, std::string_view name) {
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "..")
        return Status::failure("\"" + std::string(name) + "\" is not a profile.");
    const std::string path = profile_path(profile_dir, name);
    if (!platform::remove_file(path))
        return Status::failure("Cannot delete \"" + path + "\": " + platform::last_error_text());
    return Status::success();
}

ProfileRename rename_profile(const std::string& profile_dir, std::string_view from, std::string_view to, bool replace) {
    if (Status named = check_profile_name(to); !named.ok()) return {RenameProfile::kFailed, named};
    // Comes after the name check, so an unusable name fails even when it is unchanged. Whether the
    // profile exists is not looked at.
    if (from == to) return {RenameProfile::kDone, Status::success()};
    const std::string source = profile_path(profile_dir, from), target = profile_path(profile_dir, to);
    // std::filesystem::rename replaces an existing target file, which is what the caller has
    // agreed to here.
    if (replace) {
        std::error_code ec;
        std::filesystem::rename(utf8_path(source), utf8_path(target), ec);
        if (ec) return {RenameProfile::kFailed, Status::failure("Cannot rename \"" + source + "\": " + ec.message())};
        return {RenameProfile::kDone, Status::success()};
    }
    // The target is not tested for beforehand; the call itself reports that it exists. That answer
    // carries a successful Status, so callers must look at `outcome` and not only at `status`.
    switch (platform::rename_no_replace(source, target)) {
        case platform::RenameResult::Done: return {RenameProfile::kDone, Status::success()};
        case platform::RenameResult::Exists: return {RenameProfile::kTargetExists, Status::success()};
        case platform::RenameResult::Failed: break;
    }
    return {RenameProfile::kFailed,
            Status::failure("Cannot rename \"" + source + "\": " + platform::last_error_text())};
}

}  // namespace qm::settings
