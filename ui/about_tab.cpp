/*
 * Builds the About page as an information column beside a donation panel, and holds the actions
 * behind its controls. The address and website texts are compiled in from an include file; the
 * caller passes one address to build_about_tab, which shows it as text and, when the encoder is
 * available, as a QR code made once during the build. A press on the link goes straight to
 * open_with_desktop, while the licence button only runs the caller's callback. Labels with a
 * translation key get no text here: they are handed to register_key.
 */
#include "ui/about_tab.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <random>

#include "platform/desktop.h"
#include "quillmere_version.h"
#include "ui/tr_key.h"
#include "ui/widget_helpers.h"

#ifdef QM_HAVE_QRENCODE
#include <qrencode.h>
#endif

namespace qm::ui {

namespace {

// The include file is read twice with different macro meanings. In this pass the website entry
// expands to nothing and each address becomes an array element with its comma.
#define QM_RELEASE_WEBSITE(url)
#define QM_DONATION_ADDRESS(address) address,
const char* const kAddresses[] = {
#include "ui/donation_addresses.inc"
};
#undef QM_RELEASE_WEBSITE
#undef QM_DONATION_ADDRESS

// In this pass the addresses vanish and the website entry leaves its string as the initialiser.
// The semicolon follows on a line of its own because an include directive takes up a whole line.
// Both macros are undefined after each pass so that the next definition does not clash.
#define QM_RELEASE_WEBSITE(url) url
#define QM_DONATION_ADDRESS(address)
const char kWebsite[] =
#include "ui/donation_addresses.inc"
    ;
#undef QM_RELEASE_WEBSITE
#undef QM_DONATION_ADDRESS

// A label that opens an address when pressed with the left mouse button.
class LinkLabel : public QLabel {
public:
    LinkLabel(QString url, QWidget* parent) : QLabel(parent), url_(std::move(url)) {
        setObjectName("link");
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // The result is dropped, so a failed launch shows nothing to the user from here.
        if (e->button() == Qt::LeftButton) open_with_desktop(url_, true);
        QLabel::mousePressEvent(e);
    }

private:
    QString url_;
};

// Coloured by the theme's style sheet: a sunken line takes the palette's bevel colours, which
// the dark palette sets to the window colour.
QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName("about_separator");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

}  // namespace

const std::vector<QString>& donation_addresses() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<QString> list = [] {
        std::vector<QString> v;
        for (const char* a : kAddresses) v.emplace_back(QString::fromLatin1(a));
        return v;
    }();
    return list;
}

QString pick_donation_address() {
    const auto& list = donation_addresses();
    std::random_device seed;
    std::mt19937 gen(seed());
    // Both bounds are included, hence size() - 1. The list must hold at least one address, since 0
    // - 1 would wrap to a huge index.
    std::uniform_int_distribution<std::size_t> pick(0, list.size() - 1);
    return list[pick(gen)];
}

// Tests the encoder by really encoding a short text with the same settings make_qr_image uses,
// then frees the result. Without the library in the build the answer is false.
bool qr_library_available() {
#ifdef QM_HAVE_QRENCODE
    QRcode* probe = QRcode_encodeString("probe", 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!probe) return false;
    QRcode_free(probe);
    return true;
#else
    return false;
#endif
}

std::optional<QImage> make_qr_image(const QString& text) {
#ifdef QM_HAVE_QRENCODE
    // Held in a named variable because constData() points into it and must stay valid during the
    // encoding.
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the size, and the last argument keeps the case of letters,
    // so the code holds the exact bytes of the text.
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return std::nullopt;
    const int modules = code->width;
    // The quiet zone counts on both sides. A code 29 modules wide gives (29 + 2 * 2) * 6 = 198
    // pixels.
    const int side = (modules + 2 * kQrQuietModules) * kQrModulePixels;
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The modules lie row by row, one byte each; only the lowest bit says whether a module
            // is black, and the other bits carry the encoder's own notes.
            if (code->data[y * modules + x] & 1)
                p.fillRect((x + kQrQuietModules) * kQrModulePixels, (y + kQrQuietModules) * kQrModulePixels,
                           kQrModulePixels, kQrModulePixels, Qt::black);
        }
    }
    // Painting has to end before the image is handed out, because the painter would otherwise
    // still be active on it at the return.
    p.end();
    QRcode_free(code);
    return img;
#else
    (void)text;
    return std::nullopt;
#endif
}

QrCanvas::QrCanvas(QWidget* parent) : QFrame(parent) {
    setFixedSize(200, 200);
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setLineWidth(1);
}

// Image and text exclude each other: each setter clears the other's value, so paintEvent never has
// to choose between a new text and an old picture. The repaint is only requested here and happens
// later in the event loop.
void QrCanvas::set_image(const QImage& image) {
    image_ = image;
    text_.clear();
    update();
}

