#pragma once

#include "Error.h"

#include <QString>
#include <exception>

// The default error handling: every error that leaves an event handler ends here, shown in
// a box and otherwise dropped; the program goes on.

// The box text: the message, with "." appended when it is not empty and its last
// character's code is above that of the full stop.
QString errorBoxText(const QString& message);

// The tool's box (ToolMessageBox), modal over the active window: the application title as
// caption, the critical icon, the text (broken at blanks only, see wrapAtBlanks) and one OK
// button.
void showErrorBox(const QString& message);

// Runs one event handler and hands whatever it throws to the error box. Qt must never see
// an exception leave a slot, so every handler of the window goes through here.
template <class Handler>
void handleEvent(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        showErrorBox(messageOf(error));
    } catch (...) {
        showErrorBox(QStringLiteral("Erro inesperado"));
    }
}

// The last resort for a failure before the window exists: "Application Error" box with the
// kind of the error and its message, also written to stderr (and only there on the offscreen
// platform, where nobody could answer the box).
void showStartupFailure(const Error& error);
void showStartupFailure(const std::exception& error);
// That box alone, application modal, without a parent: the caption "Application Error", the
// critical icon, the text (broken at blanks) and one OK button.
void showApplicationErrorBox(const QString& text);
