// How many processors this process may run on: its affinity where the system keeps one (a run
// under taskset, a container's CPU set), which can be far fewer than the machine has. Threads
// beyond that number only take turns. Any thread may call it; asked afresh at every call.
#pragma once

namespace qm::platform {

// At least 1.
unsigned usable_processors();

}  // namespace qm::platform
