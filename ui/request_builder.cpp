/*
 * Formats a byte count by dividing by 1024 until the value falls below that: 1536 is divided once
 * and gives "1.50 KB", while 1023 stays undivided as "1023 B".
 */
#include "ui/request_builder.h"

#include <cstdio>

namespace qm {

std::string format_bytes(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    char buf[64];
    double v = bytes;
    for (int i = 0; i < 5; ++i) {
        if (v < 1024) {
            if (i == 0) std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(v));
            else std::snprintf(buf, sizeof buf, "%.2f %s", v, kUnits[i]);
            return buf;
        }
        v /= 1024;
    }
    std::snprintf(buf, sizeof buf, "%.2f PB", v);  // the loop has already divided past TB
    return buf;
}

}  // namespace qm
