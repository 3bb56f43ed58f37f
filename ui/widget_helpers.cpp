#include "ui/widget_helpers.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QWidget>

namespace qm::ui {

namespace {

// Opens the box's list when its read-only text field is clicked, as a plain read-only combo
// box would.
class PopupOnClick : public QObject {
public:
    explicit PopupOnClick(QComboBox* box) : QObject(box), box_(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && box_->isEnabled()) {
            box_->showPopup();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QComboBox* box_;
};

}  // namespace

int char_width(const QWidget* w, int n) { return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * n; }

QFont ui_font(int points, bool bold) {
    QFont f;
    f.setFamilies({"Segoe UI", "Noto Sans", "DejaVu Sans"});
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

QFont mono_font(int points) {
    QFont f;
    f.setFamilies({"Consolas", "DejaVu Sans Mono", "Noto Sans Mono", "Monospace"});
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(points);
    return f;
}

QComboBox* make_choice_box(QWidget* parent, const QStringList& choices, const QString& current, int width_chars) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(choices);
    box->lineEdit()->setReadOnly(true);
    box->lineEdit()->installEventFilter(new PopupOnClick(box));
    box->setEditText(current);
    box->setFixedWidth(char_width(box, width_chars) + 30);
    return box;
}

QComboBox* make_history_box(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(10);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The stock completer fills in the rest of an entry inline, ignoring case, so a typed
    // "*" or "zanz" became another search. Suggestions only pop up, and only those that
    // start with exactly what was typed.
    auto* completer = new QCompleter(box->model(), box);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    box->setCompleter(completer);
    return box;
}

}  // namespace qm::ui
