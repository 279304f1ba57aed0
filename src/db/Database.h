#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ClientLibrary;
class Transaction;

// A connection to one database file (the window's DB_GERAL).
class Database {
public:
    explicit Database(std::shared_ptr<const ClientLibrary> library);
    ~Database();  // commits an active transaction and detaches; never throws
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setDatabaseName(const QString& name);  // only while closed
    QString databaseName() const { return name_; }
    void setUserName(const QString& user) { user_ = user; }
    void setPassword(const QString& password) { password_ = password; }  // empty: none passed
    // The same login reaches the server's services manager.
    // Off: the attachment leaves old record versions where they are instead of collecting
    // them as it reads (for a file about to be written anew, where collecting is wasted work).
    void setGarbageCollection(bool enabled) { garbageCollection_ = enabled; }
    // Off: the database's ON CONNECT and ON DISCONNECT triggers do not fire for this
    // attachment (the owner and SYSDBA only), so looking at a file leaves no trace in it.
    void setDatabaseTriggers(bool enabled) { databaseTriggers_ = enabled; }
    QString userName() const { return user_; }
    QString password() const { return password_; }

    // Attaches with user name, password (when set) and character set WIN1252; never prompts.
    void open();
    // Commits any active transaction, then detaches. No effect when closed.
    void close();
    bool connected() const { return handle_ != 0; }

    // 3, or the database's own dialect when that is lower; read after attaching.
    unsigned short sqlDialect() const { return dialect_; }

    // Read from the open connection, without a transaction.
    bool forcedWrites();              // every page write waits for the disk
    std::uint64_t nextTransaction();  // the number the next transaction will get

    // Asks the server to end the call under way on this connection (from any thread): it
    // fails with a Error of kind Cancelled. Nothing happens when none is under way.
    void cancelOperation();

    const ClientLibrary& library() const { return *library_; }
    std::uint32_t* handle() { return &handle_; }  // for Transaction and Query only

private:
    friend class Transaction;
    std::optional<std::uint64_t> info(char item);

    std::shared_ptr<const ClientLibrary> library_;
    QString name_, user_, password_;
    std::uint32_t handle_ = 0;
    unsigned short dialect_ = 3;
    bool garbageCollection_ = true;
    bool databaseTriggers_ = true;
    std::vector<Transaction*> transactions_;
};
