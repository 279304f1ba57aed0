/*
 * Compares two logs after masking the closing line's duration, which differs from run to run.
 * logsMatch() passes both lists through withoutDuration() and, when they differ, fails the current
 * test with both printed in full by numbered(). readyLine() builds the closing line with the same
 * "…" that the masking puts in, so expected and recorded lines can be equal.
 */
#include "LogCompare.h"

#include "FileRewrite.h"
#include "RunTexts.h"

#include <QRegularExpression>
#include <QTest>
#include <algorithm>

namespace {

QString numbered(const QStringList& lines) {
    QString text;
    for (int i = 0; i < lines.size(); ++i)
        text += QStringLiteral("  %1| %2\n").arg(i + 1, 3).arg(lines[i]);
    return text.isEmpty() ? QStringLiteral("  (none)\n") : text;
}

}  // namespace

QString readyLine(bool ready) {
    return RunTexts::rewritten(ready, QStringLiteral("…"));
}

QStringList withoutDuration(const QStringList& log) {
    // Matches up to the first closing parenthesis, so "processo concluído em 3 s)" becomes
    // "processo concluído em …)" and the rest of the line stays compared.
    static const QRegularExpression duration(QStringLiteral("processo concluído em [^)]*\\)"));
    QStringList lines = log;
    for (QString& line : lines) line.replace(duration, QStringLiteral("processo concluído em …)"));
    return lines;
}

bool logsMatch(const QStringList& actualLog, const QStringList& expectedLog, const char* actualText,
               const char* expectedText, const char* file, int line) {
    const QStringList actual = withoutDuration(actualLog);
    const QStringList expected = withoutDuration(expectedLog);
    if (actual == expected)
        return true;
    qsizetype first = 0;
    const qsizetype common = std::min(actual.size(), expected.size());
    while (first < common && actual[first] == expected[first]) ++first;
    const QString message =
        QStringLiteral(
            "The logs differ from line %1 on.\n--- %2 (%3 lines):\n%4--- %5 (%6 lines):\n%7")
            .arg(first + 1)
            .arg(QString::fromUtf8(actualText))
            .arg(actual.size())
            .arg(numbered(actual))
            .arg(QString::fromUtf8(expectedText))
            .arg(expected.size())
            .arg(numbered(expected));
    QTest::qFail(message.toUtf8().constData(), file, line);
    return false;
}

QStringList failureEntryOf(const QStringList& log) {
    const qsizetype at = log.indexOf(RewriteTexts::failure);
    const qsizetype kept = log.indexOf(RewriteTexts::keptAsIs, at);
    return at < 0 || kept < 0 ? QStringList() : log.mid(at, kept - at + 1);
}
