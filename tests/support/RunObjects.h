#pragma once

#include "Database.h"
#include "PreparationRun.h"
#include "Query.h"
#include "RecordingView.h"
#include "TestDatabase.h"
#include "Transaction.h"

// The window's three database objects, for one run. A password is given only where the run
// may go through the server.
struct RunObjects {
    Database database{testLibrary()};
    Transaction transaction{database};
    Query query{database, transaction};
    explicit RunObjects(const QString& password = QString()) {
        database.setUserName(QStringLiteral("SYSDBA"));
        database.setPassword(password);
    }
    PreparationRun run(RecordingView& view) { return {view, database, transaction, query}; }
};
