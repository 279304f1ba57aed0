#include "Transaction.h"

#include "ClientLibrary.h"
#include "Database.h"
#include "Error.h"
#include "StatusVector.h"

#include <algorithm>

static_assert(sizeof(isc_tr_handle) == sizeof(std::uint32_t), "handle kept as a 32-bit value");

namespace {

// What the tool asks of every transaction: see each change of others as soon as it is
// committed, and fail at once on a locked record instead of waiting for it.
const char kParameters[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                            isc_tpb_rec_version, isc_tpb_nowait};
const char kSnapshotParameters[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency,
                                    isc_tpb_nowait};

}  // namespace

Transaction::Transaction(Database& database, Kind kind) : database_(&database), kind_(kind) {
    database.transactions_.push_back(this);
}

Transaction::~Transaction() {
    if (database_) {
        commitQuietly();
        auto& list = database_->transactions_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void Transaction::start() {
    if (active()) {
        throw databaseError(QStringLiteral("A transação já está ativa"));
    }
    if (!database_->connected()) {
        throw databaseError(QStringLiteral("A conexão com o banco de dados não está aberta"));
    }
    const FbApi& api = database_->library().api();
    const bool snapshot = kind_ == Kind::ReadOnlySnapshot;
    FbTransactionBlock block{
        database_->handle(),
        static_cast<int>(snapshot ? sizeof kSnapshotParameters : sizeof kParameters),
        snapshot ? kSnapshotParameters : kParameters};
    const Database::Call call(*database_);
    StatusVector status(api);
    api.isc_start_multiple(status, &handle_, 1, &block);
    status.check();
}

void Transaction::commit() {
    if (!active()) {
        throw databaseError(QStringLiteral("A transação não está ativa"));
    }
    const FbApi& api = database_->library().api();
    const Database::Call call(*database_);
    StatusVector status(api);
    api.isc_commit_transaction(status, &handle_);
    // A transaction on a lost connection ended with it, on the server's side: keeping the
    // handle would make every later commit, and the detach, fail the same way.
    if (status.connectionLost()) {
        handle_ = 0;
    }
    status.check();
}

void Transaction::commitQuietly() noexcept {
    if (!active() || !database_) {
        return;
    }
    const FbApi& api = database_->library().api();
    StatusVector status(api);
    api.isc_commit_transaction(status, &handle_);
}
