#include "Cancellation.h"

#include "Database.h"
#include "Error.h"

#include <algorithm>

void Cancellation::request() {
    const std::lock_guard<std::mutex> lock(mutex_);
    requested_ = true;
    for (Database* database : busy_) {
        database->cancelCall();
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
    busy_.push_back(database);
}

void Cancellation::leave(Database* database) {
    const std::lock_guard<std::mutex> lock(mutex_);
    busy_.erase(std::remove(busy_.begin(), busy_.end(), database), busy_.end());
}
