// The controls of the main window and where they stand (create_widgets and its tabs).
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "i18n/lang_manager.h"
#include "request/option_table.h"
#include "ui/context_preview.h"
#include "ui/hit_rows_delegate.h"
#include "ui/main_window.h"
#include "ui/results_model.h"
#include "ui/widget_helpers.h"

namespace qm {

using ui::char_width;

namespace {

// The support link of the header row: runs `on_click` on a left click.
class SupportLink : public QLabel {
public:
    // The callback is stored and run on each left press without a check for emptiness. An empty
    // std::function would throw when called, so pass a real one.
    SupportLink(QWidget* parent, std::function<void()> on_click)
        : QLabel("Quillmere (Support & Donate)", parent), on_click_(std::move(on_click)) {
        setObjectName("link");
        QFont f = ui::ui_font(9);
        f.setUnderline(true);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on the press, not the release. The base handler still runs on this label after the
    // callback returns, so the callback must not delete the label.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) on_click_();
        QLabel::mousePressEvent(e);
    }

private:
    std::function<void()> on_click_;
};

// A button `width_chars` wide; buttons whose text is translated may grow to fit it.
QPushButton* button(QWidget* parent, const QString& text, int width_chars = 0, bool fixed = true) {
    auto* b = new QPushButton(text, parent);
    // A width of 0 leaves the button at its natural size. Otherwise 16 pixels are added to the
    // character width for the frame around the text: button(page, "...", 3) is fixed at three
    // characters plus 16, while the theme button (12, not fixed) has that sum as its lower bound
    // and can widen for a longer translation.
    if (width_chars > 0) {
        if (fixed) b->setFixedWidth(char_width(b, width_chars) + 16);
        else b->setMinimumWidth(char_width(b, width_chars) + 16);
    }
    return b;
}

QCheckBox* check(QWidget* parent, bool checked = false) {
    auto* c = new QCheckBox(parent);
    // The state is set before the caller can connect anything to the box, so the initial tick
    // triggers no slot.
    c->setChecked(checked);
    return c;
}

// The check box of the request::kOptionFlags row of `value`, named by its key (App::flag_box
// finds it so) and checked as a fresh form has it.
QCheckBox* flag_check(QWidget* parent, bool FormState::*value) {
    const std::string_view key = request::option_flag_row(value).key;
    QCheckBox* c = check(parent, FormState{}.*value);
    c->setObjectName(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    return c;
}

QLineEdit* entry(QWidget* parent, int width_chars = 0, const QString& text = QString()) {
    auto* e = new QLineEdit(text, parent);
    // A width of 0 leaves the field free to stretch with its layout, as the SMTP and webhook
    // fields do. A positive width fixes it, with 12 pixels added for the frame and inner margin.
    if (width_chars > 0) e->setFixedWidth(char_width(e, width_chars) + 12);
    return e;
}

QHBoxLayout* row(QVBoxLayout* into, int above_below, int left_right = 0) {
    auto* r = new QHBoxLayout();
    // Qt takes the margins as left, top, right, bottom, so above_below fills the second and fourth
    // places. row(v, 2, 10) thus gives 10 pixels at each side and 2 above and below.
    r->setContentsMargins(left_right, above_below, left_right, above_below);
    r->setSpacing(4);
    // The parent layout owns the row from here on. Callers fill the returned row afterwards, and
    // rows stand on the page in the order they were made.
    into->addLayout(r);
    return r;
}

QLabel* row_label(QWidget* parent) {
    auto* l = new QLabel(parent);
    // A shared minimum width lines up the input fields of the rows below one another. It is not
    // fixed, so a longer translation widens its own label instead of being cut off.
    l->setMinimumWidth(char_width(l, 15));
    return l;
}

}  // namespace

// The key is the map's index, so registering the same key again replaces the earlier control. Tab
// titles do not go through here, because they need the notebook pointer as well; create_widgets
// writes those entries itself.
void App::register_key(const std::string& key, QWidget* control) { widgets_ref[key] = KeyedControl{control, nullptr}; }

void App::create_widgets(bool qr_available) {
    auto* main_frame = new QWidget(this);
    setCentralWidget(main_frame);
    auto* main = new QVBoxLayout(main_frame);
    main->setContentsMargins(5, 5, 5, 5);
    main->setSpacing(0);

    // The main split: notebook, buttons and results above; the preview below.
    pan_main = new QSplitter(Qt::Vertical, main_frame);
    pan_main->setObjectName("pan_main");
    pan_main->setHandleWidth(6);
    pan_main->setChildrenCollapsible(false);
    main->addWidget(pan_main, 1);

    auto* upper = new QWidget(pan_main);
    auto* up = new QVBoxLayout(upper);
    up->setContentsMargins(0, 0, 0, 0);
    up->setSpacing(0);

    build_notebook(upper, qr_available);
    up->addWidget(nb);
    up->addSpacing(5);
    build_button_row(upper, up);
    build_results_list(upper, up);
    QWidget* lower = build_preview_area();

    pan_main->addWidget(upper);
    pan_main->addWidget(lower);
    // When the window is resized the list takes up the difference: it is what a taller window
    // is wanted for.
    pan_main->setStretchFactor(0, 1);
    pan_main->setStretchFactor(1, 0);
    pan_main->setSizes({600, 150});

    build_status_area(main_frame);
}

void App::fit_page() {
    // The notebook is as high as the page shown, not as its highest page (the About page): the
    // room the others would need goes to the results list under it.
    QWidget* page = nb->currentWidget();
    if (!page) return;
    const int frame = nb->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, nb);
    const int chrome = nb->tabBar()->sizeHint().height() + 2 * frame + 4;  // tab bar and frame
    // A scroll area's own size hint stops at a few dozen lines: its page's is the one wanted.
    auto* area = qobject_cast<QScrollArea*>(page);
    const int want = (area ? area->widget()->sizeHint() : page->sizeHint()).height() + chrome;
    nb->setMaximumHeight(want);
    // A page that cannot scroll keeps all its height (the list gives up rows down to its
    // minimum); one that can takes what the list's minimum leaves, and scrolls only when that is
    // less than it needs (down to a few lines).
    int least = want;
    if (area) {
        QWidget* upper = pan_main->widget(0);
        const int others = upper->height() - nb->height() - results_frame->height();  // the button row
        const int room = upper->height() - others - results_frame->minimumSizeHint().height();
        least = std::clamp(room, chrome + 4 * fontMetrics().height(), want);
    }
    nb->setMinimumHeight(least);
}

void App::fit_split() {
    // The preview keeps its height while the window grows (the list takes the difference) and
    // gives it up first when the window shrinks, down to its own minimum, so that the part above
    // keeps its minimum: the page in front and eight rows of the list.
    const QList<int> sizes = pan_main->sizes();
    const int total = pan_main->height() - pan_main->handleWidth();
    if (sizes.size() != 2 || total <= 0 || pending_sash_) return;
    const int upper_min = pan_main->widget(0)->minimumSizeHint().height();
    const int lower_min = pan_main->widget(1)->minimumSizeHint().height();
    const int lower = std::clamp(sizes[1], lower_min, std::max(lower_min, total - upper_min));
    if (lower != sizes[1] || sizes[0] + sizes[1] != total) pan_main->setSizes({total - lower, lower});
}

void App::build_notebook(QWidget* upper, bool qr_available) {
    nb = new QTabWidget(upper);
    nb->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    QWidget* general = build_general_tab();
    // The two tallest pages scroll in a small window rather than squeeze their controls or take
    // the results list's rows; they never scroll sideways.
    auto scrolled = [](QWidget* page) {
        auto* area = new QScrollArea();
        area->setWidget(page);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->viewport()->setAutoFillBackground(false);
        page->setAutoFillBackground(false);
        return area;
    };
    QWidget* advanced = scrolled(build_advanced_tab());
    QWidget* settings_tab = scrolled(build_settings_tab());
    auto* about = new QWidget();
    nb->addTab(general, QString());
    nb->addTab(advanced, QString());
    nb->addTab(settings_tab, QString());
    nb->addTab(about, QString());
    fit_page();
    connect(nb, &QTabWidget::currentChanged, this, [this] {
        fit_page();
        fit_split();
    });
    widgets_ref["tab_search"] = KeyedControl{general, nb};
    widgets_ref["tab_advanced"] = KeyedControl{advanced, nb};
    widgets_ref["tab_settings"] = KeyedControl{settings_tab, nb};
    widgets_ref["tab_about"] = KeyedControl{about, nb};
    fill_about_page(about, qr_available);
}

void App::fill_about_page(QWidget* about, bool qr_available) {
    ui::AboutTab about_tab = ui::build_about_tab(
        about, current_btc, qr_available, [this](const std::string& key, QWidget* w) { register_key(key, w); },
        [this] {
        ui::open_license(QString::fromStdString(program_dir), desktop.open_path,
                         [this](const QString& title, const QString& text, bool error) {
            dialogs.message(this, title, text, error);
        });
        });
    txt_manifesto = about_tab.txt_manifesto;
    e_btc = about_tab.e_btc;
    qr_canvas = about_tab.qr_canvas;
    tk_qr = about_tab.tk_qr;
}

void App::build_button_row(QWidget* upper, QVBoxLayout* up) {
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 5, 0, 5);
    buttons->setSpacing(4);
    b_start = button(upper, QString());
    b_stop = button(upper, QString());
    b_stop->setEnabled(false);
    b_export = button(upper, QString());
    b_save = button(upper, QString());
    for (QPushButton* b : {b_start, b_stop}) b->setMinimumWidth(char_width(b, 10));
    buttons->addWidget(b_start);
    buttons->addWidget(b_stop);
    buttons->addSpacing(5);
    buttons->addWidget(b_export);
    // The filter over the results sits in the button row's free middle, not on a row of its own
    // above the list: the list keeps that row's height.
    buttons->addSpacing(10);
    e_filter = new QLineEdit(upper);
    e_filter->setClearButtonEnabled(true);
    buttons->addWidget(e_filter, 1);
    buttons->addSpacing(10);
    b_saved = button(upper, QString());
    buttons->addWidget(b_saved);
    buttons->addWidget(b_save);
    // Help sits beside the tabs, where the row of tabs leaves room in every language; in the
    // button row it would squeeze the filter box at the smallest size.
    b_help = new QToolButton(upper);
    b_help->setObjectName("b_help");
    b_help->setAutoRaise(true);
    nb->setCornerWidget(b_help, Qt::TopRightCorner);
    up->addLayout(buttons);
    register_key("btn_help", b_help);
    register_key("btn_start", b_start);
    register_key("btn_stop", b_stop);
    register_key("btn_export", b_export);
    register_key("btn_save", b_save);
    register_key("btn_saved", b_saved);
    connect(b_saved, &QPushButton::clicked, this, &App::open_saved_searches);
    connect(b_start, &QPushButton::clicked, this, &App::start);
    connect(b_stop, &QPushButton::clicked, this, &App::stop);
    connect(b_export, &QPushButton::clicked, this, &App::export_csv);
    connect(b_save, &QPushButton::clicked, this, &App::save_config_manual);
}

