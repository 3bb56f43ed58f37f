#include "i18n/lang_manager.h"

namespace qm {

LangManager::LangManager(std::string filename) : filename_(std::move(filename)) {}
std::vector<std::string> LangManager::get_available_langs() const { return {"English"}; }
std::string LangManager::get(const std::string& key) const { return key; }
std::string LangManager::current_lang() const { return current_lang_; }
void LangManager::set_current_lang(const std::string& lang) { current_lang_ = lang; }

LangManager& LM() {
    static LangManager instance;
    return instance;
}

}  // namespace qm
