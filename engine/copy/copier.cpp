#include <stdexcept>

#include "engine/search_engine.h"

namespace qm {

std::string SearchEngine::create_copy_folder() { throw std::runtime_error("copying is not available yet"); }
void SearchEngine::perform_copy_visual(const std::string&, const std::string&, const std::string&) {}
std::string SearchEngine::get_copy_speed_str() const { return "0.0 MB/s"; }

}  // namespace qm
