/*
 * Finds the tables that triggers wrote during a script, by comparing the attachment's own write
 * counts with the tables the script's statements named. noteSucceeded() has to see the statements
 * first, as check() works from the lists it fills. check() then repeats DELETEs whose tables hold
 * rows again, rereads the counts after each round of repeats, and turns what remains into log
 * lines.
 */
#include "TriggerWrites.h"

#include "Database.h"
#include "Select.h"
#include "SqlText.h"
#include "Transaction.h"

#include <QMap>
#include <QRegularExpression>

namespace {

// A DELETE that triggers keep refilling (each one filling the other's table) is repeated
// this many times at most.
constexpr int maxPasses = 3;

struct Written {
    qint64 inserted = 0, updated = 0;
};

// What the run's attachment wrote in each user table, triggers included.
QMap<QString, Written> writtenByThisAttachment(Transaction& transaction) {
    const auto rows = selectRows(
        transaction,
        QStringLiteral("SELECT TRIM(T.MON$TABLE_NAME), R.MON$RECORD_INSERTS, "
                       "R.MON$RECORD_UPDATES FROM MON$ATTACHMENTS A "
                       "JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = A.MON$STAT_ID "
                       "AND T.MON$STAT_GROUP = 1 "
                       "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
                       "JOIN RDB$RELATIONS REL ON REL.RDB$RELATION_NAME = T.MON$TABLE_NAME "
                       "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                       "AND COALESCE(REL.RDB$SYSTEM_FLAG, 0) = 0"));
    // Firebird keeps one snapshot of the monitoring tables for a whole transaction, so without
    // this commit a later read would show the old counts again.
    if (transaction.active())
        transaction.commit();
    QMap<QString, Written> written;
    for (const Row& row : rows)
        written[row.at(0).toString()] = {row.at(1).toLongLong(), row.at(2).toLongLong()};
    return written;
}

bool holdsRows(Transaction& transaction, const QString& table) {
    const auto rows =
        selectRows(transaction, QStringLiteral("SELECT FIRST 1 1 FROM ") +
                                    sqlIdentifier(table, transaction.database().sqlDialect()));
    if (transaction.active())
        transaction.commit();
    return !rows.empty();
}

}  // namespace

// "delete from Log_A" gives {LOG_A, true} and "UPDATE x SET ..." gives {X, false}, as group 1
// captures only for a DELETE. Upper case matches how the engine stores unquoted names. An INSERT,
// for one, gives an empty table.
TriggerWrites::Target TriggerWrites::targetOf(const QString& statement) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:(DELETE\\s+FROM)|UPDATE)\\s+([A-Za-z0-9_$]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(statement);
    if (!match.hasMatch())
        return {};
    return {match.captured(2).toUpper(), !match.captured(1).isEmpty()};
}

void TriggerWrites::noteSucceeded(const QString& statement) {
    const Target target = targetOf(statement);
    if (target.table.isEmpty())
        return;
    // Both lists grow together, so one index finds a table and its DELETE; a second DELETE on the
    // same table is not kept.
    if (target.deletes && !emptiedTables_.contains(target.table)) {
        emptiedTables_.append(target.table);
        deleteStatements_.append(statement);
    } else if (!target.deletes && !updatedTables_.contains(target.table)) {
        updatedTables_.append(target.table);
    }
}

QStringList TriggerWrites::check(Transaction& transaction, const Waiting& wait,
                                 const std::function<bool(const QString&)>& executeAgain) {
    QStringList lines;
    QStringList stillFilled;
    QMap<QString, Written> written;
    // `wait` must have finished the work when it returns, since the results are used straight
    // after.
    const auto readWritten = [&] { wait([&] { written = writtenByThisAttachment(transaction); }); };
    const auto filled = [&](const QString& table) {
        bool rows = false;
        wait([&] { rows = holdsRows(transaction, table); });
        return rows;
    };
    readWritten();
    // With maxPasses at 3, passes 0 and 1 may repeat a DELETE, while pass 2 only names the tables
    // that still hold rows.
    for (int pass = 0; pass < maxPasses; ++pass) {
        // Each pass judges afresh: a table named in one pass may be empty by the next.
        stillFilled.clear();
        bool repeated = false;
        for (qsizetype i = 0; i < emptiedTables_.size(); ++i) {
            const QString& table = emptiedTables_[i];
            // The insert count never falls after a repeat, so the look into the table decides; a
            // count of 0 spares that query.
            if (written.value(table).inserted == 0 || !filled(table))
                continue;
            if (pass + 1 == maxPasses || !executeAgain(deleteStatements_[i])) {
                stillFilled.append(table);
                continue;
            }
            repeated = true;
            const QString line = TriggerTexts::emptiedAgain(table);
            if (!lines.contains(line))
                lines.append(line);
        }
        if (!repeated)
            break;
        // A repeated DELETE can fire triggers too, so the next pass and the final list need new
        // counts.
        readWritten();
    }

    QStringList notAnonymised;
    for (auto entry = written.cbegin(); entry != written.cend(); ++entry) {
        const QString& table = entry.key();
        const Written& counts = entry.value();
        if (emptiedTables_.contains(table))
            continue;
        const bool updatedByScript = updatedTables_.contains(table);
        // The counts mix the script's own updates with those of triggers. For 2 inserts and 500
        // updates, a table the script updated is reported with 2 and 0, another with 2 and 500.
        const qint64 updated = updatedByScript ? 0 : counts.updated;
        if (counts.inserted == 0 && updated == 0)
            continue;
        notAnonymised.append(TriggerTexts::written(table, counts.inserted, updated));
    }
    for (const QString& table : stillFilled) notAnonymised.append(TriggerTexts::stillFilled(table));
    if (!notAnonymised.isEmpty()) {
        lines.append(TriggerTexts::notAnonymised);
        lines.append(notAnonymised);
    }
    return lines;
}
