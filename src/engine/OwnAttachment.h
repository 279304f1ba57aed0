#pragma once

#include <QString>
#include <functional>
#include <memory>

class Cancellation;
class Database;
class Transaction;

// An attachment of its own to the database, open, with the run's login, its calls going
// through the run's cancellation. It collects no garbage (the file is about to be written
// without the old versions, so collecting them would only cost time) and fires no ON CONNECT
// trigger (which could write to the file it looks at).
std::unique_ptr<Database> ownAttachment(const Database& run, const QString& connectionString,
                                        Cancellation& cancellation);

// Runs `work` on such an attachment, in a transaction of its own that it then commits, and
// detaches.
void onOwnAttachment(const Database& run, const QString& connectionString,
                     Cancellation& cancellation,
                     const std::function<void(Database&, Transaction&)>& work);

// How many attachments besides the one it makes itself the database has (the engine's own
// left out); 0 when it can't tell, as when the file is shut to everyone.
qint64 otherAttachments(const Database& run, const QString& connectionString,
                        Cancellation& cancellation, bool newMonitoring);
