#include "ui/themes.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStyle>
#include <QStyleFactory>

#include "platform/desktop.h"

namespace qm::ui {

namespace {

const ThemeColors kDark{
    .window = QColor("#2b2b2b"),
    .text = QColor("#ffffff"),
    .field = QColor("#3c3f41"),
    .field_text = QColor("#ffffff"),
    .button = QColor("#3c3f41"),
    .button_text = QColor("white"),
    .button_border = QColor("#888888"),
    .button_hover = QColor("#4b6eaf"),
    .tab = QColor("#3c3f41"),
    .tab_text = QColor("#aaaaaa"),
    .tab_selected = QColor("#4b6eaf"),
    .tab_selected_text = QColor("white"),
    .heading = QColor("#444444"),
    .heading_text = QColor("white"),
    .frame_border = QColor("#555555"),
    .divider = QColor("#444444"),
    .separator = QColor("#6a6a6a"),
    .manifesto = QColor("#3c3f41"),
    .manifesto_text = QColor("#ffffff"),
};

const ThemeColors kLight{
    .window = QColor("#f0f0f0"),
    .text = QColor("black"),
    .field = QColor("white"),
    .field_text = QColor("black"),
    .button = QColor("#e1e1e1"),
    .button_text = QColor("black"),
    .button_border = QColor("#adadad"),
    .button_hover = QColor("#e5f1fb"),
    .tab = QColor("#e1e1e1"),
    .tab_text = QColor("black"),
    .tab_selected = QColor("#f9f9f9"),
    .tab_selected_text = QColor("black"),
    .heading = QColor("#d9d9d9"),
    .heading_text = QColor("black"),
    .frame_border = QColor("#d9d9d9"),
    .divider = QColor("#d9d9d9"),
    .separator = QColor("#a0a0a0"),
    .manifesto = QColor("#f0f0f0"),
    .manifesto_text = QColor("black"),
};

// Unwraps the portal's answer, which arrives as a variant inside a variant (Read) or as a
// plain variant (ReadOne), down to the value itself.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

bool portal_prefers_dark() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "Read");
    call << QString("org.freedesktop.appearance") << QString("color-scheme");
    // A desktop without the portal makes the bus try to start it; do not wait for that long.
    QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    QVariant value = unwrap(reply.arguments().first());
    bool ok = false;
    uint scheme = value.toUInt(&ok);
    return ok && scheme == 1;
}

QString css(const QColor& c) { return c.name(QColor::HexRgb); }

}  // namespace

const ThemeColors& theme_colors(bool dark) { return dark ? kDark : kLight; }

bool is_system_dark() {
    if (auto stored = platform::system_prefers_dark()) return *stored;
    return portal_prefers_dark();
}

QPalette theme_palette(bool dark) {
    QStyle* fusion = QStyleFactory::create("Fusion");
    QPalette p = fusion ? fusion->standardPalette() : QPalette();
    delete fusion;
    const ThemeColors& c = theme_colors(dark);
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.field);
    p.setColor(QPalette::AlternateBase, c.field);
    p.setColor(QPalette::Text, c.field_text);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.button_text);
    p.setColor(QPalette::ToolTipBase, c.field);
    p.setColor(QPalette::ToolTipText, c.field_text);
    p.setColor(QPalette::PlaceholderText, dark ? QColor("#8a8a8a") : QColor("#7a7a7a"));
    if (dark) {
        p.setColor(QPalette::Highlight, QColor("#4b6eaf"));
        p.setColor(QPalette::HighlightedText, QColor("white"));
        p.setColor(QPalette::Light, c.window);
        p.setColor(QPalette::Midlight, c.window);
        p.setColor(QPalette::Mid, QColor("#555555"));
        p.setColor(QPalette::Dark, c.window);
        p.setColor(QPalette::Shadow, QColor("#1e1e1e"));
        p.setColor(QPalette::Link, QColor(kLinkColor));
        const QColor muted("#7c7c7c");
        p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
        p.setColor(QPalette::Disabled, QPalette::Text, muted);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
        p.setColor(QPalette::Disabled, QPalette::Base, QColor("#333333"));
        p.setColor(QPalette::Disabled, QPalette::Button, QColor("#333333"));
        p.setColor(QPalette::Disabled, QPalette::Window, c.window);
    } else {
        p.setColor(QPalette::Light, QColor("#ffffff"));
        p.setColor(QPalette::Midlight, QColor("#d9d9d9"));
        p.setColor(QPalette::Dark, QColor("#d9d9d9"));
        p.setColor(QPalette::Disabled, QPalette::Base, QColor("#f4f4f4"));
        p.setColor(QPalette::Disabled, QPalette::Button, QColor("#ececec"));
        p.setColor(QPalette::Disabled, QPalette::Window, c.window);
    }
    return p;
}

