#pragma once

#include "OriginalValues.h"
#include "PreparationStep.h"
#include "Target.h"

#include <QString>
#include <exception>
#include <memory>
#include <thread>

class Cancellation;
class Database;
class Transaction;

// The original values (OriginalValues) read beside the statements instead of before them: on
// a thread of its own, through an attachment of its own, in a read-only snapshot that has
// begun before the constructor returns. Whatever the statements change meanwhile, the
// snapshot sees the file as it was when it began, so the run may start its first statement
// at once, and the reading costs the run only what is left of it when the statements end.
//
// The attachment, like the rewrite's own ones, collects no garbage and fires no ON CONNECT
// trigger; it reads only, and is gone once take() returns, before anything counts the
// database's attachments again. Its calls go through the run's Cancellation.
class OriginalsReader {
public:
    // Attaches and begins the snapshot on the calling thread, then reads. Throws an Error when
    // the attachment or the snapshot can't be had (a login that may not leave out the
    // database's triggers, a database that lets in one attachment only): the caller then reads
    // the values itself, before the first statement.
    OriginalsReader(const Database& run, const QString& connectionString,
                    Cancellation& cancellation, Script script, const DatabaseFacts& engine);
    ~OriginalsReader();  // waits for the reading, if take() did not
    OriginalsReader(const OriginalsReader&) = delete;
    OriginalsReader& operator=(const OriginalsReader&) = delete;

    // Waits for the reading to end and hands over what it read, its attachment closed. Once.
    OriginalValues take();

private:
    void finish();

    std::unique_ptr<Database> database_;
    std::unique_ptr<Transaction> snapshot_;
    OriginalValues values_;
    std::exception_ptr failure_;  // what the reading threw besides a table's Error
    bool lost_ = false;           // its connection to a server was lost: nothing more is asked
    std::thread thread_;
};
