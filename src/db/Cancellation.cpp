/*
 * Keeps a list of the blocking calls under way and cancels them on request. The run's thread adds
 * entries with enter() and removes them with leave(), while request() walks the same list and
 * starts the thread that repeats the cancel. One mutex guards the list, and leave() and the
 * destructor wake that thread so it can end.
 */
#include "Cancellation.h"

#include "Database.h"
#include "Error.h"
#include "Patience.h"

#include <algorithm>
#include <chrono>

Cancellation::~Cancellation() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (insister_.joinable()) {
        // Joined with the mutex released, since insist() must take it again to return from its
        // wait.
        insister_.join();
    }
}

void Cancellation::request() {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancel(false);
    if (!requested_.exchange(true)) {
        insister_ = std::thread([this] { insist(); });
    }
}

void Cancellation::cancel(bool statementsOnly) {
    for (const Busy& busy : busy_) {
        if (busy.statement || !statementsOnly) {
            busy.database->cancelCall();
        }
    }
}

bool Cancellation::statementBusy() const {
    return std::any_of(busy_.begin(), busy_.end(), [](const Busy& busy) { return busy.statement; });
}

void Cancellation::insist() {
    std::unique_lock<std::mutex> lock(mutex_);
    // No statement starts after the request: once none is under way, none will be.
    const auto over = [this] { return closing_ || !statementBusy(); };
    // False means the time ran out with a statement still busy, so the cancel is repeated.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(Patiences::cancelAgainMs), over)) {
        cancel(true);
    }
}

void Cancellation::check(const QString& message) const {
    if (requested()) {
        throw Error(Error::Kind::Cancelled, message);
    }
}

QString Cancellation::stoppedText() {
    return QStringLiteral("A operação foi interrompida a pedido");
}

void Cancellation::enter(Database* database, bool statement) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (statement && requested_) {
        throw Error(Error::Kind::Cancelled, stoppedText());
    }
    busy_.push_back({database, statement});
}

void Cancellation::leave(Database* database) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto last = std::find_if(busy_.rbegin(), busy_.rend(), [database](const Busy& busy) {
            return busy.database == database;
        });
        if (last != busy_.rend()) {
            // base() points one past the element a reverse iterator names, hence the next(): with
            // [A, B, A], leaving A erases index 2, not 0.
            busy_.erase(std::next(last).base());
        }
    }
    changed_.notify_all();
}
