#include "X11Watch.h"

// Only an X server lets another program destroy a window (on Windows only the thread that
// made it can): nothing to watch.
void watchForeignDestroy(QWidget*, std::function<void()>) {}

void watchConnectionLoss(std::function<void()>) {}
