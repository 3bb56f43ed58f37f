#include <windows.h>

#include <string>

#include "platform/paths.h"
#include "platform/win_text.h"

namespace qm::platform {

std::string executable_dir() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return ".";
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);  // the path was cut: try a larger buffer
    }
    auto slash = buf.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return ".";
    buf.resize(slash == 2 && buf[1] == L':' ? 3 : slash);
    std::string out;
    win::narrow_append(out, buf.c_str());
    return out.empty() ? "." : out;
}

namespace {

// The folder an environment variable names, without a trailing separator; empty when unset.
std::string env_folder(const wchar_t* var) {
    DWORD n = ::GetEnvironmentVariableW(var, nullptr, 0);
    if (n == 0) return {};
    std::wstring buf(n, L'\0');
    n = ::GetEnvironmentVariableW(var, buf.data(), n);
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    while (!buf.empty() && (buf.back() == L'\\' || buf.back() == L'/')) buf.pop_back();
    std::string out;
    if (!buf.empty()) win::narrow_append(out, buf.c_str());
    return out;
}

}  // namespace

std::string user_settings_dir() {
    const std::string base = env_folder(L"APPDATA");
    return base.empty() ? base : base + "\\Quillmere";
}

std::string user_cache_dir() {
    const std::string base = env_folder(L"LOCALAPPDATA");
    return base.empty() ? base : base + "\\Quillmere\\cache";
}

bool folder_writable(const std::string& dir) {
    const std::wstring folder = win::os_path(dir);
    const DWORD attrs = ::GetFileAttributesW(folder.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Access lists, not the read-only attribute, decide who may write into a folder, and
    // reading them right is involved: creating a file that goes away on closing answers it.
    const std::wstring probe =
        win::os_path(dir + "\\.quillmere-write-probe-" + std::to_string(::GetCurrentProcessId()));
    HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

}  // namespace qm::platform
