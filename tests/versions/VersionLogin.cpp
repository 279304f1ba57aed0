// The part of tests/support/TestDatabase.h that the end-to-end checks use, for a Firebird
// version chosen by the environment instead of the local Debian 3.0 server: the client library
// is whatever libfbclient.so.2 the library path finds, and the password is the one the
// environment names (ISC_PASSWORD, which scripts/firebird-version prints for a version that
// checks passwords), never /etc/firebird/3.0/SYSDBA.password. So the checks of
// tests/e2e/OutcomeChecks.cpp run unchanged against 2.5, whose embedded engine checks
// passwords, and against versions whose files the local 3.0 engine cannot open.
#include "TestDatabase.h"

#include "ClientLibrary.h"
#include "Database.h"
#include "Transaction.h"

std::shared_ptr<const ClientLibrary> testLibrary() {
    // Kept for the whole process: fb_shutdown then runs once, at exit.
    static const std::shared_ptr<const ClientLibrary> library = ClientLibrary::load();
    return library;
}

QString serverPassword() {
    return qEnvironmentVariable("ISC_PASSWORD");
}

void connectTo(Database& database, const QString& path) {
    database.setDatabaseName(path);
    database.setUserName(QStringLiteral("SYSDBA"));
    database.setPassword(serverPassword());
}

std::vector<Row> rowsOf(const QString& path, const QString& select) {
    Database database(testLibrary());
    connectTo(database, path);
    database.open();
    Transaction transaction(database);
    std::vector<Row> rows = selectRows(transaction, select);
    if (transaction.active())
        transaction.commit();
    database.close();
    return rows;
}
