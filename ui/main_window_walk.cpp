// The walk's fields of the Advanced Filters tab: excluded folders (a history box), the depth
// limit, following links, the "changed within the last ..." window and which time the date
// filters test. Their texts go into the request through the request rules; their values into
// the settings and profiles, the excluded folders into the history.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/main_window.h"
#include "ui/tr_key.h"
#include "ui/widget_helpers.h"

namespace qm {

namespace {

// The choice boxes hold translated texts; each entry's stored value is its item data.
constexpr const char* kUnits[][2] = {{"m", "unit_minutes"}, {"h", "unit_hours"}, {"d", "unit_days"}};
// A combo box selects the first item it is given, so the first entry here is what a fresh window
// tests: the modified time.
constexpr const char* kTimeKinds[][2] = {
    {"modified", "time_modified"}, {"created", "time_created"}, {"accessed", "time_accessed"}};

// The table is taken by reference so that its length N is known at compile time. Items start
// without text; relabel() supplies it.
template <std::size_t N>
QComboBox* value_box(QWidget* parent, const char* const (&items)[N][2]) {
    auto* box = new QComboBox(parent);
    for (const auto& item : items) box->addItem(QString(), QString::fromLatin1(item[0]));
    return box;
}

// Item i must still be entry i of the same table. Only the text changes, so the selection and the
// stored value survive a change of language.
template <std::size_t N>
void relabel(QComboBox* box, const char* const (&items)[N][2]) {
    for (std::size_t i = 0; i < N; ++i) box->setItemText(static_cast<int>(i), tr_key(items[i][1]));
}

// A value the table does not know leaves the present choice as it is.
void select_value(QComboBox* box, const std::string& value) {
    const int index = box->findData(QString::fromStdString(value));
    if (index >= 0) box->setCurrentIndex(index);
}

// With nothing selected the item data is invalid and the result is an empty text.
std::string value_of(const QComboBox* box) { return box->currentData().toString().toStdString(); }

}  // namespace

// This has to run before the other walk methods, which use the controls made here without testing
// them for null.
void App::build_walk_box(QWidget* page, QVBoxLayout* into) {
    auto* group = new QGroupBox(page);
    register_key("adv_walk", group);
    auto* v = new QVBoxLayout(group);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(5);
    auto keyed_label = [this](QWidget* parent, const char* key) {
        auto* label = new QLabel(parent);
        register_key(key, label);
        return label;
    };

    auto* folders = new QHBoxLayout();
    cb_exclude_dirs = ui::make_history_box(group);
    cb_exclude_dirs->setObjectName("cb_exclude_dirs");
    folders->addWidget(keyed_label(group, "lbl_exclude_dirs"));
    folders->addWidget(cb_exclude_dirs, 1);
    v->addLayout(folders);

    auto* depth = new QHBoxLayout();
    e_max_depth = new QLineEdit(group);
    e_max_depth->setObjectName("e_max_depth");
    // The field is as wide as six zeros in its own font, plus 12 pixels for the frame and margins.
    e_max_depth->setFixedWidth(e_max_depth->fontMetrics().horizontalAdvance(QString(6, QChar('0'))) + 12);
    v_follow_links = new QCheckBox(group);
    register_key("chk_follow_links", v_follow_links);
    depth->addWidget(keyed_label(group, "lbl_max_depth"));
    depth->addWidget(e_max_depth);
    depth->addSpacing(15);
    depth->addWidget(v_follow_links);
    depth->addStretch(1);
    v->addLayout(depth);

    auto* recent = new QHBoxLayout();
    v_within = new QCheckBox(group);
    register_key("chk_within", v_within);
    e_within = new QLineEdit(group);
    e_within->setObjectName("e_within");
    // The width is copied from the depth field, which therefore has to be built and sized first.
    e_within->setFixedWidth(e_max_depth->width());
    cb_within_unit = value_box(group, kUnits);
    // The index refers to the order of kUnits, where 2 is the third entry, so reordering that
    // table means changing this number.
    cb_within_unit->setCurrentIndex(2);  // days
    cb_time_kind = value_box(group, kTimeKinds);
    recent->addWidget(v_within);
    recent->addWidget(e_within);
    recent->addWidget(cb_within_unit);
    recent->addSpacing(15);
    recent->addWidget(keyed_label(group, "lbl_time_kind"));
    recent->addWidget(cb_time_kind);
    recent->addStretch(1);
    v->addLayout(recent);

    into->addWidget(group);
}

// The controls are found through the key they were registered under, and a key not registered is
// skipped. Buttons and labels take a text but a group box takes a title, hence the three casts.
void App::relabel_walk_fields() {
    for (const char* key :
         {"adv_walk", "lbl_exclude_dirs", "lbl_max_depth", "chk_follow_links", "chk_within", "lbl_time_kind"}) {
        auto it = widgets_ref.find(key);
        if (it == widgets_ref.end()) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(it->second.control)) b->setText(tr_key(key));
        else if (auto* l = qobject_cast<QLabel*>(it->second.control)) l->setText(tr_key(key));
        else if (auto* g = qobject_cast<QGroupBox*>(it->second.control)) g->setTitle(tr_key(key));
    }
    relabel(cb_within_unit, kUnits);
    relabel(cb_time_kind, kTimeKinds);
    b_skipped->refresh();
}

// The number fields are passed on as typed, without a check here. The choice boxes give their
// stored values, such as d, and not the translated texts.
void App::read_walk_fields(FormState& f) const {
    f.exclude_dirs = cb_exclude_dirs->currentText().toStdString();
    f.max_depth = e_max_depth->text().toStdString();
    f.v_follow_links = v_follow_links->isChecked();
    f.v_within = v_within->isChecked();
    f.within_count = e_within->text().toStdString();
    f.within_unit = value_of(cb_within_unit);
    f.time_kind = value_of(cb_time_kind);
}

// This reads the same controls as read_walk_fields() except the excluded folders, which
// save_history() stores. A new walk control has to be added to both methods and to set_walk().
settings::ConfigValues::Walk App::walk_values() const {
    settings::ConfigValues::Walk w;
    w.max_depth = e_max_depth->text().toStdString();
    w.follow_links = v_follow_links->isChecked();
    w.within_enabled = v_within->isChecked();
    w.within_count = e_within->text().toStdString();
    w.within_unit = value_of(cb_within_unit);
    w.time_kind = value_of(cb_time_kind);
    return w;
}

// The number texts are put back unparsed, so a text walk_values() stored returns exactly as it was
// typed. An unknown unit or time kind keeps the choice already shown.
void App::set_walk(const settings::ConfigValues::Walk& w) {
    e_max_depth->setText(QString::fromStdString(w.max_depth));
    v_follow_links->setChecked(w.follow_links);
    v_within->setChecked(w.within_enabled);
    e_within->setText(QString::fromStdString(w.within_count));
    select_value(cb_within_unit, w.within_unit);
    select_value(cb_time_kind, w.time_kind);
}

}  // namespace qm
