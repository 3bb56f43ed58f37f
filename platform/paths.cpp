#include "platform/paths.h"

namespace qm::platform {

SettingsFolder settings_folder(const std::string& program_dir, const std::string& user_dir) {
    // Without a per-user folder (no home at all) the program folder is the only candidate left;
    // saving there then reports why it failed.
    if (user_dir.empty() || folder_writable(program_dir)) return {program_dir, true};
    return {user_dir, false};
}

SettingsFolder settings_folder() { return settings_folder(executable_dir(), user_settings_dir()); }

}  // namespace qm::platform