void App::build_results_list(QWidget* upper, QVBoxLayout* up) {
    results_frame = new QGroupBox(upper);
    register_key("grp_results", results_frame);
    auto* rf = new QVBoxLayout(results_frame);
    rf->setContentsMargins(2, 2, 2, 2);
    results = new ResultsModel(this);
    connect(e_filter, &QLineEdit::textChanged, results, &ResultsModel::set_filter);
    connect(results, &ResultsModel::counts_changed, this, &App::show_counts);
    // A flat table: with a million rows a tree view rebuilds its whole row layout on every
    // insert at the top, a table with fixed row heights does not.
    tree = new QTableView(results_frame);
    tree->setModel(results);
    tree->setShowGrid(false);
    tree->setWordWrap(false);
    // A path cut at its end loses the part that tells rows apart; names keep their extension.
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->verticalHeader()->hide();
    tree->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tree->verticalHeader()->setDefaultSectionSize(25);
    tree->horizontalHeader()->setHighlightSections(false);
    tree->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->horizontalHeader()->setStretchLastSection(false);
    tree->setDragEnabled(true);
    tree->setDragDropMode(QAbstractItemView::DragOnly);
    // Together narrower than the list at the minimum width: no sideways scroll bar takes a row.
    tree->setColumnWidth(ResultsModel::kColName, 200);
    tree->setColumnWidth(ResultsModel::kColFolder, 280);
    tree->setColumnWidth(ResultsModel::kColSize, 80);
    tree->setColumnWidth(ResultsModel::kColDate, 120);
    tree->setColumnWidth(ResultsModel::kColType, 60);
    tree->setColumnWidth(ResultsModel::kColHits, 60);
    tree->setItemDelegate(new HitRowsDelegate(results, tree));
    tree->horizontalHeader()->setSectionsClickable(true);
    // Columns can be dragged into another order; the settings keep it.
    tree->horizontalHeader()->setSectionsMovable(true);
    connect(tree->horizontalHeader(), &QHeaderView::sectionClicked, this, &App::sort_by);
    connect(tree, &QTableView::doubleClicked, this, [this] { dbl(); });
    connect(tree, &QTableView::customContextMenuRequested, this, &App::menu);
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { on_select_file(); });
    // A filter that hides rows says nothing to the selection's listeners: the preview looks again
    // when its own row is gone.
    connect(results, &QAbstractItemModel::layoutChanged, this, [this] {
        if (previewing_ && !previewed_.isValid()) on_select_file();
    });
    rf->addWidget(tree);
    up->addWidget(results_frame, 1);
}

