/*
 * Every entry point adds to one buffer and drains it through whole(), which keeps the bytes after
 * the last line feed.
 */
#include "ServiceLines.h"

#include <QString>

QStringList ServiceLines::fromPiece(const QByteArray& output) {
    pending_.append(output);
    return whole();
}

QStringList ServiceLines::fromLine(const QByteArray& output) {
    pending_.append(output);
    // An empty answer adds no line feed, so it can't end a line still pending.
    if (!output.isEmpty() && !output.endsWith('\n'))
        pending_.append('\n');
    return whole();
}

QStringList ServiceLines::rest() {
    if (!pending_.isEmpty())
        pending_.append('\n');
    return whole();
}

QStringList ServiceLines::whole() {
    QStringList lines;
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        // Decoded only once whole, so a UTF-8 character cut between two pieces survives.
        const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
        pending_.remove(0, end + 1);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}
