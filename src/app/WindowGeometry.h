#pragma once

#include <QMargins>
#include <functional>

class QWidget;

// The outer geometry of top-level windows. A window manager puts its frame around a window
// only once the window is mapped, after Qt has shown it; until then Qt knows no frame, so
// whatever depends on the frame is done again when the frame becomes known.

// Calls apply with the frame of window (a top-level widget being shown) at once, and again
// each time the frame or the window's size changes, in the order the calls were registered.
void followFrame(QWidget* window, std::function<void(const QMargins& frame)> apply);

// Puts the frame of window (a top-level widget being shown) in the middle of its screen's
// available area at once, taking the frame to be expectedFrame while none is known, and
// again when the window manager's frame becomes known.
void centreOnScreen(QWidget* window, const QMargins& expectedFrame = QMargins());

// The frame known so far of the window that holds widget; none without a widget.
QMargins frameOf(const QWidget* widget);
