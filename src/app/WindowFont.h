#pragma once

#include <QFont>

// The window's font: "Tahoma" at 8 points, on the given font's other settings. Windows has
// Tahoma; elsewhere it is taken from Debian's fonts-wine when the system lists none (it
// lives where Wine looks, not fontconfig). Without it, the system's family at that size.
QFont tahoma8(QFont font);
