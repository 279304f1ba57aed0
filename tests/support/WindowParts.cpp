/*
 * Collects the window's controls by object name and type, aborting with the missing name on
 * stderr, so callers get no null pointers.
 */
#include "WindowParts.h"

#include <cstdio>
#include <cstdlib>

namespace {

template <class Control>
Control* part(const QWidget& window, const char* name) {
    auto* found = window.findChild<Control*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "the window has no control named %s\n", name);
        std::abort();
    }
    return found;
}

}  // namespace

WindowParts ui(const QWidget& window) {
    return {part<QPlainTextEdit>(window, "mmo_Log"), part<QPushButton>(window, "btnFechar"),
            part<RadioGroup>(window, "rg_Banco"),    part<QGroupBox>(window, "gbx_Caminho"),
            part<QLineEdit>(window, "edt_Caminho"),  part<QStatusBar>(window, "sbr_Msg"),
            part<QPushButton>(window, "btnIniciar"), part<QLabel>(window, "sbr_Msg_Panel")};
}

// Goes through the other item so that both calls change the index: 0 goes to 1 and back, 1 to 0
// and back.
void WindowParts::reselect() const {
    const int chosen = rg_Banco->itemIndex();
    rg_Banco->setItemIndex(chosen == 0 ? 1 : 0);
    rg_Banco->setItemIndex(chosen);
}
