#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class Database;

// The one door through which another thread stops a run's database work. The run's thread
// registers each blocking client call on an attachment for as long as it lasts (Database
// does it for every call it, its transactions and its statements make); request(), from any
// thread (a signal's handler, the end of the session, the program's exit), marks the run as
// stopped and cancels the calls under way with fb_cancel_operation, the one call the client
// takes from another thread: they fail with an Error of kind Cancelled. A statement (not a
// commit or a detach, which the clean-up still needs) that would start afterwards fails at
// once the same way, so none slips in between the run's own check and its call.
//
// The engine may use a cancel up without ending the statement: one that reaches it inside a
// trigger's EXECUTE STATEMENT, say, where the statement goes on past the error. So once the
// stop has been requested, a thread of this object's own cancels the statements still under
// way again every Patiences::cancelAgainMs, until none is.
//
// The mutex makes the cancel safe by design: an attachment is registered only while its
// call is under way, on the run's thread, so its handle can't be opened or closed while
// another thread hands it to fb_cancel_operation.
class Cancellation {
public:
    Cancellation() = default;
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    // Any thread.
    void request();
    bool requested() const { return requested_.load(); }

    // Throws an Error of kind Cancelled with `message` once a stop has been requested.
    void check(const QString& message) const;

    // The text of a statement refused because the run was stopped.
    static QString stoppedText();

private:
    friend class Database;
    // From the run's thread, around one blocking call; `statement` calls are refused once
    // the stop has been requested.
    void enter(Database* database, bool statement);
    void leave(Database* database);

    struct Busy {
        Database* database;
        bool statement;
    };
    void cancel(bool statementsOnly);  // under the lock
    bool statementBusy() const;        // under the lock
    void insist();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> requested_{false};
    bool closing_ = false;
    std::vector<Busy> busy_;
    std::thread insister_;
};
