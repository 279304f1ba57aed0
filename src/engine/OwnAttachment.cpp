/*
 * Opens a second connection with the run's library and login, either handed to the caller or
 * wrapped around one piece of work. The attachment count is built on that wrapper.
 */
#include "OwnAttachment.h"

#include "ClientLibrary.h"
#include "Database.h"
#include "Error.h"
#include "Select.h"
#include "Transaction.h"

std::unique_ptr<Database> ownAttachment(const Database& run, const QString& connectionString,
                                        Cancellation& cancellation) {
    auto database = std::make_unique<Database>(ClientLibrary::load(run.library().name()));
    database->setCancellation(&cancellation);
    database->setDatabaseName(connectionString);
    database->setUserName(run.userName());
    database->setPassword(run.password());
    // Both are attach parameters, so they must be set before open().
    database->setGarbageCollection(false);
    database->setDatabaseTriggers(false);
    database->open();
    return database;
}

void onOwnAttachment(const Database& run, const QString& connectionString,
                     Cancellation& cancellation,
                     const std::function<void(Database&, Transaction&)>& work) {
    const std::unique_ptr<Database> database = ownAttachment(run, connectionString, cancellation);
    Transaction transaction(*database);
    work(*database, transaction);
    // The work may have ended the transaction itself. If it throws, commit and close are skipped
    // and the transaction is destroyed before its database.
    if (transaction.active())
        transaction.commit();
    database->close();
}

// The run's own connection counts as another: with it and one more user attached, the result is 2.
qint64 otherAttachments(const Database& run, const QString& connectionString,
                        Cancellation& cancellation, bool newMonitoring) {
    qint64 others = 0;
    try {
        onOwnAttachment(run, connectionString, cancellation, [&](Database&, Transaction& t) {
            // Engines before Firebird 3.0 lack MON$SYSTEM_FLAG; naming it there would raise an
            // Error, read below as 0.
            others = selectCount(
                t, newMonitoring ? QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE "
                                                  "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                                                  "COALESCE(MON$SYSTEM_FLAG, 0) = 0")
                                 : QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE "
                                                  "MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
        });
    } catch (const Error&) {
        // Shut to everyone, or gone: nobody else is attached either.
    }
    // A count already read survives an Error from the commit or close.
    return others;
}
