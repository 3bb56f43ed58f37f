#include "engine/search_engine.h"

#include "engine/content/content_matcher.h"
#include "engine/name_masks.h"

namespace qm {

SearchEngine::SearchEngine(SearchConfig cfg, LogSink sink, std::shared_ptr<ResultQueue> queue)
    : config(std::move(cfg)), callback_log(std::move(sink)), result_queue(std::move(queue)) {
    prepare_terms();
    prepare_masks();
}

SearchEngine::~SearchEngine() = default;

void SearchEngine::log(const std::string& message) {
    if (callback_log) callback_log(message);
}

void SearchEngine::prepare_masks() { masks_ = std::make_unique<NameMasks>(config); }
bool SearchEngine::include_test(const std::string& name) const { return masks_->include(name); }
bool SearchEngine::exclude_test(const std::string& name) const { return masks_->exclude(name); }

std::string SearchEngine::_fmt_size(double) { return "0.00 B"; }

void SearchEngine::run() { result_queue->put({ResultMessage::Kind::Finish, "", 0, false}); }
void SearchEngine::unified_worker(const std::string&, const SimpleEntry&, const TargetDir&) {}

std::optional<EntryStat> SimpleEntry::stat() const { return std::nullopt; }

}  // namespace qm
