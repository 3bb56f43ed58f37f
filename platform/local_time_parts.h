// The parts of the local-time conversion that do not depend on the operating system, shared by
// local_time_posix.cpp and local_time_win.cpp (which only make the calendar call itself).
#pragma once

#include <time.h>

#include <optional>

#include "platform/local_time.h"

namespace qm::platform::detail {

// Splits a moment into whole seconds and microseconds rounded to nearest (ties to even);
// false when it is not a finite number.
bool split_microseconds(double epoch_seconds, double& whole, int& micros);

// The calendar fields of `tm` with `micros` added; nullopt outside the years 1..9999.
std::optional<text::LocalDateTime> from_calendar(const struct tm& tm, int micros);

}  // namespace qm::platform::detail
