#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/paths.h"

namespace qm::platform {

std::string executable_dir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<std::size_t>(n));
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

namespace {

// "$VAR/quillmere" when VAR holds an absolute path (a relative one is invalid by the XDG
// base-directory rules and is ignored), else "HOME/fallback/quillmere".
std::string xdg_dir(const char* var, const char* fallback) {
    const char* xdg = std::getenv(var);
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/quillmere";
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0') {
        const passwd* pw = ::getpwuid(::geteuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] == '\0') return {};
    std::string base(home);
    if (base.back() != '/') base += '/';
    return base + fallback + "/quillmere";
}

}  // namespace

std::string user_settings_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::string user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

bool folder_writable(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The effective ids decide, as they do when the file is created; a read-only mount counts.
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace qm::platform
