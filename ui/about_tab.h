// The About tab: credits, the website link, the licence button, the manifesto and the
// donation panel (one address of a fixed list and its QR code).
//
// build_about_tab fills a tab page the window owns; the window keeps the returned controls
// and relabels the keyed ones through `register_key`. UI thread only.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QTextEdit;
class QWidget;

namespace qm::ui {

// The project's web address from the release data (ui/donation_addresses.inc); empty until a
// release fills it in, and then nothing links to it.
QString release_website();

// The fixed donation addresses (Bech32 "bc1q...", 42 characters each).
const std::vector<QString>& donation_addresses();
// One of donation_addresses(), chosen uniformly at random.
QString pick_donation_address();

// True when the QR encoder is built in and answers; the About tab then draws the code.
bool qr_library_available();

inline constexpr int kQrModulePixels = 6;
inline constexpr int kQrQuietModules = 2;
// `text` as a QR code of the smallest version that holds it: black modules on white, each
// module 6 x 6 pixels, a quiet zone of 2 modules. nullopt when encoding fails.
std::optional<QImage> make_qr_image(const QString& text);

// The 200 x 200 white canvas that shows the QR image centred at (102, 102), or a short
// text centred at (100, 100) when there is no image.
class QrCanvas : public QFrame {
    Q_OBJECT
public:
    explicit QrCanvas(QWidget* parent = nullptr);
    void set_image(const QImage& image);
    void set_text(const QString& text);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QString text_;
};

struct AboutTab {
    QTextEdit* txt_manifesto = nullptr;
    QLineEdit* e_btc = nullptr;
    QrCanvas* qr_canvas = nullptr;
    std::optional<QImage> tk_qr;  // the QR image shown, when one was made
};

using RegisterKey = std::function<void(const std::string& key, QWidget* control)>;

// Builds the tab's controls into `page`. `qr_available` is QR_AVAILABLE; `on_license` runs
// when the licence button is pressed.
AboutTab build_about_tab(QWidget* page, const QString& current_btc, bool qr_available, const RegisterKey& register_key,
                         const std::function<void()>& on_license);

// "Version <n>" in the current language (the label named "about_version").
QString version_text();

// Opens a file, folder or web address with its associated program; false when that failed.
bool open_with_desktop(const QString& target, bool is_url);

// Where the installed licence is: LICENSE.txt beside the program (a portable folder, Windows),
// else <program folder>/../share/doc/quillmere/LICENSE.txt (the installed layout); empty when
// neither exists.
QString license_path(const QString& program_dir);
// The licence button: opens license_path(program_dir) through `open_file` (false with the
// reason in *error when no program could be started). When there is no licence, `message`
// gets the notice ("Info"); when it cannot be opened, the reason ("Error", error = true).
void open_license(const QString& program_dir,
                  const std::function<bool(const std::string& native_path, QString* error)>& open_file,
                  const std::function<void(const QString& title, const QString& text, bool error)>& message);

}  // namespace qm::ui
