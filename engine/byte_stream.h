// A readable source of bytes for the content test: a file on disk or an archive member.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace qm {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads up to n bytes into buf. Returns the count read, 0 at the end, or -1 on a read failure.
    virtual long long read(char* buf, std::size_t n) = 0;
};

// Bytes already in memory (a document's text), read as a stream; they must outlive it.
class MemoryStream final : public ByteStream {
public:
    explicit MemoryStream(std::string_view bytes) : bytes_(bytes) {}
    long long read(char* buf, std::size_t n) override {
        const std::size_t k = std::min(n, bytes_.size() - at_);
        std::memcpy(buf, bytes_.data() + at_, k);
        at_ += k;
        return static_cast<long long>(k);
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace qm