void QrCanvas::set_text(const QString& text) {
    image_ = QImage();
    text_ = text;
    update();
}

// Replaces QFrame's own painting without calling it, so the background and outline are drawn here
// too. With neither image nor text, an empty white box remains.
void QrCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!image_.isNull()) {
        // A 198-pixel image starts at 102 - 99 = 3 in both directions.
        p.drawImage(102 - image_.width() / 2, 102 - image_.height() / 2, image_);
    } else if (!text_.isEmpty()) {
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, 200, 200), Qt::AlignCenter, text_);
    }
    p.setPen(QColor("#a0a0a0"));
    // An outline one pixel wide reaches one pixel past the rectangle's width and height, so the
    // rectangle is made smaller to keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool open_with_desktop(const QString& target, bool is_url) {
    platform::OpenResult r = platform::open_with_associated_program(target.toStdString());
    // Once the platform has handled the request its result is final, even a failure; Qt is tried
    // only when the platform did not take it on.
    if (r.handled) return r.ok;
    // A file path needs fromLocalFile to become a file URL; parsed as a web address, a path such
    // as "C:\a" would have its drive letter read as a scheme.
    return QDesktopServices::openUrl(is_url ? QUrl(target) : QUrl::fromLocalFile(target));
}

QString version_text() { return tr_key("about_version").replace("{0}", QLatin1String(kVersion)); }

QString release_website() { return QString::fromUtf8(kWebsite); }

QString license_path(const QString& program_dir) {
    const QDir dir(program_dir);
    // The order decides: a licence beside the program wins over the installed one. A folder of
    // that name does not count, and cleanPath removes the ".." from the path returned.
    for (const QString& candidate : {dir.filePath("LICENSE.txt"), dir.filePath("../share/doc/quillmere/LICENSE.txt")}) {
        if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
    }
    return {};
}

// Each call ends in one of three ways: a notice when no licence exists, silence when the opener
// succeeds, or an error message that names the file.
void open_license(const QString& program_dir,
                  const std::function<bool(const std::string& native_path, QString* error)>& open_file,
                  const std::function<void(const QString& title, const QString& text, bool error)>& message) {
    const QString path = license_path(program_dir);
    if (path.isEmpty()) {
        message(QStringLiteral("Info"), QStringLiteral("LICENSE.txt missing."), false);
        return;
    }
    // Without a launcher the toolkit only writes to stderr, which nobody at a window reads.
    QString error;
    // The opener gets the path in the encoding the system uses for file names, while the message
    // below shows the Unicode path with native separators.
    if (open_file(QFile::encodeName(path).toStdString(), &error)) return;
    // Covers an opener that fails without giving a reason, so the message does not begin with an
    // empty line.
    if (error.isEmpty()) error = QStringLiteral("No program could be started to open this file.");
    message(QStringLiteral("Error"), error + QStringLiteral("\n") + QDir::toNativeSeparators(path), true);
}

