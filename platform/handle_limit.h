// How many files and folders the process may hold open at once, for code that keeps handles
// open beyond a single read (the workers' shared folders) and must leave room for the rest.
// Asked afresh at every call; any thread may call it.
#pragma once

#include <cstdint>
#include <optional>

namespace qm::platform {

// The process's current (soft) limit on open descriptors; nullopt where it sets none a run
// could reach (no limit, or Windows, where handles are bounded only by memory).
std::optional<std::uint64_t> open_handle_limit();

}  // namespace qm::platform
