#pragma once

class QWidget;

// Asks the window manager to frame `box`, a fixed-size message box (a question or an error box)
// about to be mapped (call it from its showEvent), with a close button only, as the classic
// Windows message box is.
//
// Qt already says so in the Motif hints (no minimise, no maximise) and in the size hints (the
// minimum is the maximum), which most window managers follow. Openbox lets neither remove a
// button: a dialog keeps its minimise button, and its maximise button stays drawn, disabled,
// beside it. Of the window types Openbox knows, only a toolbar or a menu has neither; so under
// Openbox the box names itself a toolbar first and a dialog second. Anywhere else, and on
// other platforms, this does nothing.
void askForCloseButtonOnly(QWidget* box);