namespace {

// The author, the web address when the release has one, and the version.
void add_credits(QWidget* page, QVBoxLayout* info, const RegisterKey& register_key) {
    auto* author = new QLabel(page);
    author->setFont(ui_font(11, true));
    register_key("about_author", author);
    info->addWidget(author);
    info->addSpacing(5);
    if (!release_website().isEmpty()) {
        auto* web_row = new QHBoxLayout();
        auto* web = new QLabel(page);
        register_key("about_web", web);
        auto* link = new LinkLabel(release_website(), page);
        link->setText(release_website());
        web_row->addWidget(web);
        web_row->addWidget(link);
        web_row->addStretch(1);
        info->addLayout(web_row);
    }
    // This label is not passed to register_key, because its text has the version number filled in.
    // After a change of language its text must be set again from version_text(); the object name
    // lets it be found.
    auto* version = new QLabel(version_text(), page);
    version->setObjectName("about_version");
    version->setObjectName("about_version");
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info->addWidget(version);
}

void add_license(QWidget* page, QVBoxLayout* info, const RegisterKey& register_key,
                 const std::function<void()>& on_license) {
    auto* license = new QLabel(page);
    register_key("about_license", license);
    info->addWidget(license);
    info->addSpacing(5);
    auto* license_btn = new QPushButton(page);
    // The callback is copied into the connection, since the reference is gone once the page is
    // built. With `page` as context, the connection ends when the page is destroyed.
    QObject::connect(license_btn, &QPushButton::clicked, page, [on_license] { on_license(); });
    register_key("btn_open_license", license_btn);
    info->addWidget(license_btn, 0, Qt::AlignLeft);
}

// Creates the read-only box and returns it without its text, which the holder of the pointer has
// to set.
QTextEdit* add_manifesto(QWidget* page, QVBoxLayout* info, const RegisterKey& register_key) {
    auto* manifesto_title = new QLabel(page);
    manifesto_title->setFont(ui_font(10, true));
    register_key("about_manifesto_title", manifesto_title);
    info->addWidget(manifesto_title);
    info->addSpacing(5);
    auto* manifesto = new QTextEdit(page);
    manifesto->setObjectName("txt_manifesto");
    manifesto->setFont(ui_font(9, false));
    manifesto->setReadOnly(true);
    manifesto->setFrameShape(QFrame::NoFrame);
    manifesto->setWordWrapMode(QTextOption::WordWrap);
    manifesto->setAcceptRichText(false);
    // Measured after the font is set, so the minimum of 40 digits by 10 lines fits the font really
    // shown.
    const QFontMetrics fm(manifesto->font());
    manifesto->setMinimumWidth(fm.horizontalAdvance('0') * 40);
    manifesto->setMinimumHeight(fm.lineSpacing() * 10);
    // The only item in this column with a stretch factor, so it takes the spare height when the
    // window grows.
    info->addWidget(manifesto, 1);
    return manifesto;
}

// Info column: takes all spare width.
QVBoxLayout* info_column(QWidget* page, AboutTab& tab, const RegisterKey& register_key,
                         const std::function<void()>& on_license) {
    auto* info = new QVBoxLayout();
    info->setContentsMargins(5, 0, 5, 0);
    // Automatic spacing is off; the gaps between items come from the explicit addSpacing calls
    // alone.
    info->setSpacing(0);
    add_credits(page, info, register_key);
    info->addSpacing(10);
    info->addWidget(separator(page));
    info->addSpacing(10);
    add_license(page, info, register_key, on_license);
    info->addSpacing(5);
    info->addSpacing(10);
    info->addWidget(separator(page));
    info->addSpacing(10);
    tab.txt_manifesto = add_manifesto(page, info, register_key);
    info->addSpacing(5);
    return info;
}

// Donation panel: natural width, centred contents.
QVBoxLayout* donation_panel(QWidget* page, AboutTab& tab, const QString& current_btc, bool qr_available,
                            const RegisterKey& register_key) {
    auto* donate = new QVBoxLayout();
    donate->setContentsMargins(10, 0, 10, 0);
    donate->setSpacing(0);
    auto* donate_lbl = new QLabel(page);
    QFont bold = donate_lbl->font();
    bold.setBold(true);
    donate_lbl->setFont(bold);
    donate_lbl->setAlignment(Qt::AlignCenter);
    register_key("about_donate", donate_lbl);
    donate->addWidget(donate_lbl, 0, Qt::AlignHCenter);
    donate->addSpacing(10);
    tab.e_btc = new QLineEdit(current_btc, page);
    tab.e_btc->setReadOnly(true);
    tab.e_btc->setAlignment(Qt::AlignCenter);
    // 35 characters, or wider when the address needs it, so that all of it shows.
    tab.e_btc->setMinimumWidth(
        std::max(char_width(tab.e_btc, 35), tab.e_btc->fontMetrics().horizontalAdvance(current_btc)) + 16);
    donate->addSpacing(5);
    donate->addWidget(tab.e_btc, 0, Qt::AlignHCenter);
    donate->addSpacing(5);
    tab.qr_canvas = new QrCanvas(page);
    donate->addSpacing(5);
    donate->addWidget(tab.qr_canvas, 0, Qt::AlignHCenter);
    donate->addSpacing(5);
    // Three outcomes: the code is drawn, the canvas reads "QR Error" when encoding fails, or,
    // without the library, it reads "No QR Lib" with a red note under it. The address field above
    // is filled in each case.
    if (qr_available) {
        tab.tk_qr = make_qr_image(current_btc);
        if (tab.tk_qr) tab.qr_canvas->set_image(*tab.tk_qr);
        else tab.qr_canvas->set_text("QR Error");
    } else {
        auto* missing = new QLabel(page);
        missing->setObjectName("qr_missing");
        missing->setStyleSheet("color: red;");
        missing->setWordWrap(true);
        missing->setAlignment(Qt::AlignCenter);
        register_key("about_qr_err", missing);
        donate->addWidget(missing);
        tab.qr_canvas->set_text("No QR Lib");
    }
    donate->addStretch(1);
    return donate;
}

}  // namespace

AboutTab build_about_tab(QWidget* page, const QString& current_btc, bool qr_available, const RegisterKey& register_key,
                         const std::function<void()>& on_license) {
    AboutTab tab;
    // Creating the layout with `page` as parent installs it there, so the page must not have a
    // layout yet. The controls are children of the page, and the pointers in the returned struct
    // are valid only while they live.
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);
    // Stretch 1 against 0 gives extra width to the information column, while the donation panel
    // keeps its natural width.
    row->addLayout(info_column(page, tab, register_key, on_license), 1);
    row->addLayout(donation_panel(page, tab, current_btc, qr_available, register_key), 0);
    return tab;
}

}  // namespace qm::ui