QWidget* App::build_preview_area() {
    auto* lower = new QWidget(pan_main);
    auto* low = new QVBoxLayout(lower);
    low->setContentsMargins(0, 4, 0, 0);
    low->setSpacing(2);
    auto* lbl_preview = new QLabel(lower);
    QFont bold = lbl_preview->font();
    bold.setBold(true);
    lbl_preview->setFont(bold);
    register_key("lbl_preview", lbl_preview);
    auto* title_row = new QHBoxLayout();
    title_row->addWidget(lbl_preview);
    lbl_ctx_note = new QLabel(lower);
    lbl_ctx_note->setObjectName("lbl_ctx_note");
    title_row->addWidget(lbl_ctx_note, 1);
    low->addLayout(title_row);
    txt_ctx = new QTextEdit(lower);
    txt_ctx->setObjectName("txt_ctx");
    txt_ctx->setFont(ui::mono_font(9));
    txt_ctx->setReadOnly(true);
    txt_ctx->setAcceptRichText(false);
    txt_ctx->setLineWrapMode(QTextEdit::NoWrap);
    txt_ctx->setMinimumHeight(QFontMetrics(txt_ctx->font()).lineSpacing() * 3 + 10);
    low->addWidget(txt_ctx, 1);
    // The run log sits under the preview, not under the results, so the results keep their rows.
    txt_log = new QPlainTextEdit(lower);
    txt_log->setObjectName("txt_log");
    txt_log->setReadOnly(true);
    txt_log->setFont(ui::mono_font(8));
    txt_log->setMaximumBlockCount(500);
    txt_log->setFixedHeight(QFontMetrics(txt_log->font()).lineSpacing() * 4 + 10);
    txt_log->hide();
    low->addWidget(txt_log);
    return lower;
}

