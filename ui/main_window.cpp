#include "ui/main_window.h"

namespace qm {

App::App() { setWindowTitle("Quillmere"); }

}  // namespace qm
