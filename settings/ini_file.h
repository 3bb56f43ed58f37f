// Reading and writing the INI files beside the executable (settings, history, profiles).
#pragma once

namespace qm::settings {}
