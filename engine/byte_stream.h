// A readable source of bytes for the content test: a file on disk or an archive member.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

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

// Counts the bytes read through it, so that data whose size nothing states has one once it has
// been read to its end; `seen`, when given, is handed every byte read, in order.
class CountingStream final : public ByteStream {
public:
    explicit CountingStream(ByteStream& in, std::function<void(std::string_view)> seen = {})
        : in_(in), seen_(std::move(seen)) {}
    long long read(char* buf, std::size_t n) override {
        const long long r = in_.read(buf, n);
        if (r > 0) {
            count_ += static_cast<std::uint64_t>(r);
            if (seen_) seen_(std::string_view(buf, static_cast<std::size_t>(r)));
        }
        if (r == 0 && n > 0) ended_ = true;
        if (r < 0) failed_ = true;
        return r;
    }
    bool failed() const { return failed_; }
    // The bytes read, once the end was reached without a failure.
    std::optional<std::uint64_t> size() const {
        return ended_ && !failed_ ? std::optional<std::uint64_t>(count_) : std::nullopt;
    }

private:
    ByteStream& in_;
    std::function<void(std::string_view)> seen_;
    std::uint64_t count_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace qm
