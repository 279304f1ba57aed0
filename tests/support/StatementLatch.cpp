#include "StatementLatch.h"

#include "Database.h"
#include "DatabaseAdmin.h"
#include "Error.h"
#include "Select.h"
#include "SqlText.h"
#include "TestDatabase.h"
#include "Transaction.h"

#include <QDeadlineTimer>
#include <QThread>

QString StatementLatch::schema(const QString& table, int errorsKept) {
    const QString look = QStringLiteral(
        "EXECUTE STATEMENT 'SELECT COUNT(*) FROM PREPARA_LATCH' WITH AUTONOMOUS TRANSACTION "
        "INTO :N;");
    const QString wait =
        errorsKept == 0 ? look
                        : QStringLiteral(
                              "BEGIN %1 WHEN ANY DO BEGIN KEPT = KEPT + 1; IF (KEPT > %2) THEN "
                              "EXCEPTION; END END")
                              .arg(look)
                              .arg(errorsKept);
    return QStringLiteral(
               "CREATE TABLE PREPARA_LATCH (ABERTO INTEGER);"
               "SET TERM ^ ;"
               "CREATE TRIGGER PREPARA_ESPERA_%1 FOR %1 BEFORE UPDATE AS "
               "DECLARE N INTEGER = 0; DECLARE KEPT INTEGER = 0; BEGIN "
               "WHILE (N = 0) DO %2 END^"
               "SET TERM ; ^")
        .arg(table, wait);
}

bool StatementLatch::waitUntilRunning(const QString& path, const QString& statementStart,
                                      const std::function<bool()>& over, int limitMs) {
    const QString select =
        QStringLiteral(
            "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$SQL_TEXT "
            "STARTING WITH %1")
            .arg(sqlLiteral(statementStart));
    // One attachment for every look, each look a transaction of its own (the monitoring
    // tables are a snapshot per transaction), rather than an attachment every few
    // milliseconds beside the run's. The run changes the file's forced writes as it starts,
    // which has the engine open the file anew: an attachment or a read that comes in that
    // moment can fail ("Invalid argument", under Wine "Invalid handle"), so a failed look is
    // made again, on a new attachment, until the limit; then its error counts.
    QDeadlineTimer deadline(limitMs);
    for (;;) {
        try {
            Database database(testLibrary());
            connectTo(database, path);
            database.open();
            for (; !deadline.hasExpired(); QThread::msleep(5)) {
                Transaction looking(database);
                const std::vector<Row> rows = selectRows(looking, select);
                looking.commit();
                if (rows.front().front().toLongLong() > 0)
                    return true;
                if (over && over())
                    return false;
            }
            return false;
        } catch (const Error&) {
            if (deadline.hasExpired() || (over && over()))
                throw;
        }
        QThread::msleep(5);
    }
}

void StatementLatch::release(const QString& path) {
    // Made again, as a look is, when it meets the file being opened anew.
    for (QDeadlineTimer deadline(notHungMs);; QThread::msleep(5)) {
        try {
            runScriptOn(path, QStringLiteral("INSERT INTO PREPARA_LATCH VALUES (1);"));
            return;
        } catch (const Error&) {
            if (deadline.hasExpired())
                throw;
        }
    }
}
