#pragma once

#include <QString>
#include <cstdint>

class Database;
class Transaction;

// How many rows a statement itself inserted, changed and removed (not its triggers).
struct RowsAffected {
    std::int64_t inserted = 0, updated = 0, deleted = 0;
};

// One SQL statement run as written (the window's QRY_GERAL): no parameters, no result set.
// Each execution prepares and frees its own statement, so nothing is held between two: there is
// nothing to close before the next text is set.
class Query {
public:
    Query(Database& database, Transaction& transaction);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void setSql(const QString& sql) { sql_ = sql; }
    QString sql() const { return sql_; }
    // Opens a closed connection and starts a transaction when none is active; the transaction
    // stays active after success and failure alike. Returns what the statement did.
    RowsAffected execute();

private:
    Database& database_;
    Transaction& transaction_;
    QString sql_;
};
