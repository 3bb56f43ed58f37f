// Small helpers the window's layout code shares: sizes given in characters, fonts with
// fallbacks for desktops that lack the preferred family, and the read-only choice box.
#pragma once

#include <QFont>
#include <QStringList>

class QComboBox;
class QWidget;

namespace qm::ui {

// Width of `n` average digits in `w`'s font, in pixels.
int char_width(const QWidget* w, int n);

// Proportional and fixed-pitch fonts of the given point size.
QFont ui_font(int points, bool bold = false);
QFont mono_font(int points);

// A combo box offering `choices`, showing `current`. The user can only pick a choice, while
// the program may show any text with setEditText (a stored value that is not a choice).
QComboBox* make_choice_box(QWidget* parent, const QStringList& choices, const QString& current, int width_chars);

// An editable combo box for typed texts with a drop-down history; Enter adds nothing to it.
QComboBox* make_history_box(QWidget* parent);

}  // namespace qm::ui