void App::build_status_area(QWidget* main_frame) {
    auto* main = static_cast<QVBoxLayout*>(main_frame->layout());
    lbl_action = new QLabel(main_frame);
    lbl_action->setFont(ui::mono_font(8));
    lbl_action->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_action->setTextFormat(Qt::PlainText);
    lbl_action->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lbl_action->setMinimumHeight(QFontMetrics(lbl_action->font()).height() + 2);
    progress = new QProgressBar(main_frame);
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setFixedHeight(12);
    lbl_stats = new QLabel("...", main_frame);
    lbl_stats->setFont(ui::ui_font(9, true));
    lbl_stats->setAlignment(Qt::AlignCenter);
    lbl_stats->setTextFormat(Qt::PlainText);
    lbl_stats->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lbl_stats->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lbl_stats->setMinimumHeight(QFontMetrics(lbl_stats->font()).height() + 8);
    main->addSpacing(3);
    main->addWidget(lbl_action);
    main->addSpacing(1);
    main->addWidget(progress);
    main->addSpacing(1);
    b_skipped = new SkippedButton(main_frame);
    auto* counters = new QHBoxLayout();
    counters->setSpacing(4);
    // "shown N of M" beside the counters it belongs with; next to the filter box it made the
    // box jump as it grew.
    lbl_shown = new QLabel(main_frame);
    lbl_shown->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    counters->addWidget(lbl_shown);
    counters->addWidget(lbl_stats, 1);
    counters->addWidget(b_skipped);
    // The logo and the support link, at the end of the window's last line rather than in a row
    // of their own above the form.
    if (img_logo) {
        lbl_logo = new QLabel(main_frame);
        lbl_logo->setPixmap(QPixmap::fromImage(img_logo->scaledToHeight(18, Qt::SmoothTransformation)));
        counters->addWidget(lbl_logo);
    }
    // The release's web address when it has one; else the About tab, where the donation
    // panel is.
    lbl_support = new SupportLink(main_frame, [this] {
        if (!ui::release_website().isEmpty()) ui::open_with_desktop(ui::release_website(), true);
        else nb->setCurrentIndex(nb->count() - 1);
    });
    counters->addWidget(lbl_support);
    main->addLayout(counters);
}

