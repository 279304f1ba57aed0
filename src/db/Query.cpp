#include "Query.h"

#include "ClientLibrary.h"
#include "Cp1252.h"
#include "Database.h"
#include "StatusVector.h"
#include "Transaction.h"

Query::Query(Database& database, Transaction& transaction)
    : database_(database), transaction_(transaction) {}

void Query::close() {
    // Statements run through isc_dsql_execute_immediate, so no statement handle outlives
    // execute(): there is nothing to release.
}

void Query::execute() {
    close();
    if (!database_.connected()) {
        database_.open();
    }
    if (!transaction_.active()) {
        transaction_.start();
    }
    const QByteArray text = toCp1252(sql_);
    const FbApi& api = database_.library().api();
    const Database::Call call(database_, true);
    StatusVector status(api);
    // Length 0 means "up to the terminating NUL", for texts too long for the length argument.
    const auto length = static_cast<unsigned short>(text.size() <= 0xFFFF ? text.size() : 0);
    api.isc_dsql_execute_immediate(status, database_.handle(), transaction_.handle(), length,
                                   text.constData(), database_.sqlDialect(), nullptr);
    status.check();
}
