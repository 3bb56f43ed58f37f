#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/mapped_file.h"

namespace qm::platform {

std::optional<MappedFile> MappedFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        ::close(fd);
        return MappedFile(nullptr, 0, -1);
    }
    int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
    flags |= MAP_POPULATE;  // one call maps every page, instead of a fault per page on first touch
#endif
    void* p = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
    ::close(fd);  // the mapping keeps the file
    if (p == MAP_FAILED) return std::nullopt;
    return MappedFile(static_cast<const char*>(p), size, -1);
}

void MappedFile::release() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace qm::platform
