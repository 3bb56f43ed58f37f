// Desktop services the window needs from the operating system: DPI awareness, the
// application user-model id, the desktop's light/dark app setting, and opening a file or an
// address with the program the desktop associates with it.
//
// All functions are safe to call from the UI thread and never throw. Where a platform has no
// such service, the POSIX stand-in does nothing and says so, and the caller uses its own
// fallback (the window opens files through its toolkit, for instance).
#pragma once

#include <optional>
#include <string>

namespace qm::platform {

// Declares the process system-DPI-aware. Failures are ignored.
void set_dpi_aware();

// Sets the application user-model id the taskbar groups windows by. Failures are ignored.
void set_app_user_model_id(const std::string& id);

// The desktop's app theme as the operating system stores it: true for dark, false for light
// (also when the stored value cannot be read). std::nullopt when this platform keeps no such
// setting, so the caller should ask the desktop environment some other way.
std::optional<bool> system_prefers_dark();

struct OpenResult {
    bool handled = false;  // false: this platform leaves opening to the caller
    bool ok = false;       // meaningful only when handled
    std::string error;     // the platform's description of a failure
};

// Why no window can be opened here, in one line, when the toolkit would find no display to
// draw on and abort (a terminal without a graphical session); nullopt when one may be opened.
// Only the environment is looked at: an offscreen or other explicitly chosen platform passes.
std::optional<std::string> missing_display();

// Opens a file, folder or web address (UTF-8) with its associated program, without waiting.
OpenResult open_with_associated_program(const std::string& target);

}  // namespace qm::platform
