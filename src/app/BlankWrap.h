#pragma once

#include <QString>
#include <QStringList>

class QFontMetrics;
class QMessageBox;

// The text in lines no wider than `width`, broken at blanks only, so that a path or any other
// run of characters without a blank stays whole on its line: Qt's own wrapping breaks after
// a "/" as well, leaving what follows looking like a relative path. A run wider than `width`
// gets a line of its own; one wider than `widest` is broken where it has to be. The text's own
// line breaks stay, and the blanks where a line was broken go.
QStringList linesAtBlanks(const QString& text, const QFontMetrics& metrics, int width, int widest);

// Makes the box show its plain text in lines broken at blanks only (linesAtBlanks), a little
// narrower than the widest text Qt would give the box on its screen, while text() still gives
// the text as it was set. A rich text is left to Qt.
void wrapAtBlanks(QMessageBox& box);
