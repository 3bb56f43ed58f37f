// Text and path conversions shared by the Windows sources of this folder (included only by
// *_win.cpp files). Paths are UTF-8 everywhere else in the program and UTF-16 at the OS calls.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

namespace qm::platform::win {

inline std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Appends the UTF-8 form of the NUL-terminated `w` to `out`.
inline void narrow_append(std::string& out, const wchar_t* w) {
    int len = static_cast<int>(std::wcslen(w));
    if (len == 0) return;
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return;
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, w, len, out.data() + at, n, nullptr, nullptr);
}

// True when a step of the backslashed path `w` is "." or "..".
inline bool has_dot_step(const std::wstring& w) {
    for (std::size_t start = 0; start <= w.size();) {
        std::size_t end = w.find(L'\\', start);
        if (end == std::wstring::npos) end = w.size();
        const std::size_t len = end - start;
        if ((len == 1 || len == 2) && w.compare(start, len, std::wstring(len, L'.')) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The UTF-16 form of `path` for the file APIs. Long absolute paths get the "\\?\" prefix (and
// backslashes, which that form requires) so that they are not cut at MAX_PATH.
inline std::wstring os_path(std::string_view path) {
    std::wstring w = widen(path);
    constexpr std::size_t kLong = 240;
    if (w.size() < kLong || w.rfind(L"\\\\?\\", 0) == 0) return w;
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    // The long form takes "." and ".." as names: resolve them first, as a short path would be.
    if (has_dot_step(w)) {
        const DWORD need = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
        if (need > 0) {
            std::wstring full(need, L'\0');
            const DWORD got = ::GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
            if (got > 0 && got < need) {
                full.resize(got);
                w = std::move(full);
            }
        }
    }
    if (w.size() > 2 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
    if (w.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + w.substr(2);
    return w;
}

// Seconds since the Unix epoch, with fractions, of a FILETIME (100 ns ticks since 1601).
inline double filetime_seconds(const FILETIME& ft) {
    unsigned long long t = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr unsigned long long kTicks = 10000000ULL;
    constexpr long long kEpochDiff = 11644473600LL;
    long long whole = static_cast<long long>(t / kTicks) - kEpochDiff;
    return static_cast<double>(whole) + static_cast<double>(t % kTicks) / 1e7;
}

}  // namespace qm::platform::win
