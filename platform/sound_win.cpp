#include <windows.h>
#include <mmsystem.h>

#include <string>

#include "platform/sound.h"

namespace qm::platform {

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

}  // namespace

void play_sound_async(const std::string& utf8_path) {
    std::wstring path = widen(utf8_path);
    if (path.empty()) return;
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    // What PlaySoundW makes of a file it cannot play is its own business; its answer is ignored.
    (void)PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC);
}

}  // namespace qm::platform
