// CalendarDialog: a small modal month grid. Choosing a day hands "YYYY-MM-DD" to the
// callback and closes the dialog; closing it any other way hands nothing. Weeks begin on
// Monday; the header names the month in English. The dialog deletes itself when closed.
// UI thread only.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QFrame;
class QGridLayout;

namespace qm::ui {

class CalendarDialog : public QDialog {
    Q_OBJECT
public:
    using Callback = std::function<void(const QString&)>;

    // Builds the dialog on the current local month and shows it with a modal grab.
    CalendarDialog(QWidget* owner, Callback callback, bool dark = false);

    Callback callback;
    int year = 0;
    int month = 1;  // 1..12
    QLabel* lbl_header = nullptr;
    QFrame* grid_frame = nullptr;

    void create_widgets(bool dark);
    // Redraws the weekday row and the day buttons of year/month.
    void update_calendar();
    void prev_month();
    void next_month();
    void select_day(int day);

private:
    QGridLayout* grid_ = nullptr;
};

}  // namespace qm::ui