QWidget* App::build_general_tab() {
    auto* page = new QWidget();
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(8, 6, 8, 4);
    v->setSpacing(0);
    build_search_rows(page, v);
    build_content_options_row(page, v);
    build_copy_and_walk_rows(page, v);
    v->addStretch(1);  // the notebook is as tall as its tallest tab; spare room goes below
    return page;
}

void App::build_search_rows(QWidget* page, QVBoxLayout* v) {
    auto* path_row = row(v, 2);
    auto* lbl_path = row_label(page);
    register_key("lbl_path", lbl_path);
    cb_path = ui::make_history_box(page);
    b_path = button(page, "...", 3);
    connect(b_path, &QPushButton::clicked, this, &App::br_path);
    path_row->addWidget(lbl_path);
    path_row->addWidget(cb_path, 1);
    path_row->addWidget(b_path);

    auto* mask_row = row(v, 2);
    auto* lbl_mask = row_label(page);
    register_key("lbl_mask", lbl_mask);
    cb_mask = ui::make_history_box(page);
    cb_mask->setEditText("*.*");
    v_regex = flag_check(page, &FormState::v_regex);
    register_key("chk_regex", v_regex);
    mask_row->addWidget(lbl_mask);
    mask_row->addWidget(cb_mask, 1);
    mask_row->addSpacing(5);
    mask_row->addWidget(v_regex);
    mask_row->addSpacing(5);

    auto* exclude_row = row(v, 2);
    auto* lbl_exclude = row_label(page);
    register_key("lbl_exclude", lbl_exclude);
    cb_exclude = ui::make_history_box(page);
    exclude_row->addWidget(lbl_exclude);
    exclude_row->addWidget(cb_exclude, 1);

    auto* content_row = row(v, 2);
    auto* lbl_content = row_label(page);
    register_key("lbl_content", lbl_content);
    cb_key = ui::make_history_box(page);
    content_row->addWidget(lbl_content);
    content_row->addWidget(cb_key, 1);
    // The box's own mode, beside it as RegEx Mode is beside the masks.
    build_hit_boxes(page);
    content_row->addSpacing(5);
    content_row->addWidget(v_query);
    content_row->addSpacing(5);
    // The encoding the content is read in, beside the content it applies to.
    QStringList encodings;
    for (const EncodingName& name : kEncodingNames) encodings << QString::fromUtf8(name.word);
    cb_enc = ui::make_choice_box(page, encodings, QString::fromUtf8(encoding_word(defaults::kEncoding)), 10);
    content_row->addSpacing(5);
    content_row->addWidget(cb_enc);
}

