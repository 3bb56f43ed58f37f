/*
 * Turns a byte count into text in one shared loop; the two public functions only choose how counts
 * below 1 KB look.
 */
#include "text/size_text.h"

#include <cstdio>

namespace qm::text {

namespace {

std::string size_text(double size, bool whole_bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    char buf[64];
    for (const char* unit : kUnits) {
        if (size < 1024) {
            if (whole_bytes && unit == kUnits[0])
                std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(size));
            else std::snprintf(buf, sizeof buf, "%.2f %s", size, unit);
            return buf;
        }
        // Reached only when the test above failed, so value and unit step together: 1536 becomes
        // 1.5 and prints as "1.50 KB".
        size /= 1024;
    }
    std::snprintf(buf, sizeof buf, "%.2f PB", size);  // the loop has already divided past TB
    return buf;
}

}  // namespace

std::string size_text_two_decimals(double bytes) { return size_text(bytes, false); }

std::string size_text_whole_bytes(double bytes) { return size_text(bytes, true); }

}  // namespace qm::text
