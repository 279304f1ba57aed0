#pragma once

#include <QString>

class Database;
class Transaction;

// One SQL statement run as written (the window's QRY_GERAL): no parameters, no result set.
class Query {
public:
    Query(Database& database, Transaction& transaction);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void close();
    void setSql(const QString& sql) { sql_ = sql; }
    QString sql() const { return sql_; }
    // Opens a closed connection and starts a transaction when none is active; the transaction
    // stays active after success and failure alike.
    void execute();

private:
    Database& database_;
    Transaction& transaction_;
    QString sql_;
};
