#include "ChildProcess.h"

#include <QFile>

QString firstLines(const QString& file, int lines) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QStringList taken;
    while (!in.atEnd() && taken.size() < lines)
        taken.append(QString::fromLocal8Bit(in.readLine()).trimmed());
    return taken.join(QStringLiteral(" / "));
}
