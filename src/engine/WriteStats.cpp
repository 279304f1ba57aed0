#include "WriteStats.h"

#include "Database.h"
#include "Error.h"
#include "Select.h"
#include "SqlText.h"
#include "TableCounts.h"
#include "Target.h"
#include "Transaction.h"

#include <QStringList>

namespace {

// The per-table statistics of one level (0 the database, 1 an attachment: this one), with the
// tables narrowed by `join` and `where`.
QString tableStatsAt(int group, const QString& columns, const QString& join, const QString& where) {
    QStringList conditions;
    if (!where.isEmpty())
        conditions.append(where);
    if (group != 0)
        conditions.append(QStringLiteral("O.MON$ATTACHMENT_ID = CURRENT_CONNECTION"));
    return QStringLiteral(
               "SELECT %1 FROM %2 "
               "JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = O.MON$STAT_ID AND T.MON$STAT_GROUP = %3 "
               "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID%4%5")
        .arg(columns,
             group == 0 ? QStringLiteral("MON$DATABASE O") : QStringLiteral("MON$ATTACHMENTS O"))
        .arg(group)
        .arg(join, conditions.isEmpty()
                       ? QString()
                       : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")));
}

const QString writeColumns =
    QStringLiteral("R.MON$RECORD_INSERTS, R.MON$RECORD_UPDATES, R.MON$RECORD_DELETES");

// The user tables' statistics of one level.
QString byTableAt(int group) {
    return tableStatsAt(group, QStringLiteral("TRIM(T.MON$TABLE_NAME), ") + writeColumns,
                        QStringLiteral(" JOIN RDB$RELATIONS REL ON REL.RDB$RELATION_NAME = "
                                       "T.MON$TABLE_NAME AND COALESCE(REL.RDB$SYSTEM_FLAG, 0) = 0"),
                        QString());
}

QString totalAt(int group) {
    return group == 0 ? QStringLiteral(
                            "SELECT R.MON$RECORD_INSERTS, R.MON$RECORD_UPDATES, "
                            "R.MON$RECORD_DELETES FROM MON$DATABASE O JOIN MON$RECORD_STATS R "
                            "ON R.MON$STAT_ID = O.MON$STAT_ID")
                      : QStringLiteral(
                            "SELECT R.MON$RECORD_INSERTS, R.MON$RECORD_UPDATES, "
                            "R.MON$RECORD_DELETES FROM MON$ATTACHMENTS O JOIN MON$RECORD_STATS R "
                            "ON R.MON$STAT_ID = O.MON$STAT_ID "
                            "WHERE O.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
}

// The counts of the system table of trigger definitions, at one level.
QString definitionsAt(int group) {
    return tableStatsAt(group, writeColumns, QString(),
                        QStringLiteral("T.MON$TABLE_NAME = 'RDB$TRIGGERS'"));
}

// The transactions of the other attachments (the engine's own left out), and whether this
// login sees every attachment: Firebird 4 and later say so by the system privilege, Firebird 3
// shows them all to SYSDBA, the database's owner and the RDB$ADMIN role.
QString othersAt(const DatabaseFacts& engine) {
    const QString seesAll =
        engine.major >= 4
            ? QStringLiteral("RDB$SYSTEM_PRIVILEGE(MONITOR_ANY_ATTACHMENT)")
            : QStringLiteral(
                  "CURRENT_USER = 'SYSDBA' OR CURRENT_USER = TRIM(D.MON$OWNER) OR CURRENT_ROLE = "
                  "'RDB$ADMIN'");
    return QStringLiteral(
               "SELECT (SELECT COUNT(*) FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A ON "
               "A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID WHERE T.MON$ATTACHMENT_ID <> "
               "CURRENT_CONNECTION AND COALESCE(A.MON$SYSTEM_FLAG, 0) = 0), CASE WHEN %1 THEN 1 "
               "ELSE 0 END FROM MON$DATABASE D")
        .arg(seesAll);
}

Writes writesOf(const Row& row, int first) {
    return {row.at(first).toLongLong(), row.at(first + 1).toLongLong(),
            row.at(first + 2).toLongLong()};
}

}  // namespace

WriteStats WriteStats::read(Transaction& transaction, const DatabaseFacts& engine) {
    WriteStats stats;
    // One transaction, so both levels come from the same snapshot of the monitoring tables.
    if (engine.newMonitoring()) {
        QMap<QString, Writes> levels[2];
        Writes totals[2];
        for (int group : {0, 1}) {
            for (const Row& row : selectRows(transaction, byTableAt(group))) {
                const Writes writes = writesOf(row, 1);
                levels[group][row.at(0).toString()] = writes;
                totals[group] += writes;
            }
        }
        // An engine that keeps no counts of its own (a Classic server) shows the database's as
        // zero, less than what this attachment alone wrote.
        stats.databaseWide = totals[0].inserted >= totals[1].inserted &&
                             totals[0].updated >= totals[1].updated &&
                             totals[0].deleted >= totals[1].deleted;
        const int level = stats.databaseWide ? 0 : 1;
        stats.byTable = levels[level];
        stats.total = totals[level];
        // What only lets the check read less (ScriptCheck): an engine that can't tell leaves
        // it reading every table, as it would anyway.
        try {
            for (const Row& row : selectRows(transaction, definitionsAt(level)))
                stats.triggerDefinitions += writesOf(row, 0);
            stats.definitionsCounted = true;
            const auto others = selectRows(transaction, othersAt(engine));
            stats.othersIdle = !others.empty() && others.front().at(0).toLongLong() == 0 &&
                               others.front().at(1).toLongLong() == 1;
        } catch (const Error&) {
            stats.definitionsCounted = false;
            stats.othersIdle = false;
        }
    } else {
        const auto database = selectRows(transaction, totalAt(0));
        const auto attachment = selectRows(transaction, totalAt(1));
        const Writes all = database.empty() ? Writes() : writesOf(database.front(), 0);
        const Writes own = attachment.empty() ? Writes() : writesOf(attachment.front(), 0);
        stats.databaseWide = all.inserted >= own.inserted && all.updated >= own.updated &&
                             all.deleted >= own.deleted;
        stats.total = stats.databaseWide ? all : own;
        for (const auto& [table, rows] : countRows(transaction, userTables(transaction)))
            stats.rows[table] = rows;
    }
    if (transaction.active())
        transaction.commit();
    return stats;
}

WriteStats WriteStats::since(const WriteStats& before) const {
    WriteStats written;
    written.databaseWide = databaseWide && before.databaseWide;
    written.total = total - before.total;
    written.triggerDefinitions = triggerDefinitions - before.triggerDefinitions;
    written.definitionsCounted = definitionsCounted && before.definitionsCounted;
    written.othersIdle = before.othersIdle;
    for (auto table = byTable.cbegin(); table != byTable.cend(); ++table)
        written.byTable[table.key()] = table.value() - before.byTable.value(table.key());
    for (auto table = rows.cbegin(); table != rows.cend(); ++table)
        written.rows[table.key()] = table.value() - before.rows.value(table.key());
    return written;
}
