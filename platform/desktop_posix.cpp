// POSIX desktops have no process-wide DPI switch, no user-model id and no registry; the
// window asks the desktop environment itself (freedesktop portal, Qt's desktop services).
#include "platform/desktop.h"

namespace qm::platform {

void set_dpi_aware() {}

void set_app_user_model_id(const std::string&) {}

std::optional<bool> system_prefers_dark() { return std::nullopt; }

OpenResult open_with_associated_program(const std::string&) { return {}; }

}  // namespace qm::platform
