#include "Database.h"

#include "Cancellation.h"
#include "ClientLibrary.h"
#include "Error.h"
#include "FileRelease.h"
#include "ParameterBlock.h"
#include "StatusVector.h"
#include "Transaction.h"

#include <QByteArray>
#include <algorithm>
#include <optional>

static_assert(sizeof(isc_db_handle) == sizeof(std::uint32_t), "handle kept as a 32-bit value");

namespace {

// One item of an isc_database_info reply (items of tag, 2-byte length, value), as an
// unsigned number; nullopt when the reply does not hold it.
std::optional<std::uint64_t> infoItem(const FbApi& api, const char* reply, int size, char wanted) {
    int pos = 0;
    while (pos < size) {
        const char item = reply[pos++];
        if (item == isc_info_end || item == isc_info_truncated || pos + 2 > size) {
            break;
        }
        const int length = static_cast<int>(api.isc_vax_integer(reply + pos, 2));
        pos += 2;
        if (length < 0 || length > 8 || pos + length > size) {
            break;
        }
        if (item == wanted) {
            std::uint64_t value = 0;  // little-endian, as the client sends every number
            for (int i = length - 1; i >= 0; --i) {
                value = (value << 8) | static_cast<unsigned char>(reply[pos + i]);
            }
            return value;
        }
        pos += length;
    }
    return std::nullopt;
}

}  // namespace

Database::Database(std::shared_ptr<const ClientLibrary> library) : library_(std::move(library)) {}

Database::~Database() {
    for (Transaction* transaction : transactions_) {
        transaction->commitQuietly();
        transaction->database_ = nullptr;
    }
    if (connected()) {
        // A failure here leaves the attachment to fb_shutdown at program end.
        StatusVector status(library_->api());
        library_->api().isc_detach_database(status, &handle_);
    }
}

void Database::setDatabaseName(const QString& name) {
    if (connected()) {
        throw databaseError(
            QStringLiteral("O banco de dados não pode ser trocado com a conexão aberta"));
    }
    name_ = name;
}

void Database::open() {
    if (connected()) {
        return;
    }
    const FbApi& api = library_->api();

    // With isc_dpb_utf8_filename the Firebird 3 client reads every string of the block as
    // UTF-8, not only the file name.
    QByteArray dpb;
    dpb.append(static_cast<char>(isc_dpb_version1));
    dpb.append(static_cast<char>(isc_dpb_utf8_filename));
    dpb.append('\0');
    if (!user_.isEmpty()) {
        appendShortString(dpb, isc_dpb_user_name, user_.toUtf8(), "Nome de usuário");
    }
    if (!password_.isEmpty()) {
        appendShortString(dpb, isc_dpb_password, password_.toUtf8(), "Senha");
    }
    appendShortString(dpb, isc_dpb_lc_ctype, QByteArrayLiteral("WIN1252"),
                      "Conjunto de caracteres");
    if (!garbageCollection_) {
        dpb.append(static_cast<char>(isc_dpb_no_garbage_collect));
        dpb.append('\0');
    }
    if (!databaseTriggers_) {
        dpb.append(static_cast<char>(isc_dpb_no_db_triggers));
        dpb.append('\1');
        dpb.append('\1');
    }

    const QByteArray file = name_.toUtf8();
    if (file.size() > 0x7FFF) {
        throw databaseError(QStringLiteral("Nome do banco de dados longo demais"));
    }
    whileFileReleased(
        [&] {
            StatusVector status(api);
            api.isc_attach_database(status, static_cast<short>(file.size()), file.constData(),
                                    &handle_, static_cast<short>(dpb.size()), dpb.constData());
            status.check();
        },
        fileWaitNotice_);

    std::optional<std::uint64_t> dialect;
    try {
        dialect = info(isc_info_db_sql_dialect);
    } catch (const Error&) {
        StatusVector detachStatus(api);
        api.isc_detach_database(detachStatus, &handle_);
        handle_ = 0;
        throw;
    }
    // Only databases older than dialects answer nothing, and those are dialect 1.
    dialect_ = static_cast<unsigned short>(std::min<std::uint64_t>(3, dialect.value_or(1)));
}

std::optional<std::uint64_t> Database::info(char item) {
    const FbApi& api = library_->api();
    const char items[] = {item, isc_info_end};
    char reply[64] = {};
    const Call call(*this);
    StatusVector status(api);
    api.isc_database_info(status, &handle_, sizeof items, items, sizeof reply, reply);
    status.check();
    return infoItem(api, reply, sizeof reply, item);
}

bool Database::forcedWrites() {
    return info(isc_info_forced_writes).value_or(0) != 0;
}

bool Database::readOnly() {
    return info(isc_info_db_read_only).value_or(0) != 0;
}

bool Database::limboTransactions() {
    // The reply holds one item for each such transaction, none when there is none.
    return info(isc_info_limbo).has_value();
}

std::uint64_t Database::nextTransaction() {
    const std::optional<std::uint64_t> next = info(isc_info_next_transaction);
    if (!next) {
        throw databaseError(
            QStringLiteral("O servidor não informou o número da próxima transação"));
    }
    return *next;
}

Database::Call::Call(Database& database, bool statement) : database_(database) {
    if (database_.cancellation_) {
        database_.cancellation_->enter(&database_, statement);
    }
}

Database::Call::~Call() {
    if (database_.cancellation_) {
        database_.cancellation_->leave(&database_);
    }
}

void Database::cancelCall() {
    // A call that ends meanwhile makes this one fail harmlessly: nothing is under way then.
    StatusVector status(library_->api());
    library_->api().fb_cancel_operation(status, &handle_, fb_cancel_raise);
}

void Database::abandon() noexcept {
    if (!connected())
        return;
    abortFromElsewhere()();
    // What the server had of them ended with the connection; the client's own objects stay
    // until the library's shutdown.
    for (Transaction* transaction : transactions_) transaction->handle_ = 0;
    handle_ = 0;
    dialect_ = 3;
}

std::function<void()> Database::abortFromElsewhere() const {
    // The handle's value, not this object's member, which the other thread may be clearing:
    // the client knows a closed handle no more, and then does nothing.
    return [library = library_, handle = handle_]() mutable {
        StatusVector status(library->api());
        library->api().fb_cancel_operation(status, &handle, fb_cancel_abort);
    };
}

void Database::close() {
    if (!connected()) {
        return;
    }
    // Firebird refuses to detach while a transaction is open.
    for (Transaction* transaction : transactions_) {
        if (transaction->active()) {
            transaction->commit();
        }
    }
    StatusVector status(library_->api());
    library_->api().isc_detach_database(status, &handle_);
    dialect_ = 3;
    // An attachment the server has already dropped is closed: nothing is left to detach.
    if (status.connectionLost()) {
        handle_ = 0;
        return;
    }
    status.check();
}
