#pragma once

#include <functional>

class QWidget;

// Calls onDestroyed, from the event loop, when another program destroys the platform window
// of window (a top-level widget already shown). Under X11 any client may destroy any window,
// as some session managers and tools do, and Qt then carries on as if the window were still
// on the screen. On Windows only the thread that made a window can destroy it, so no other
// program can, and nothing is watched.
void watchForeignDestroy(QWidget* window, std::function<void()> onDestroyed);
