/*
 * Runs a preparation script over a database file and checks what it left there. A test takes
 * untouchedColumns() before the run, calls runThroughEngine(), then gives that snapshot to
 * verifyOutcome(), which takes a second one the same way and compares the two. The table list
 * comes from the database's own catalog, so both schemas go through the same code.
 * watchStatements() has to come before the run whose statements statementsSeen() reads; the table
 * it adds is left out of the list, so snapshots don't see it.
 */
#include "OutcomeChecks.h"

#include "Database.h"
#include "FileRewrite.h"
#include "LogCompare.h"
#include "PreparationRun.h"
#include "Query.h"
#include "RecordingView.h"
#include "RunClock.h"
#include "RunTexts.h"
#include "ScriptCheck.h"
#include "TestDatabase.h"
#include "TestRuns.h"
#include "Transaction.h"

#include <QSet>
#include <QTest>

// The header's extern declaration gives this const external linkage, so tests can name the table
// too.
const QString seenTable = QStringLiteral("E2E_STATEMENTS_SEEN");

namespace {

// One connection with its transaction for the length of a scope. The transaction is declared after
// the database it refers to, so it is destroyed first; one still active is committed before that.
struct Open {
    explicit Open(const QString& file) : database(testLibrary()) {
        connectTo(database, file);
        database.open();
    }
    ~Open() {
        if (transaction.active())
            transaction.commit();
    }
    Database database;
    Transaction transaction{database};
};

QStringList column0(Transaction& transaction, const QString& sql) {
    QStringList values;
    for (const Row& row : selectRows(transaction, sql)) values.append(row.at(0).toString());
    return values;
}

// User tables only: the system flag may be NULL, hence the COALESCE, and views are the relations
// with a view BLR. Names are trimmed because the catalog pads them with blanks, which would defeat
// the exact comparisons with the outcome's table names.
QStringList tablesToCompare(Transaction& transaction) {
    return column0(transaction,
                   QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                  "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL "
                                  "AND RDB$RELATION_NAME <> '%1' ORDER BY 1")
                       .arg(seenTable));
}

// Declared order matters: it puts the key first, which the snapshot's ORDER BY 1 relies on.
QStringList columnsOf(Transaction& transaction, const QString& table) {
    return column0(transaction, QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM "
                                               "RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '%1' "
                                               "ORDER BY RDB$FIELD_POSITION")
                                    .arg(table));
}

// Names are compared exactly, case included, so the outcome must spell tables and columns as the
// catalog does.
QSet<QString> setColumns(const ExpectedOutcome& outcome, const QString& table) {
    QSet<QString> set;
    for (const ExpectedColumn& column : outcome.columns)
        if (column.table == table)
            set.insert(column.column);
    return set;
}

// Shows NULL as <null>, so a failure message tells it from an empty string.
QString describe(const Row& row) {
    QStringList values;
    for (const QVariant& value : row)
        values.append(value.isValid() ? value.toString() : QStringLiteral("<null>"));
    return values.join(QStringLiteral(" | "));
}

}  // namespace

Snapshot untouchedColumns(const QString& file, const ExpectedOutcome& outcome) {
    Open db(file);
    Snapshot snapshot;
    for (const QString& table : tablesToCompare(db.transaction)) {
        if (outcome.emptiedTables.contains(table))
            continue;
        // The columns are worked out from the outcome, not listed by hand: one that a step changes
        // without the outcome naming it is still in the snapshot and shows up as a difference.
        const QSet<QString> set = setColumns(outcome, table);
        QStringList kept;
        for (const QString& column : columnsOf(db.transaction, table))
            if (!set.contains(column))
                kept.append(column);
        // The first column is the key in both schemas, and no step sets it.
        snapshot.insert(
            table, selectRows(db.transaction, QStringLiteral("SELECT %1 FROM %2 ORDER BY 1")
                                                  .arg(kept.join(QStringLiteral(", ")), table)));
        // A table without rows gets no entry, and verifyOutcome() takes a missing entry as its
        // sign to skip the table's column and row checks.
        if (snapshot.value(table).empty())
            snapshot.remove(table);
    }
    return snapshot;
}

