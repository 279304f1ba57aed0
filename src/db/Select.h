#pragma once

#include <QString>
#include <QVariant>
#include <vector>

class Transaction;

using Row = std::vector<QVariant>;

// Runs a SELECT in the given (started or not yet started) transaction and returns every row.
// NULL gives an invalid QVariant; texts come back as QString, integers as qint64, dates,
// times and timestamps as QDate, QTime and QDateTime, text blobs as QString, other blobs
// as QByteArray. Used to check a database's contents, never by the steps themselves.
std::vector<Row> selectRows(Transaction& transaction, const QString& sql);

// The first column of the first row as an integer (for COUNT(*) and the like).
qint64 selectCount(Transaction& transaction, const QString& sql);
