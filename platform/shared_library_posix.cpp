#include <dlfcn.h>

#include <string>

#include "platform/shared_library.h"

namespace qm::platform {

std::unique_ptr<SharedLibrary> SharedLibrary::open(std::string_view base, int major) {
    // A bare file name: only the system's library search path is looked in.
    const std::string file = "lib" + std::string(base) + ".so." + std::to_string(major);
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

void* SharedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace qm::platform
