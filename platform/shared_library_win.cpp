#include <windows.h>

#include <string>

#include "platform/shared_library.h"

namespace qm::platform {

std::unique_ptr<SharedLibrary> SharedLibrary::open(std::string_view base, int major) {
    const std::wstring stem = L"lib" + std::wstring(base.begin(), base.end());
    const std::wstring names[] = {stem + L"-" + std::to_wstring(major) + L".dll", stem + L".dll"};
    for (const std::wstring& name : names) {
        // The program's folder and the system folder only: a library of that name planted in
        // the working folder or on PATH is never loaded.
        HMODULE module =
            ::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module != nullptr) return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
    }
    return nullptr;
}

SharedLibrary::~SharedLibrary() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace qm::platform
