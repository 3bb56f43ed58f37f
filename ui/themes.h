// The window's two colour palettes and the desktop's light/dark setting.
//
// Both palettes sit on Qt's Fusion style: base colours go through the application QPalette,
// everything a palette cannot say (button borders, tab padding, heading and divider colours,
// row height) through one application style sheet. Because both are application-wide, every
// control of a kind changes at once, including dialogs opened later. UI thread only.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace qm::ui {

// Colours the Fusion palette and the style sheet are built from.
struct ThemeColors {
    QColor window;  // window, labels, check boxes, frames
    QColor text;    // text on the window colour
    QColor field;   // entry and combo fields, list rows, preview pane
    QColor field_text;
    QColor button;
    QColor button_text;
    QColor button_border;
    QColor button_hover;
    QColor tab;
    QColor tab_text;
    QColor tab_selected;
    QColor tab_selected_text;
    QColor heading;
    QColor heading_text;
    QColor frame_border;
    QColor divider;
    QColor separator;  // About tab's horizontal lines
    QColor manifesto;  // About tab text area
    QColor manifesto_text;
};

const ThemeColors& theme_colors(bool dark);

// The desktop's app setting: the platform's own store where it has one (Windows registry),
// else the freedesktop appearance portal (color-scheme 1 means dark). Light whenever the
// setting cannot be read; never blocks for more than about a second.
bool is_system_dark();

QPalette theme_palette(bool dark);
QString theme_style_sheet(bool dark);

// Fusion plus the palette and style sheet of `dark` for the whole application.
void apply_application_theme(bool dark);

// Colour of the support and website links, the same in both palettes.
inline constexpr const char* kLinkColor = "#4b6eaf";

}  // namespace qm::ui
