#include "engine/search_engine.h"

namespace qm {

std::string SearchEngine::get_ascii_header() const { return {}; }
void SearchEngine::send_notifications(double) {}
void SearchEngine::play_sound() {}

}  // namespace qm
