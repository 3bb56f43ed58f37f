#include "engine/archive/virtual_entry.h"
#include "engine/search_engine.h"

namespace qm {

void SearchEngine::scan_archive(const std::string&, const TargetDir&) {}
void SearchEngine::process_virtual_entry(const VirtualEntry&, const TargetDir&) {}
void SearchEngine::extract_from_archive(const VirtualEntry&, const TargetDir&) {}

}  // namespace qm
