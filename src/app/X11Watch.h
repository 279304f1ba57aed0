#pragma once

#include <functional>

class QWidget;

// Calls onDestroyed, from the event loop, when another program destroys the platform window
// of window (a top-level widget already shown). Under X11 any client may destroy any window,
// as some session managers and tools do, and Qt then carries on as if the window were still
// on the screen. On Windows only the thread that made a window can destroy it, so no other
// program can, and nothing is watched.
void watchForeignDestroy(QWidget* window, std::function<void()> onDestroyed);

// Calls beforeExit, on the window's thread, when the connection to the X server has broken
// and Qt is about to end the program with exit(1) (it warns first, and that warning is where
// this hears of it): the last moment code of the program's own can still run while the
// Firebird client is there, since the client's exit handlers shut it down before the
// program's own. Nothing is watched without an X server.
void watchConnectionLoss(std::function<void()> beforeExit);
