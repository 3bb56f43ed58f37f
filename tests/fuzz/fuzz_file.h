// Writes a fuzz input to a temporary file of this process, for readers that take a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace qm::fuzz {

// `suffix` is the file name's end, which decides how a reader that goes by names takes it.
inline std::string input_file(const std::uint8_t* data, std::size_t size, const char* suffix = ".bin") {
    const std::string path = "/tmp/qm-fuzz-" + std::to_string(::getpid()) + suffix;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// Reads a stream to its end, at most `budget` bytes; returns the byte count or -1 on failure.
template <typename Stream>
long long drain(Stream& s, long long budget) {
    static char buf[65536];
    long long total = 0;
    while (total < budget) {
        long long n = s.read(buf, sizeof buf);
        if (n < 0) return -1;
        if (n == 0) break;
        total += n;
    }
    return total;
}

}  // namespace qm::fuzz
