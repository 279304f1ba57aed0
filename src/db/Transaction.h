#pragma once

#include <cstdint>

class Database;

// A transaction on one connection. The window's TR_GERAL, and every other the tool writes
// in, is read_committed, rec_version, nowait. Nothing here ever rolls back: a transaction ends
// with an explicit commit, or, still active when it goes out of scope or its connection
// closes, with a commit of its own (the tool never undoes what a statement did).
class Transaction {
public:
    enum class Kind {
        ReadCommitted,
        // Read-only snapshot, nowait: changes nothing, and while it is active no record version
        // it could see counts as garbage to the engine.
        ReadOnlySnapshot,
    };
    explicit Transaction(Database& database, Kind kind = Kind::ReadCommitted);
    ~Transaction();  // commits when still active; never throws
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();   // on an open connection, with none active
    void commit();  // hard commit: ends the transaction
    bool active() const { return handle_ != 0; }
    bool holdsSnapshot() const { return kind_ == Kind::ReadOnlySnapshot; }

    Database& database() { return *database_; }
    std::uint32_t* handle() { return &handle_; }

private:
    friend class Database;
    void commitQuietly() noexcept;  // for destructors: a failure is dropped
    Database* database_;            // cleared when the database goes first
    Kind kind_;
    std::uint32_t handle_ = 0;
};
