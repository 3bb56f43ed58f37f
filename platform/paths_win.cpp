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

}  // namespace qm::platform