void App::build_content_options_row(QWidget* page, QVBoxLayout* v) {
    // Two rows of three: one row of six is cut in several languages at the minimum width.
    auto* options = new QGridLayout();
    options->setContentsMargins(10, 2, 10, 2);
    options->setHorizontalSpacing(16);
    options->setVerticalSpacing(2);
    v->addLayout(options);
    v_case = flag_check(page, &FormState::v_case);
    v_not = flag_check(page, &FormState::v_not);
    v_whole = flag_check(page, &FormState::v_whole);
    v_hex = flag_check(page, &FormState::v_hex);
    v_all = flag_check(page, &FormState::v_all);
    v_content_regex = flag_check(page, &FormState::v_content_regex);
    register_key("opt_case", v_case);
    register_key("opt_not", v_not);
    register_key("opt_whole", v_whole);
    register_key("opt_hex", v_hex);
    register_key("opt_all", v_all);
    register_key("opt_content_regex", v_content_regex);
    int at = 0;
    for (QCheckBox* c : {v_case, v_not, v_whole, v_hex, v_all, v_content_regex}) {
        options->addWidget(c, at / 3, at % 3);
        ++at;
    }
    options->setColumnStretch(3, 1);
    connect(v_hex, &QCheckBox::toggled, this, &App::sync_hex_and_regex);
    connect(v_content_regex, &QCheckBox::toggled, this, &App::sync_hex_and_regex);
}

void App::build_copy_and_walk_rows(QWidget* page, QVBoxLayout* v) {
    auto* copy_row = row(v, 4);
    v_copy = flag_check(page, &FormState::v_copy);
    register_key("chk_copy", v_copy);
    connect(v_copy, &QCheckBox::clicked, this, &App::tog_copy);
    cb_copy = ui::make_history_box(page);
    cb_copy->setEnabled(false);
    b_copy = button(page, "...", 3);
    b_copy->setEnabled(false);
    connect(b_copy, &QPushButton::clicked, this, &App::br_copy);
    copy_row->addWidget(v_copy);
    copy_row->addWidget(cb_copy, 1);
    copy_row->addWidget(b_copy);

    auto* flags = row(v, 2);
    v_skip_hidden = flag_check(page, &FormState::v_skip_hidden);
    v_archives = flag_check(page, &FormState::v_archives);
    register_key("chk_skip_hidden", v_skip_hidden);
    register_key("chk_archives", v_archives);
    v_documents = flag_check(page, &FormState::v_documents);
    register_key("chk_documents", v_documents);
    flags->addWidget(v_skip_hidden);
    flags->addSpacing(10);
    flags->addWidget(v_archives);
    flags->addSpacing(10);
    flags->addWidget(v_documents);
    flags->addStretch(1);
    // On a row of its own: beside the three above, it cuts their labels in the longer languages.
    auto* hits = row(v, 2);
    hits->addWidget(v_count_hits);
    hits->addStretch(1);
}

