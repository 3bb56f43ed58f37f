// Help where it is needed: every field of the form explains its syntax with an example when the
// pointer rests on it, and F1 (or the Help button on the About / Help tab) opens the help page
// shipped with the program. A field marked as refused shows the reason instead; its help comes
// back once the mark is gone.
#include <QToolButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QToolTip>

#include "ui/main_window.h"
#include "ui/tr_key.h"

namespace qm {

namespace {

constexpr const char* kHelpKey = "help_key";

// Shows a field's help text (in the current language) where the field has no tooltip of its own.
// Combo boxes and spin boxes get the event from their edit field, which passes it on.
class HelpTips : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const QByteArray key = widget ? widget->property(kHelpKey).toByteArray() : QByteArray();
        if (key.isEmpty() || !widget->toolTip().isEmpty()) return false;  // a mark's reason comes first
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tr_key(key.constData()), widget);
        return true;
    }
};

}  // namespace

QString App::help_text(const QWidget* field) {
    const QByteArray key = field->property(kHelpKey).toByteArray();
    return key.isEmpty() ? QString() : tr_key(key.constData());
}

QString App::help_page_path() const {
    // Beside the program (a build or portable folder), else where the package installs it.
    const QDir dir(QString::fromStdString(program_dir));
    for (const QString& candidate : {dir.filePath("help.html"), dir.filePath("../share/doc/quillmere/help.html")})
        if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
    return {};
}

void App::open_help() {
    const QString path = help_page_path();
    if (path.isEmpty()) {
        dialogs.message(this, "Info", tr_key("err_no_help"), false);
        return;
    }
    QString error;
    if (desktop.open_path(QFile::encodeName(path).toStdString(), &error)) return;
    if (error.isEmpty()) error = QStringLiteral("No program could be started to open this file.");
    dialogs.message(this, "Error", error + QStringLiteral("\n") + QDir::toNativeSeparators(path), true);
}

void App::install_help() {
    const std::pair<std::vector<QWidget*>, const char*> fields[] = {
        {{cb_path, b_path}, "tip_path"},
        {{cb_mask}, "tip_mask"},
        {{v_regex}, "tip_regex"},
        {{cb_exclude}, "tip_exclude"},
        {{cb_key}, "tip_content"},
        {{cb_enc}, "tip_encoding"},
        {{v_case}, "tip_case"},
        {{v_not}, "tip_not"},
        {{v_whole}, "tip_whole"},
        {{v_hex}, "tip_hex"},
        {{v_all}, "tip_all"},
        {{v_content_regex}, "tip_content_regex"},
        {{v_copy, cb_copy, b_copy}, "tip_copy"},
        {{v_skip_hidden}, "tip_skip_hidden"},
        {{v_archives}, "tip_archives"},
        {{v_documents}, "tip_documents"},
        {{v_date, e_date_from, e_date_to, b_cal_from, b_cal_to, b_today}, "tip_date"},
        {{v_size, cb_size_op, e_size, cb_size_unit}, "tip_size"},
        {{v_attr, v_ro, v_h, v_s, v_a}, "tip_attrs"},
        {{cb_exclude_dirs}, "tip_exclude_dirs"},
        {{e_max_depth}, "tip_max_depth"},
        {{v_follow_links}, "tip_follow_links"},
        {{v_within, e_within, cb_within_unit}, "tip_within"},
        {{cb_time_kind}, "tip_time_kind"},
        {{cb_lang}, "tip_language"},
        {{v_sound}, "tip_sound"},
        {{sp_context}, "tip_preview_context"},
        {{findChild<QSpinBox*>("sp_archive_depth")}, "tip_archive_depth"},
        {{v_em, e_smtp, e_port, cb_sec, e_user, e_pass, e_to}, "tip_email"},
        {{v_wb, e_wb}, "tip_webhook"},
        {{v_cache}, "tip_cache"},
        {{sp_cache_limit}, "tip_cache_limit"},
        {{e_filter}, "tip_filter"},
        {{v_query}, "tip_query"},
        {{v_count_hits}, "tip_count_hits"},
        {{cb_editor}, "tip_editor"},
    };
    auto* tips = new HelpTips(this);
    for (const auto& [widgets, key] : fields)
        for (QWidget* w : widgets) {
            if (!w) continue;
            w->setProperty(kHelpKey, QByteArray(key));
            w->installEventFilter(tips);
        }
    new QShortcut(QKeySequence(Qt::Key_F1), this, this, &App::open_help, Qt::WindowShortcut);
    connect(b_help, &QToolButton::clicked, this, &App::open_help);
}

}  // namespace qm
