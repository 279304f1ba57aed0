#pragma once

#include <QStringList>

// Compares a log (or a part of one) with what it should hold. QtTest reports only the sizes
// of two lists that differ in length: this reports both whole, line by line, and where they
// part, so that one failure in CI is enough to see why.
//
//     PREPARA_COMPARE_LOG(view.logLines.mid(steps), expected);
//
// The run's closing line after a rewrite names how long the run took: both sides are compared
// with that duration left out (see readyLine()).
bool logsMatch(const QStringList& actual, const QStringList& expected, const char* actualText,
               const char* expectedText, const char* file, int line);

// The line that closes a rewritten file's part of the log, the duration left out: `ready` when
// no warning follows.
QString readyLine(bool ready = true);
// The log with the duration of its closing line left out, as readyLine() has it.
QStringList withoutDuration(const QStringList& log);

// The rewrite's failure entry, from its first line to the one that says the file was kept;
// empty when the log has none.
QStringList failureEntryOf(const QStringList& log);

#define PREPARA_COMPARE_LOG(actual, expected)                                         \
    do {                                                                              \
        if (!logsMatch((actual), (expected), #actual, #expected, __FILE__, __LINE__)) \
            return;                                                                   \
    } while (false)
