#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Cancellation;
class ClientLibrary;
class Error;
class Transaction;

// The failure says the connection is gone (a killed attachment, a server shut down or dead):
// nothing more can be asked through it.
bool connectionLost(const Error& error);

// A connection to one database file (the window's DB_GERAL).
class Database {
public:
    explicit Database(std::shared_ptr<const ClientLibrary> library);
    ~Database();  // commits an active transaction and detaches; never throws
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setDatabaseName(const QString& name);  // only while closed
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
    // For a connection known to be lost (a killed attachment, a server gone): its client side
    // is closed at once (fb_cancel_abort), without a word to the server, and every handle on
    // it forgotten. A remote client that met the loss inside a fetch can otherwise wait forever
    // for the answer to the next call on it. Never throws.
    void abandon() noexcept;
    // What another thread may call to close this connection's client side (fb_cancel_abort)
    // while a call on it waits for a server that does not answer: the call then fails as on a
    // lost connection. Harmless once the connection is closed. Taken while it is open.
    std::function<void()> abortFromElsewhere() const;
    bool connected() const { return handle_ != 0; }

    // 3, or the database's own dialect when that is lower; read after attaching.
    unsigned short sqlDialect() const { return dialect_; }

    // Read from the open connection, without a transaction.
    bool forcedWrites();              // every page write waits for the disk
    bool readOnly();                  // the database takes no change
    std::uint64_t nextTransaction();  // the number the next transaction will get
    bool limboTransactions();         // a two-phase commit left a transaction in limbo

    // Told once, when an attachment waits for a file that an engine still holds (see
    // FileRelease), so that the operator can read why nothing seems to happen; none by default.
    void setFileWaitNotice(std::function<void()> notice) { fileWaitNotice_ = std::move(notice); }

    // The stop that cancels this connection's calls; none by default.
    void setCancellation(Cancellation* cancellation) { cancellation_ = cancellation; }

    // For this class, Transaction, Query and Select: one blocking client call on this
    // connection, registered with its cancellation for as long as it lasts. A `statement` is
    // refused once the stop has been requested.
    class Call {
    public:
        explicit Call(Database& database, bool statement = false);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Database& database_;
    };

    const ClientLibrary& library() const { return *library_; }
    std::uint32_t* handle() { return &handle_; }  // for Transaction and Query only

private:
    friend class Transaction;
    friend class Cancellation;
    void cancelCall();  // under the cancellation's lock, while a call is registered
    std::optional<std::uint64_t> info(char item);

    std::shared_ptr<const ClientLibrary> library_;
    QString name_, user_, password_;
    std::uint32_t handle_ = 0;
    unsigned short dialect_ = 3;
    bool garbageCollection_ = true;
    bool databaseTriggers_ = true;
    std::vector<Transaction*> transactions_;
    Cancellation* cancellation_ = nullptr;
    std::function<void()> fileWaitNotice_;
};
