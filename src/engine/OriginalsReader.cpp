#include "OriginalsReader.h"

#include "ClientLibrary.h"
#include "Database.h"
#include "Error.h"
#include "Transaction.h"

OriginalsReader::OriginalsReader(const Database& run, const QString& connectionString,
                                 Cancellation& cancellation, Script script,
                                 const DatabaseFacts& engine)
    : database_(std::make_unique<Database>(ClientLibrary::load(run.library().name()))) {
    database_->setCancellation(&cancellation);
    database_->setDatabaseName(connectionString);
    database_->setUserName(run.userName());
    database_->setPassword(run.password());
    database_->setGarbageCollection(false);
    database_->setDatabaseTriggers(false);
    database_->open();
    snapshot_ = std::make_unique<Transaction>(*database_, Transaction::Kind::ReadOnlySnapshot);
    try {
        snapshot_->start();
    } catch (const Error&) {
        snapshot_.reset();
        database_->close();
        throw;
    }
    // From here the attachment and its snapshot are the thread's alone, until it ends.
    thread_ = std::thread([this, script = std::move(script), engine] {
        try {
            values_ = OriginalValues::take(*snapshot_, script, engine);
            // Through a server, a connection lost under a fetch is not asked anything again.
            lost_ = engine.served && values_.lostConnection();
        } catch (...) {
            failure_ = std::current_exception();
        }
    });
}

OriginalsReader::~OriginalsReader() {
    finish();
}

void OriginalsReader::finish() {
    if (thread_.joinable())
        thread_.join();
    if (lost_ && database_)
        database_->abandon();
    snapshot_.reset();  // commits: it changed nothing
    if (database_) {
        try {
            database_->close();
        } catch (const Error&) {
            // A lost connection: nothing of it is left to close.
        }
    }
}

OriginalValues OriginalsReader::take() {
    finish();
    if (failure_)
        std::rethrow_exception(failure_);
    return std::move(values_);
}
