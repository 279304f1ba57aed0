/*
 * Sets a font to 8 points and to Tahoma, keeping the family it came with when Tahoma can't be
 * found.
 */
#include "WindowFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

const QString tahoma = QStringLiteral("Tahoma");

bool tahomaAvailable() {
    if (QFontDatabase::families().contains(tahoma))
        return true;
    // Where fontconfig lists no Tahoma (Linux), Wine's copy of it, when installed.
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    // The list decides, not the loading above, whose results are ignored.
    return QFontDatabase::families().contains(tahoma);
}

}  // namespace

QFont tahoma8(QFont font) {
    // Searched on the first call only; the answer then holds for the whole process.
    static const bool available = tahomaAvailable();
    if (available)
        font.setFamily(tahoma);
    font.setPointSize(8);
    return font;
}
