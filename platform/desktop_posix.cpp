// POSIX desktops have no process-wide DPI switch, no user-model id and no registry; the
// window asks the desktop environment itself (freedesktop portal, Qt's desktop services).
#include "platform/desktop.h"

#include <cstdlib>
#include <string_view>

namespace qm::platform {

void set_dpi_aware() {}

void set_app_user_model_id(const std::string&) {}

std::optional<bool> system_prefers_dark() { return std::nullopt; }

std::optional<std::string> missing_display() {
#if defined(__APPLE__)
    return std::nullopt;  // the window server needs no variable
#else
    auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string_view(v ? v : "");
    };
    const std::string_view chosen = value("QT_QPA_PLATFORM");
    // Another platform named by the user (offscreen, vnc, eglfs...) needs no desktop session.
    if (!chosen.empty() && !chosen.starts_with("xcb") && !chosen.starts_with("wayland")) return std::nullopt;
    if (!value("DISPLAY").empty() || !value("WAYLAND_DISPLAY").empty()) return std::nullopt;
    return std::string("no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
#endif
}

OpenResult open_with_associated_program(const std::string&) { return {}; }

}  // namespace qm::platform
