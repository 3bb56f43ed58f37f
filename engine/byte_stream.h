// A readable source of bytes for the content test: a file on disk or an archive member.
#pragma once

#include <cstddef>

namespace qm {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads up to n bytes into buf. Returns the count read, 0 at the end, or -1 on a read failure.
    virtual long long read(char* buf, std::size_t n) = 0;
};

}  // namespace qm
