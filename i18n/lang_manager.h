// LangManager: the string tables and the lookup by key. One process-wide instance, LM(),
// built on first use. get() and current_lang() may be called from any thread while the UI
// thread calls set_current_lang().
#pragma once

#include <string>
#include <vector>

namespace qm {

class LangManager {
public:
    explicit LangManager(std::string filename = "lang.json");
    std::vector<std::string> get_available_langs() const;
    std::string get(const std::string& key) const;
    std::string current_lang() const;
    void set_current_lang(const std::string& lang);

private:
    std::string filename_;
    std::string current_lang_ = "English";
};

LangManager& LM();

}  // namespace qm
