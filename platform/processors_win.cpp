/*
 * Counts the bits set in the process's affinity mask, so 0b1011 gives 3, and falls back to the
 * machine's own count.
 */
#include <windows.h>

#include <bitset>
#include <thread>

#include "platform/processors.h"

namespace qm::platform {

unsigned usable_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    const unsigned all = std::thread::hardware_concurrency();
    // hardware_concurrency() gives 0 when it cannot tell.
    return all > 0 ? all : 1;
}

}  // namespace qm::platform