QString theme_style_sheet(bool dark) {
    const ThemeColors& c = theme_colors(dark);
    QString s;
    // Buttons: flat fill with a one-pixel border; pressed looks sunk, disabled fades.
    s += QString(
             "QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 2px;"
             " padding: 4px 12px; }\n")
             .arg(css(c.button), css(c.button_text), css(c.button_border));
    s += QString("QPushButton:hover { background-color: %1; }\n").arg(css(c.button_hover));
    s += QString("QPushButton:pressed { background-color: %1; }\n")
             .arg(css(dark ? QColor("#365289") : QColor("#cce4f7")));
    s += QString("QPushButton:disabled { color: %1; background-color: %2; border-color: %3; }\n")
             .arg(dark ? "#7c7c7c" : "#a0a0a0", dark ? "#333333" : "#ececec", dark ? "#555555" : "#cfcfcf");
    // Notebook and tabs.
    s += QString("QTabWidget::pane { border: 1px solid %1; background-color: %2; top: -1px; }\n")
             .arg(css(dark ? QColor("#555555") : QColor("#d9d9d9")), css(c.window));
    if (dark) s += "QTabWidget::tab-bar { left: 2px; }\n";
    s += QString(
             "QTabBar::tab { background-color: %1; color: %2; border: 1px solid %3; border-bottom: none;"
             " padding: %4; margin-right: 1px; }\n")
             .arg(css(c.tab), css(c.tab_text), css(dark ? QColor("#555555") : QColor("#d9d9d9")),
                  dark ? "2px 10px" : "3px 8px");
    s += QString("QTabBar::tab:selected { background-color: %1; color: %2; }\n")
             .arg(css(c.tab_selected), css(c.tab_selected_text));
    s += QString("QTabBar::tab:!selected:hover { background-color: %1; }\n")
             .arg(css(dark ? QColor("#4a4d50") : QColor("#e5f1fb")));
    // Results list: headings and a fixed row height.
    s += QString("QHeaderView::section { background-color: %1; color: %2; padding: 3px 6px; %3 }\n")
             .arg(css(c.heading), css(c.heading_text),
                  dark ? "border: none; border-right: 1px solid #555555;"
                       : "border: 1px solid #adadad; border-top-color: #ffffff; border-left-color: #ffffff;");
    s += "QTreeView::item, QTableView::item { height: 25px; }\n";
    // Labelled frames.
    s += QString("QGroupBox { border: 1px solid %1; border-radius: 3px; margin-top: 0.8em; padding-top: 4px; }\n")
             .arg(css(c.frame_border));
    s += QString(
             "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px;"
             " padding: 0 3px; color: %1; background-color: %2; }\n")
             .arg(css(c.text), css(c.window));
    // The controls that take their colours one by one.
    s += QString("QPlainTextEdit#txt_ctx { background-color: %1; color: %2; }\n").arg(css(c.field), css(c.field_text));
    s += QString("QSplitter#pan_main::handle { background-color: %1; }\n").arg(css(c.divider));
    s += QString("QTextEdit#txt_manifesto { background-color: %1; color: %2; border: none; }\n")
             .arg(css(c.manifesto), css(c.manifesto_text));
    s += QString(
             "QFrame#about_separator { border: none; background-color: %1; min-height: 1px;"
             " max-height: 1px; }\n")
             .arg(css(c.separator));
    s += QString("QPlainTextEdit#txt_log { background-color: %1; color: %2; }\n").arg(css(c.field), css(c.field_text));
    // A field the input checks found fault with.
    s += "*[problem=\"true\"] { border: 2px solid #d9534f; }\n";
    // Links keep their colour in both palettes.
    s += QString("QLabel#link { color: %1; }\n").arg(kLinkColor);
    return s;
}

void apply_application_theme(bool dark) {
    if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(theme_palette(dark));
    qApp->setStyleSheet(theme_style_sheet(dark));
}

}  // namespace qm::ui
