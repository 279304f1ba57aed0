#pragma once

#include <cstdint>

class Database;

// A transaction on one connection (the window's TR_GERAL): read_committed, rec_version,
// nowait. Only an explicit commit ends it; nothing here ever rolls back.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();  // commits when still active; never throws
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();   // on an open connection, with none active
    void commit();  // hard commit: ends the transaction
    bool active() const { return handle_ != 0; }

    Database& database() { return *database_; }
    std::uint32_t* handle() { return &handle_; }

private:
    friend class Database;
    void commitQuietly() noexcept;  // for destructors: a failure is dropped
    Database* database_;            // cleared when the database goes first
    std::uint32_t handle_ = 0;
};
