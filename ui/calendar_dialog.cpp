/*
 * Shows one month as a grid of day buttons and reports the chosen day through a callback. The
 * constructor sets year and month to the current ones, builds the fixed controls once and fills
 * the grid. The arrow buttons change year and month and then have the grid rebuilt, so those two
 * fields decide what is displayed. A day button leads to select_day, which formats the date, runs
 * the callback and closes the dialog.
 */
#include "ui/calendar_dialog.h"

#include "ui/widget_helpers.h"

#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm::ui {

namespace {

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Starts on Monday to match the columns, which update_calendar derives from dayOfWeek() - 1.
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

CalendarDialog::CalendarDialog(QWidget* owner, Callback cb, bool dark) : QDialog(owner), callback(std::move(cb)) {
    // The dialog deletes itself on closing, so it has to be created with new, and the owner must
    // not use its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Date");
    setFixedSize(380, 350);
    setWindowModality(Qt::ApplicationModal);
    const QDate today = QDate::currentDate();
    year = today.year();
    month = today.month();
    // create_widgets must run first, because update_calendar writes to lbl_header and grid_.
    // show() does not block, so the chosen date arrives later through the callback.
    create_widgets(dark);
    update_calendar();
    show();
}

void CalendarDialog::create_widgets(bool dark) {
    const char* bg = dark ? "#2b2b2b" : "#f0f0f0";
    const char* fg = dark ? "white" : "black";
    // The style rules below select by this name and by "grid", so renaming either object drops its
    // colours.
    setObjectName("calendar");
    // The dialog's own background and labels; buttons keep the application palette.
    setStyleSheet(QString("QDialog#calendar { background-color: %1; }"
                          " QDialog#calendar QLabel { background-color: %1; color: %2; }"
                          " QDialog#calendar QFrame#grid { background-color: %1; }")
                      .arg(bg, fg));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* nav = new QHBoxLayout();
    nav->setContentsMargins(10, 10, 10, 10);
    const int char_w = fontMetrics().horizontalAdvance('0');
    auto* prev = new QPushButton(" < ", this);
    prev->setFixedWidth(char_w * 5 + 16);
    connect(prev, &QPushButton::clicked, this, [this] { prev_month(); });
    lbl_header = new QLabel(QString(), this);
    lbl_header->setFont(ui_font(12, true));
    lbl_header->setAlignment(Qt::AlignCenter);
    auto* next = new QPushButton(" > ", this);
    next->setFixedWidth(char_w * 5 + 16);
    connect(next, &QPushButton::clicked, this, [this] { next_month(); });
    nav->addWidget(prev);
    nav->addWidget(lbl_header, 1);
    nav->addWidget(next);
    outer->addLayout(nav);

    grid_frame = new QFrame(this);
    grid_frame->setObjectName("grid");
    grid_ = new QGridLayout(grid_frame);
    grid_->setContentsMargins(10, 10, 10, 10);
    grid_->setSpacing(0);
    // One loop serves both directions because the grid is 7 by 7: a weekday row and up to six
    // weeks. A 31-day month starting on Sunday ends in cell 6 + 30 = 36, which is row 1 + 36 / 7 =
    // 6.
    for (int i = 0; i < 7; ++i) {
        grid_->setColumnStretch(i, 1);
        grid_->setRowStretch(i, 1);
    }
    outer->addWidget(grid_frame, 1);
}

void CalendarDialog::update_calendar() {
    // takeAt hands over the layout item but not its widget, so both are deleted. The arrow buttons
    // sit outside this grid, so the button whose click led here survives.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    lbl_header->setText(QString("%1 %2").arg(kMonthNames[month - 1]).arg(year));

    for (int col = 0; col < 7; ++col) {
        auto* day_name = new QLabel(kWeekdays[col], grid_frame);
        day_name->setFont(ui_font(10, true));
        day_name->setAlignment(Qt::AlignCenter);
        day_name->setContentsMargins(0, 0, 0, 10);
        grid_->addWidget(day_name, 0, col);
    }

    const QDate first(year, month, 1);
    const int lead = first.dayOfWeek() - 1;  // Monday is 1
    for (int day = 1; day <= first.daysInMonth(); ++day) {
        // Counts cells from the Monday of the first week. In a month starting on Friday lead is 4,
        // so day 4 has cell 7 and lands in row 2, column 0.
        const int cell = lead + day - 1;
        auto* b = new QPushButton(QString::number(day), grid_frame);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setStyleSheet("QPushButton { padding: 0px; margin: 2px; }");
        connect(b, &QPushButton::clicked, this, [this, day] { select_day(day); });
        grid_->addWidget(b, 1 + cell / 7, cell % 7);
    }
}

void CalendarDialog::prev_month() {
    // Stepping back from January gives 0, which becomes December of the year before. month must be
    // back in 1..12 before the redraw, which indexes kMonthNames with month - 1.
    if (--month < 1) {
        month = 12;
        --year;
    }
    update_calendar();
}

void CalendarDialog::next_month() {
    if (++month > 12) {
        month = 1;
        ++year;
    }
    update_calendar();
}

void CalendarDialog::select_day(int day) {
    const QString text =
        QString("%1-%2-%3").arg(year, 4, 10, QChar('0')).arg(month, 2, 10, QChar('0')).arg(day, 2, 10, QChar('0'));
    // An empty callback is allowed and skipped. The callback runs while the dialog is still open.
    if (callback) callback(text);
    close();
}

}  // namespace qm::ui
