/*
 * Lists the user tables from the system catalogue and counts their rows in batches. countRows()
 * tags each count with the table's position in the list, so a result finds its slot in whatever
 * order the rows come back. An empty list gives an empty result without running a statement.
 */
#include "TableCounts.h"

#include "Database.h"
#include "Select.h"
#include "SqlText.h"
#include "Transaction.h"

#include <algorithm>

QStringList userTables(Transaction& transaction) {
    // Relation types 4 and 5 are global temporary tables.
    QStringList tables;
    // COALESCE takes a NULL flag or type as 0; a bare comparison with NULL would drop those
    // relations from the list.
    for (const Row& row :
         selectRows(transaction, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                                                "AND RDB$VIEW_BLR IS NULL "
                                                "AND COALESCE(RDB$RELATION_TYPE, 0) NOT IN (4, 5) "
                                                "ORDER BY 1")))
        tables.append(row.at(0).toString());
    return tables;
}

RowCounts countRows(Transaction& transaction, const QStringList& tables) {
    RowCounts counts;
    for (const QString& table : tables) counts.emplace_back(table, 0);
    // A statement holds at most 255 streams; each table is one.
    constexpr qsizetype perStatement = 100;
    const unsigned short dialect = transaction.database().sqlDialect();
    // 250 tables make three statements, for positions 0 to 99, 100 to 199 and 200 to 249; min()
    // cuts the last one short.
    for (qsizetype first = 0; first < tables.size(); first += perStatement) {
        QStringList parts;
        for (qsizetype i = first; i < std::min(tables.size(), first + perStatement); ++i)
            parts.append(QStringLiteral("SELECT %1, COUNT(*) FROM %2")
                             .arg(i)
                             .arg(sqlIdentifier(tables[i], dialect)));
        for (const Row& row : selectRows(transaction, parts.join(QStringLiteral(" UNION ALL "))))
            counts.at(static_cast<std::size_t>(row.at(0).toLongLong())).second =
                row.at(1).toLongLong();
    }
    return counts;
}
