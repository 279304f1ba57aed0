/*
 * Runs one SQL statement and reports how many rows it touched. The connection is opened first and
 * the transaction started next, since both handles go into the prepare and execute calls. The
 * statement is then asked for its record counts, and the tagged reply is decoded into the returned
 * totals.
 */
#include "Query.h"

#include "ClientLibrary.h"
#include "Cp1252.h"
#include "Database.h"
#include "StatementHandle.h"
#include "StatusVector.h"
#include "Transaction.h"

namespace {

// The isc_info_sql_records reply: the item, its length, then one cluster per kind of count
// (tag, 2-byte length, value), read defensively.
RowsAffected rowsFrom(const FbApi& api, const char* reply, int size) {
    RowsAffected rows;
    // A reply too short for its header, or one that opens with another item, leaves all three
    // counts at zero.
    if (size < 3 || reply[0] != isc_info_sql_records) {
        return rows;
    }
    // Clusters start at 3, past the item byte and its two-byte length; the bound keeps a cluster's
    // own three header bytes inside the buffer.
    for (int pos = 3; pos + 3 <= size && reply[pos] != isc_info_end;) {
        const char kind = reply[pos];
        const int length = static_cast<int>(api.isc_vax_integer(reply + pos + 1, 2));
        // A value that would run past the buffer ends the walk, keeping the counts already read.
        if (length < 0 || pos + 3 + length > size) {
            break;
        }
        const std::int64_t count = api.isc_portable_integer(
            reinterpret_cast<const ISC_UCHAR*>(reply + pos + 3), static_cast<short>(length));
        if (kind == isc_info_req_insert_count) {
            rows.inserted = count;
        } else if (kind == isc_info_req_update_count) {
            rows.updated = count;
        } else if (kind == isc_info_req_delete_count) {
            rows.deleted = count;
        }
        // With a 4-byte value, the first cluster moves pos from 3 to 10.
        pos += 3 + length;
    }
    return rows;
}

}  // namespace

Query::Query(Database& database, Transaction& transaction)
    : database_(database), transaction_(transaction) {}

RowsAffected Query::execute() {
    if (!database_.connected()) {
        database_.open();
    }
    if (!transaction_.active()) {
        transaction_.start();
    }
    const QByteArray text = toCp1252(sql_);
    const FbApi& api = database_.library().api();
    const Database::Call call(database_, true);
    StatementHandle statement(api, database_.handle());
    // Length 0 means "up to the terminating NUL", for texts too long for the length argument.
    const auto length = static_cast<unsigned short>(text.size() <= 0xFFFF ? text.size() : 0);
    StatusVector prepareStatus(api);
    api.isc_dsql_prepare(prepareStatus, transaction_.handle(), statement.get(), length,
                         text.constData(), database_.sqlDialect(), nullptr);
    prepareStatus.check();
    StatusVector executeStatus(api);
    api.isc_dsql_execute(executeStatus, transaction_.handle(), statement.get(), SQLDA_VERSION1,
                         nullptr);
    executeStatus.check();

    const char items[] = {isc_info_sql_records, isc_info_end};
    char reply[64] = {};
    StatusVector infoStatus(api);
    api.isc_dsql_sql_info(infoStatus, statement.get(), sizeof items, items, sizeof reply, reply);
    // The statement has already run by now, so a failed count query gives zeros instead of an
    // error.
    return infoStatus.failed() ? RowsAffected() : rowsFrom(api, reply, sizeof reply);
}