QWidget* App::build_advanced_tab() {
    auto* page = new QWidget();
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(10);

    // Makes a group box, registers its title under the key, adds it to the page at once and
    // returns the row inside it to be filled. The order of the calls is therefore the order of the
    // groups on the page.
    auto frame = [&](const char* key) {
        auto* g = new QGroupBox(page);
        register_key(key, g);
        auto* h = new QHBoxLayout(g);
        h->setContentsMargins(8, 8, 8, 8);
        h->setSpacing(5);
        v->addWidget(g);
        return h;
    };

    QHBoxLayout* date = frame("adv_date");
    v_date = check(page);
    e_date_from = entry(page, 12);
    b_cal_from = button(page, "📅", 3);
    e_date_to = entry(page, 12);
    b_cal_to = button(page, "📅", 3);
    b_today = button(page, QString());
    register_key("btn_today", b_today);
    // The two calendar buttons share open_cal and differ only in the field they hand over.
    connect(b_cal_from, &QPushButton::clicked, this, [this] { open_cal(e_date_from); });
    connect(b_cal_to, &QPushButton::clicked, this, [this] { open_cal(e_date_to); });
    connect(b_today, &QPushButton::clicked, this, &App::set_today);
    // The check box gets no key of its own here, because the title of the group around it names
    // the filter. The size and attribute switches work the same way.
    date->addWidget(v_date);
    date->addWidget(e_date_from);
    date->addWidget(b_cal_from);
    date->addWidget(new QLabel(" -> ", page));
    date->addWidget(e_date_to);
    date->addWidget(b_cal_to);
    date->addStretch(1);
    date->addWidget(b_today);

    QHBoxLayout* size = frame("adv_size");
    v_size = check(page);
    cb_size_op = ui::make_choice_box(page, {">", "<", "="}, ">", 3);
    e_size = entry(page, 10);
    cb_size_unit = ui::make_choice_box(page, {"B", "KB", "MB", "GB"}, "KB", 5);
    size->addWidget(v_size);
    size->addWidget(cb_size_op);
    size->addWidget(e_size);
    size->addWidget(cb_size_unit);
    size->addStretch(1);

    QHBoxLayout* attrs = frame("adv_attrs");
    v_attr = check(page);
    v_ro = check(page);
    v_h = check(page);
    v_s = check(page);
    v_a = check(page);
    register_key("attr_ro", v_ro);
    register_key("attr_h", v_h);
    register_key("attr_s", v_s);
    register_key("attr_a", v_a);
    attrs->addWidget(v_attr);
    for (QCheckBox* c : {v_ro, v_h, v_s, v_a}) {
        attrs->addSpacing(5);
        attrs->addWidget(c);
    }
    attrs->addStretch(1);
    // The walk's group is added to the page's layout by this call, so it must stand between the
    // attributes and the closing stretch.
    build_walk_box(page, v);
    v->addStretch(1);
    return page;
}

QWidget* App::build_settings_tab() {
    auto* page = new QWidget();
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(5);
    build_settings_first_row(page, v);
    build_editor_row(page, v);
    build_email_box(page, v);
    build_webhook_and_profiles_row(page, v);
    build_cache_box(page, v);
    // What the cache holds changes with every run that uses it; the Settings tab shows it anew.
    connect(nb, &QTabWidget::currentChanged, this, [this, page] {
        if (nb->currentWidget() && nb->currentWidget()->isAncestorOf(page)) show_cache_usage();
    });
    v->addStretch(1);
    return page;
}

void App::build_settings_first_row(QWidget* page, QVBoxLayout* v) {
    auto* first = row(v, 2);
    first->addWidget(new QLabel("Language:", page));
    QStringList langs;
    for (const std::string& name : LM().get_available_langs()) langs << QString::fromStdString(name);
    cb_lang = ui::make_choice_box(page, langs, "English", 10);
    connect(cb_lang, &QComboBox::activated, this, [this] { change_language(); });
    v_sound = flag_check(page, &FormState::v_sound);
    register_key("chk_sound", v_sound);
    first->addSpacing(5);
    first->addWidget(cb_lang);
    first->addSpacing(20);
    first->addWidget(v_sound);
    first->addStretch(1);
    b_theme = button(page, QString(), 12, false);
    register_key("btn_theme", b_theme);
    connect(b_theme, &QPushButton::clicked, this, &App::toggle_theme);
    first->addWidget(b_theme);
    // The preview's and the archives' numbers on a row of their own: with the language and the
    // sound on one row they are cut in several languages at the minimum width.
    auto* numbers = row(v, 2);
    auto* lbl_context = new QLabel(page);
    register_key("lbl_preview_context", lbl_context);
    sp_context = new QSpinBox(page);
    sp_context->setObjectName("sp_context");
    sp_context->setRange(0, kMaxContextLines);
    sp_context->setValue(kDefaultContextLines);
    numbers->addWidget(lbl_context);
    numbers->addWidget(sp_context);
    // Read into the request and the settings through its row in the option table.
    auto* lbl_depth = new QLabel(page);
    register_key("lbl_archive_depth", lbl_depth);
    auto* sp_archive_depth = new QSpinBox(page);
    sp_archive_depth->setObjectName("sp_archive_depth");
    sp_archive_depth->setRange(1, 64);
    sp_archive_depth->setValue(defaults::kArchiveDepth);
    numbers->addSpacing(20);
    numbers->addWidget(lbl_depth);
    numbers->addWidget(sp_archive_depth);
    numbers->addStretch(1);
}

