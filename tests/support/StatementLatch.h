#pragma once

#include <QString>
#include <functional>

// A statement that runs until the test lets it go, so "while a statement runs" is a moment the
// test controls instead of a guess of how long a loop takes. A BEFORE UPDATE trigger on the
// table waits until PREPARA_LATCH holds a row, looking through an autonomous transaction so it
// sees the test's commit at once; the wait is cancellable like any statement.
//
//     createFromScript(file, "CREATE TABLE LENTA (A INTEGER); ..." +
//     StatementLatch::schema("LENTA"));
//     ... start the run on a thread of its own ...
//     QVERIFY(StatementLatch::waitUntilRunning(file, "UPDATE LENTA"));
//     StatementLatch::release(file);
namespace StatementLatch {

// The DDL, in a script's syntax, that makes every UPDATE of `table` wait. With `errorsKept`,
// the wait takes that many errors of its look at the latch (a cancel the engine raises there)
// for itself and goes on waiting, as a trigger with a WHEN ANY handler does.
QString schema(const QString& table, int errorsKept = 0);

// How long a statement that must come is waited for: only a hung run takes that long.
inline constexpr int notHungMs = 300000;

// True once a statement starting with `statementStart` is under way on the database (its
// monitoring tables, read through a connection of its own); false as soon as `over` holds (the
// run that was to make it has ended: it never will), or after `limitMs`.
bool waitUntilRunning(const QString& path, const QString& statementStart,
                      const std::function<bool()>& over = {}, int limitMs = notHungMs);

// Lets every waiting statement go on, now and from now on.
void release(const QString& path);

}  // namespace StatementLatch
