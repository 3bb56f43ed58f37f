/*
 * Moves and destroys the mapping, with release() doing the actual unmapping. A moved-from object
 * is left with null, 0 and -1, so its destructor frees nothing.
 */
#include "platform/mapped_file.h"

#include <utility>

namespace qm::platform {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      handle_(std::exchange(other.handle_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test a self-move would release the mapping it should keep.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

}  // namespace qm::platform
