// A shared library loaded while the program runs, for a dependency that only some runs need:
// loading it at start would make every run pay for it and for everything it loads in turn.
// A loaded library stays loaded until the program ends.
#pragma once

#include <memory>
#include <string_view>

namespace qm::platform {

class SharedLibrary {
public:
    // The library named `base` with the interface version `major` ("curl", 4: libcurl.so.4 on
    // POSIX, libcurl-4.dll or libcurl.dll beside the program or in the system folder on
    // Windows, never from the working folder). nullptr when it cannot be loaded.
    static std::unique_ptr<SharedLibrary> open(std::string_view base, int major);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of the exported `name`, or nullptr.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace qm::platform
