#include "engine/search_engine.h"

namespace qm {

bool SearchEngine::check_advanced_filters(const Entry&) const { return true; }
bool SearchEngine::is_hidden(const SimpleEntry&) const { return false; }

}  // namespace qm
