#include "OriginalsReader.h"

#include "Database.h"
#include "Error.h"
#include "OwnAttachment.h"
#include "Patience.h"
#include "Transaction.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

OriginalsReader::OriginalsReader(const Database& run, const QString& connectionString,
                                 Cancellation& cancellation, Script script,
                                 const DatabaseFacts& engine)
    : database_(ownAttachment(run, connectionString, cancellation)) {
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
    if (!database_)
        return;
    if (lost_)
        database_->abandon();
    // The snapshot's commit (it changed nothing) and the detach, here as every other call of
    // the run; a server that never answers them has the connection closed by a watch that
    // makes no other call.
    const std::function<void()> abort = database_->abortFromElsewhere();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!ended.wait_for(lock, std::chrono::milliseconds(Patiences::readerReleasedMs),
                            [&] { return done; }))
            abort();
    });
    snapshot_.reset();
    try {
        database_->close();
    } catch (const Error&) {
        // A lost connection: nothing of it is left to close.
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_all();
    watch.join();
    database_.reset();
}

OriginalValues OriginalsReader::take() {
    finish();
    if (failure_)
        std::rethrow_exception(failure_);
    return std::move(values_);
}
