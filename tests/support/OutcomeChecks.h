#pragma once

// Checks shared by the runs of both scripts over whole sample databases: what the log must
// read, what each table must hold afterwards, and what the server was actually sent.
//
//     const Snapshot before = untouchedColumns(file, outcome);
//     const RunResult result = runThroughEngine(file, script);
//     QCOMPARE(result.log, expectedLog(outcome.titles));
//     verifyOutcome(file, outcome, before);

#include "ExpectedOutcome.h"
#include "PreparationStep.h"
#include "Select.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

// The rows of the columns no step sets, table by table, in key order; only tables with rows
// are taken, so no check over them can pass on nothing.
using Snapshot = QMap<QString, std::vector<Row>>;
Snapshot untouchedColumns(const QString& file, const ExpectedOutcome& outcome);

// Emptied tables are empty; every set column equals its expression on every row; the spot
// rows hold their literals; the untouched columns of every other table are as they were,
// row for row. Tables absent from `before` are left out.
void verifyOutcome(const QString& file, const ExpectedOutcome& outcome, const Snapshot& before);

// The names the establishments may carry after a ZOLMAR run on the system clock within
// [from, to], and the one name they all carry in the file (empty when not one).
QStringList establishmentNamesBetween(const QDateTime& from, const QDateTime& to);
QString singleEstablishmentName(const QString& file);

// Separator and title of each titled step, in order, then the rewrite stage's pair.
// With `onlyOwnWritesCounted` (an engine that counts the run's writes only), the lines that say
// what could not be checked.
QStringList expectedLog(const QStringList& titles, bool onlyOwnWritesCounted = false);
QStringList titledPair(const QString& title);

void runStatements(const QString& file, const QStringList& statements);  // each committed

struct RunResult {
    QStringList log;
    QString statusLine;               // when the run is over
    QStringList statusAtEachRefresh;  // the status line at each AtualizaTela, in order
    QStringList handedStatements;     // what the step runner received, in order
};
// PreparationRun with a recording view that answers yes.
RunResult runThroughEngine(const QString& file, const Script& script);

// Gives every user table a trigger that records the text of the statement the server is
// running, as the server holds it (MON$STATEMENTS), once per statement.
void watchStatements(const QString& file);
// The table those triggers write.
extern const QString seenTable;
QStringList statementsSeen(const QString& file);