// QtTest's macros return from this function at the first failure, so later checks don't run, and
// the calling test goes on after the call with the failure recorded.
void verifyOutcome(const QString& file, const ExpectedOutcome& outcome, const Snapshot& before) {
    Open db(file);
    const QStringList present = tablesToCompare(db.transaction);
    for (const QString& table : outcome.emptiedTables) {
        // An outcome may name a table this database doesn't have; counting its rows would raise an
        // error instead of passing.
        if (!present.contains(table))
            continue;
        QVERIFY2(selectCount(db.transaction, QStringLiteral("SELECT COUNT(*) FROM ") + table) == 0,
                 qPrintable(table + QStringLiteral(" still has rows")));
    }
    for (const ExpectedColumn& c : outcome.columns) {
        if (!before.contains(c.table))
            continue;
        // IS DISTINCT FROM treats two NULLs as equal and NULL against a value as different. With
        // <>, a NULL on either side would give unknown and the wrong row would not be counted.
        const qint64 wrong = selectCount(
            db.transaction, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IS DISTINCT FROM (%3)")
                                .arg(c.table, c.column, c.expression));
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1.%2: %3 rows differ from %4")
                                            .arg(c.table, c.column)
                                            .arg(wrong)
                                            .arg(c.expression)));
    }
    for (const ExpectedRow& r : outcome.rows) {
        if (!before.contains(r.table))
            continue;
        const auto rows =
            selectRows(db.transaction, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4")
                                           .arg(r.column, r.table, r.keyColumn)
                                           .arg(r.key));
        const QString where = QStringLiteral("%1.%2 of key %3").arg(r.table, r.column).arg(r.key);
        QVERIFY2(rows.size() == 1, qPrintable(where + QStringLiteral(": no such row")));
        // Validity is compared besides the text, since a NULL and an empty string both read as "".
        QVERIFY2(rows[0][0].isValid() == r.value.isValid() &&
                     rows[0][0].toString() == r.value.toString(),
                 qPrintable(where + QStringLiteral(" is ") + describe(rows[0])));
    }
    // Ends this connection's work before untouchedColumns() opens the file again for the second
    // snapshot.
    db.transaction.commit();
    db.database.close();

    const Snapshot after = untouchedColumns(file, outcome);
    // Tables that lost all their rows, or gained their first, show here as a missing or extra key.
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const std::vector<Row>& now = after.value(it.key());
        QVERIFY2(now.size() == it.value().size(),
                 qPrintable(it.key() + QStringLiteral(": row count changed")));
        // Rows are paired by position, which holds because both snapshots are sorted by the key;
        // the sizes were checked just above, so the index is valid in both.
        for (std::size_t i = 0; i < now.size(); ++i)
            QVERIFY2(now[i] == it.value()[i],
                     qPrintable(QStringLiteral("%1: untouched columns changed: %2 -> %3")
                                    .arg(it.key(), describe(it.value()[i]), describe(now[i]))));
    }
}

QStringList titledPair(const QString& title) {
    return {RunTexts::separator, title};
}

// Two titles give 7 lines: two pairs, the rewrite's pair and the ready line. With
// `onlyOwnWritesCounted` there are 11: a pair before the rewrite's, and another after the ready
// line.
QStringList expectedLog(const QStringList& titles, bool onlyOwnWritesCounted) {
    QStringList lines;
    for (const QString& title : titles) lines += titledPair(title);
    // An engine that counts only the run's own writes (Firebird 2.5's classic one) leaves
    // unchecked what other connections may have written, and the run says so.
    if (onlyOwnWritesCounted)
        lines += QStringList{RunTexts::separator, CheckTexts::othersNotSeen};
    lines += titledPair(RewriteTexts::title);
    lines += readyLine(!onlyOwnWritesCounted);
    if (onlyOwnWritesCounted)
        lines += QStringList{RunTexts::separator,
                             RunTexts::personalDataSummary({RunTexts::leftUnchecked})};
    return lines;
}

