// Windows desktop services. The shell functions are looked up at run time, so the program
// still starts on systems that lack them (SetProcessDpiAwareness needs Windows 8.1).
#include <windows.h>

#include <string>

#include "platform/desktop.h"

namespace qm::platform {

namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call, with no output buffer, only measures,
// the second fills a string of that size. The byte count is passed explicitly, so no terminator is
// counted: the two bytes of "é" give n = 1. Empty input returns early because the API treats a
// length of zero as an error.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Turns a system error code into one line of UTF-8 text, or into "Error " and the number when the
// system has no message for it.
std::string describe_error(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD len =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // The text is copied before LocalFree releases the buffer that FormatMessageW allocated.
    std::wstring text = len ? std::wstring(buf, len) : L"Error " + std::to_wstring(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return narrow(text);
}

template <typename Fn>
Fn find_function(const wchar_t* module, const char* name) {
    // The library is not freed again, because the returned pointer is valid only while its module
    // stays loaded.
    HMODULE lib = LoadLibraryW(module);
    if (!lib) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

}  // namespace

void set_dpi_aware() {
    using SetAwareness = HRESULT(WINAPI*)(int);
    // Finding this function settles the choice, whatever it returns; the user32 call is reached
    // only where the lookup fails.
    if (auto fn = find_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
        fn(1);  // system-aware; the result code is of no interest
        return;
    }
    using SetAware = BOOL(WINAPI*)();
    if (auto fn = find_function<SetAware>(L"user32.dll", "SetProcessDPIAware")) fn();
}

void set_app_user_model_id(const std::string& id) {
    using SetId = HRESULT(WINAPI*)(PCWSTR);
    if (auto fn = find_function<SetId>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID")) {
        std::wstring wid = widen(id);
        fn(wid.c_str());
    }
}

std::optional<bool> system_prefers_dark() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Starts at 1, which reads as light; the size is passed in as the room available and comes
    // back as the bytes written.
    DWORD value = 1;
    DWORD size = sizeof value;
    DWORD type = 0;
    LONG rc = RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A value of another type is treated like a missing one, since its bytes would not be a number
    // to compare with 0.
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return false;
    return value == 0;
}

std::optional<std::string> missing_display() { return std::nullopt; }

OpenResult open_with_associated_program(const std::string& target) {
    using ShellExec = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    auto fn = find_function<ShellExec>(L"shell32.dll", "ShellExecuteW");
    // A default result has handled = false, which leaves opening to the caller.
    if (!fn) return {};
    std::wstring wtarget = widen(target);
    auto rc = reinterpret_cast<INT_PTR>(fn(nullptr, L"open", wtarget.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    OpenResult r;
    r.handled = true;
    // The returned HINSTANCE is really a number: above 32 means success. A result of 2, for
    // example, gives the system's text for error 2, while 0 is reported as out of memory because
    // error code 0 would describe success.
    r.ok = rc > 32;
    // ShellExecute's own codes below 32 mirror the system error codes of the same number.
    if (!r.ok) r.error = describe_error(static_cast<DWORD>(rc == 0 ? ERROR_NOT_ENOUGH_MEMORY : rc));
    return r;
}

}  // namespace qm::platform
