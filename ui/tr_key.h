// The window's text for a string-table key, in the current language.
#pragma once

#include <QString>

#include "i18n/lang_manager.h"

namespace qm {

inline QString tr_key(const char* key) { return QString::fromStdString(LM().get(key)); }

}  // namespace qm