// Committing after each statement lets a later one use what an earlier one created, as the
// triggers of watchStatements() use their table.
void runStatements(const QString& file, const QStringList& statements) {
    Open db(file);
    Query query(db.database, db.transaction);
    for (const QString& statement : statements) {
        query.setSql(statement);
        query.execute();
        db.transaction.commit();
    }
    db.database.close();
}

// Wraps each step's statement builder in one that records the text as the run asks for it, keeping
// title and shape. Only one answer is scripted, so a second confirmation would get a no.
RunResult runThroughEngine(const QString& file, const Script& script) {
    RunResult result;
    Script watched;
    for (const PreparationStep& step : script)
        watched.push_back({step.title,
                           [&result, build = step.statement] {
                               result.handedStatements.append(build());
                               return result.handedStatements.last();
                           },
                           step.shape});
    RecordingView view(file);
    view.answers = {true};
    view.onAtualizaTela = [&] { result.statusAtEachRefresh.append(view.statusLine); };
    runThrough(view, watched);
    result.log = view.logLines;
    result.statusLine = view.statusLine;
    return result;
}

// The triggers write in the transaction of the statement that fires them, so a rolled back
// statement leaves no record, nor does one that touches no row. They are numbered, not named after
// their tables, which keeps the names short and distinct.
void watchStatements(const QString& file) {
    QStringList statements = {
        QStringLiteral("CREATE TABLE %1 (ID INTEGER GENERATED BY DEFAULT AS IDENTITY, "
                       "SQL_TEXT BLOB SUB_TYPE TEXT)")
            .arg(seenTable)};
    {
        Open db(file);
        const QStringList tables = tablesToCompare(db.transaction);
        for (int i = 0; i < tables.size(); ++i)
            statements.append(
                QStringLiteral("CREATE TRIGGER E2E_SEEN_%1 FOR %2 BEFORE UPDATE OR DELETE AS "
                               "BEGIN INSERT INTO %3 (SQL_TEXT) SELECT MON$SQL_TEXT FROM "
                               "MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                               "AND MON$STATE = 1; END")
                    .arg(i)
                    .arg(tables[i], seenTable));
    }
    runStatements(file, statements);
}

// Rows come in ID order and only neighbours are merged: A, A, B, A gives A, B, A. The same text
// run twice in a row therefore counts once.
QStringList statementsSeen(const QString& file) {
    Open db(file);
    QStringList seen;
    for (const QString& text : column0(
             db.transaction, QStringLiteral("SELECT SQL_TEXT FROM %1 ORDER BY ID").arg(seenTable)))
        if (seen.isEmpty() || seen.last() != text)
            seen.append(text);  // one line per row the statement touched
    return seen;
}

// Starts at the whole second: from 10:00:05.700 to 10:00:07.200 gives :05, :06 and :07. Stepping
// from .700 would pass the end at 07.700 and miss :07. The separator is quoted in the format so it
// is taken literally.
QStringList establishmentNamesBetween(const QDateTime& from, const QDateTime& to) {
    QStringList names;
    const QString separator = systemTimeSeparator();
    for (QDateTime t = from.addMSecs(-from.time().msec()); t <= to; t = t.addSecs(1))
        names.append(QStringLiteral("ESTABELECIMENTO ") + t.toString(QStringLiteral("dd-MM-yyyy")) +
                     QStringLiteral(" - ") +
                     t.toString(QStringLiteral("hh'%1'mm'%1'ss").arg(separator)));
    return names;
}

// DISTINCT counts NULL as a value of its own, so one establishment without a name beside named
// ones gives an empty result.
QString singleEstablishmentName(const QString& file) {
    Open open(file);
    const auto rows =
        selectRows(open.transaction, QStringLiteral("SELECT DISTINCT EMP_NOME FROM SCA_EMPRESA"));
    return rows.size() == 1 ? rows[0][0].toString() : QString();
}
