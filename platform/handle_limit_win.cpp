#include "platform/handle_limit.h"

namespace qm::platform {

std::optional<std::uint64_t> open_handle_limit() { return std::nullopt; }

}  // namespace qm::platform
