// The tree cache's controls in the Settings tab: whether searched folders are remembered, how
// many bytes the cache may take, and the button that empties the cache folder and shows what it
// holds. Their values go into the request and into the settings and profiles; the folder itself
// is the per-user cache folder the engine names (engine/cache/cache_folder.h).
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/cache/cache_folder.h"
#include "text/size_text.h"
#include "ui/main_window.h"
#include "ui/tr_key.h"

namespace qm {

namespace {

constexpr unsigned long long kMiB = 1ull << 20;
// The spin box counts whole MB, up to 1 TiB.
constexpr int kMaxLimitMiB = 1 << 20;

int limit_in_mib(unsigned long long bytes) {
    return static_cast<int>(std::clamp<unsigned long long>((bytes + kMiB / 2) / kMiB, 1, kMaxLimitMiB));
}

}  // namespace

void App::build_cache_box(QWidget* page, QVBoxLayout* into) {
    auto* group = new QGroupBox(page);
    register_key("grp_cache", group);
    // Two rows, so that the longer translations still fit the window's smallest width.
    auto* v = new QVBoxLayout(group);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(5);
    v_cache = new QCheckBox(group);
    register_key("chk_cache", v_cache);
    v->addWidget(v_cache, 0, Qt::AlignLeft);
    auto* h = new QHBoxLayout();
    h->setSpacing(4);
    auto* label = new QLabel(group);
    register_key("lbl_cache_limit", label);
    sp_cache_limit = new QSpinBox(group);
    sp_cache_limit->setObjectName("sp_cache_limit");
    sp_cache_limit->setRange(1, kMaxLimitMiB);
    sp_cache_limit->setSingleStep(256);
    sp_cache_limit->setSuffix(" MB");
    sp_cache_limit->setValue(limit_in_mib(cache_limit_));
    b_clear_cache = new QPushButton(group);
    b_clear_cache->setObjectName("b_clear_cache");
    connect(b_clear_cache, &QPushButton::clicked, this, &App::clear_cache);
    h->addWidget(label);
    h->addWidget(sp_cache_limit);
    h->addStretch(1);
    h->addWidget(b_clear_cache);
    v->addLayout(h);
    into->addWidget(group);
}

void App::relabel_cache_fields() {
    for (const char* key : {"grp_cache", "chk_cache", "lbl_cache_limit"}) {
        auto it = widgets_ref.find(key);
        if (it == widgets_ref.end()) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(it->second.control)) b->setText(tr_key(key));
        else if (auto* l = qobject_cast<QLabel*>(it->second.control)) l->setText(tr_key(key));
        else if (auto* g = qobject_cast<QGroupBox*>(it->second.control)) g->setTitle(tr_key(key));
    }
    show_cache_usage();
}

std::string App::cache_folder() const { return cache::cache_folder(build_request(form_state())); }

void App::show_cache_usage() {
    const std::string size = text::size_text_whole_bytes(static_cast<double>(cache::cache_usage(cache_folder())));
    b_clear_cache->setText(tr_key("btn_clear_cache").replace("{0}", QString::fromStdString(size)));
}

void App::clear_cache() {
    const std::string folder = cache_folder();
    const bool cleared = cache::clear_cache(folder);
    show_cache_usage();
    if (!cleared)
        dialogs.message(this, "Error", tr_key("err_clear_cache").replace("{0}", QString::fromStdString(folder)), true);
}

void App::read_cache_fields(FormState& f) const {
    f.v_cache = v_cache->isChecked();
    f.cache_limit = cache_values().limit;
}

settings::CacheSettings App::cache_values() const {
    // A limit the file gave in bytes is kept as it was while the box still shows it.
    const int shown = sp_cache_limit->value();
    return {v_cache->isChecked(),
            shown == limit_in_mib(cache_limit_) ? cache_limit_ : static_cast<unsigned long long>(shown) * kMiB};
}

void App::set_cache(const settings::CacheSettings& cache) {
    cache_limit_ = cache.limit;
    v_cache->setChecked(cache.enabled);
    sp_cache_limit->setValue(limit_in_mib(cache.limit));
}

}  // namespace qm
