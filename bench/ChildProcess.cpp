/*
 * Offers a plain run and a two-stage pipe as thin fronts for runCommands(), and condenses a
 * child's output file into one line for messages.
 */
#include "ChildProcess.h"

#include <QFile>

ChildResult runChild(const QString& program, const QStringList& arguments,
                     const QString& stdoutFile, const QString& stderrFile,
                     const QStringList& extraEnvironment) {
    return runCommands({{program, arguments}}, stdoutFile, stderrFile, extraEnvironment);
}

ChildResult runPipe(const Command& first, const Command& second, const QString& stdoutFile,
                    const QString& stderrFile, const QStringList& extraEnvironment) {
    return runCommands({first, second}, stdoutFile, stderrFile, extraEnvironment);
}

// An unreadable file gives an empty string, so callers can print the result unchecked. Lines "a"
// and "b" come back as "a / b".
QString firstLines(const QString& file, int lines) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QStringList taken;
    while (!in.atEnd() && taken.size() < lines)
        taken.append(QString::fromLocal8Bit(in.readLine()).trimmed());
    return taken.join(QStringLiteral(" / "));
}
