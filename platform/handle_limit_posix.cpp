#include <sys/resource.h>

#include "platform/handle_limit.h"

namespace qm::platform {

std::optional<std::uint64_t> open_handle_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace qm::platform