void App::build_email_box(QWidget* page, QVBoxLayout* v) {
    auto* email = new QGroupBox(page);
    register_key("grp_email", email);
    auto* ev = new QVBoxLayout(email);
    ev->setContentsMargins(8, 8, 8, 8);
    v_em = chk_em = check(email);
    register_key("chk_email", v_em);
    ev->addWidget(v_em, 0, Qt::AlignLeft);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(5, 0, 5, 0);
    grid->setHorizontalSpacing(6);
    e_smtp = entry(email);
    e_port = entry(email, 8, QString::number(defaults::kSmtpPort));
    cb_sec = ui::make_choice_box(email, {"STARTTLS", "SSL/TLS", "None"}, "STARTTLS", 10);
    e_user = entry(email);
    e_pass = entry(email);
    e_pass->setEchoMode(QLineEdit::Password);
    e_to = entry(email);
    grid->addWidget(new QLabel("SMTP:", email), 0, 0, Qt::AlignLeft);
    grid->addWidget(e_smtp, 0, 1);
    grid->addWidget(new QLabel("Port:", email), 0, 2);
    grid->addWidget(e_port, 0, 3);
    grid->addWidget(cb_sec, 0, 5);
    grid->addWidget(new QLabel("User:", email), 1, 0);
    grid->addWidget(e_user, 1, 1);
    grid->addWidget(new QLabel("Pass:", email), 1, 2);
    grid->addWidget(e_pass, 1, 3, 1, 3);
    grid->addWidget(new QLabel("To:", email), 2, 0);
    grid->addWidget(e_to, 2, 1, 1, 5);
    grid->setColumnMinimumWidth(4, 6);
    grid->setColumnStretch(1, 1);
    ev->addLayout(grid);
    v->addWidget(email);
}

void App::build_webhook_and_profiles_row(QWidget* page, QVBoxLayout* v) {
    auto* pair = new QHBoxLayout();
    pair->setSpacing(4);
    auto* webhook = new QGroupBox(page);
    register_key("grp_webhook", webhook);
    auto* wv = new QVBoxLayout(webhook);
    wv->setContentsMargins(8, 8, 8, 8);
    v_wb = chk_wb = check(webhook);
    register_key("chk_webhook", v_wb);
    e_wb = entry(webhook);
    wv->addWidget(v_wb, 0, Qt::AlignLeft);
    wv->addWidget(e_wb);
    auto* profiles = new QGroupBox(page);
    register_key("grp_profiles", profiles);
    auto* pv = new QHBoxLayout(profiles);
    pv->setContentsMargins(8, 8, 8, 8);
    b_load_p = button(profiles, QString());
    b_save_p = button(profiles, QString());
    register_key("btn_load_prof", b_load_p);
    register_key("btn_save_prof", b_save_p);
    connect(b_load_p, &QPushButton::clicked, this, &App::load_profile_dialog);
    connect(b_save_p, &QPushButton::clicked, this, &App::save_profile_dialog);
    pv->addWidget(b_load_p, 1);
    pv->addWidget(b_save_p, 1);
    pair->addWidget(webhook, 1);
    pair->addWidget(profiles, 1);
    v->addLayout(pair);
}

}  // namespace qm
