#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class Transaction;

using RowCounts = std::vector<std::pair<QString, qint64>>;

// The user tables that hold rows of their own, in name order: no views, and no global
// temporary tables, whose rows are never in a backup.
QStringList userTables(Transaction& transaction);

// Each table's rows, counted by a few statements of many tables each, in the order given.
RowCounts countRows(Transaction& transaction, const QStringList& tables);
