/*
 * Turns a UTF-8 path into an absolute Windows path, builds the explorer command line from it and
 * starts that as a separate process. Failed covers a path that cannot be resolved and a process
 * that cannot be started; what explorer does afterwards is not known here.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/shell.h"

namespace qm::platform {

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

}  // namespace

ShowResult show_in_file_manager(const std::string& utf8_path) {
    std::wstring path = widen(utf8_path);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    // GetFullPathNameW resolves "." and ".." and makes the path absolute.
    DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    // need includes the terminating NUL but got does not: for C:\b they are 5 and 4. A got that
    // reaches need therefore means the result did not fit.
    if (need == 0) return ShowResult::Failed;
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return ShowResult::Failed;
    full.resize(got);

    std::wstring cmd = explorer_select_command(full);
    // CreateProcessW may write into its command line, so it gets a modifiable, NUL-terminated
    // copy.
    std::vector<wchar_t> buf(cmd.begin(), cmd.end());
    buf.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return ShowResult::Failed;
    // Not waited for: the explorer lives on by itself.
    CloseHandle(pi.hThread);
    // Closing both handles only gives up our references; the process keeps running.
    CloseHandle(pi.hProcess);
    return ShowResult::Shown;
}

}  // namespace qm::platform
