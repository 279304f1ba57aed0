#pragma once

#include "DatabaseLocation.h"
#include "DatabaseServices.h"

#include <QString>

class Database;
class Transaction;

// What the run's attachment tells of the database and of the engine behind it, read once
// after connecting.
struct DatabaseFacts {
    int major = 3, minor = 0;    // of the engine's version
    bool served = false;         // a server does the work, not the engine inside this process
    std::int64_t serverPid = 0;  // the process that serves the attachment (this one, embedded)
    bool readOnly = false;       // the file's own settings
    bool forcedWrites = true;
    ShutdownMode mode = ShutdownMode::Online;
    // Firebird 5.0 and later: the most parallel workers the engine lets an attachment have
    // (its MaxParallelWorkers, where the login may read the engine's settings; else 1).
    int maxParallelWorkers = 1;
    // Firebird 3 and later: the monitoring tables name the tables written, the database's
    // owner, and the engine's own attachments.
    bool newMonitoring() const { return major >= 3; }
    // Firebird 5.0 and later: a restore may have parallel workers.
    bool parallelRestore() const { return major >= 5; }

    static DatabaseFacts of(Database& database, Transaction& transaction);
};

// What a run works on, in one value: the connection string as the path box gives it, where it
// puts the database, the file itself when this machine sees it, and the services manager that
// serves it with the run's login.
struct Target {
    QString connectionString;
    DatabaseLocation location;
    // The file the path finally names, through links, when it is a file of this machine (a
    // plain path, or a server on this machine); empty otherwise.
    QString localFile;
    ServiceLogin login;

    // Resolves the connection string, with the database's login; reads no database.
    static Target of(const QString& connectionString, const Database& database);

    bool local() const { return !localFile.isEmpty(); }
    // The name the services manager of the location gives a file: the resolved local file
    // where there is one (the server opens the same file), else the server's own path.
    QString serviceFile() const { return local() ? localFile : location.file; }
    // A plain path the client took to a server on this machine (when the embedded engine could
    // not open the file): the services go to the same server.
    void servedLocally();
    // What to attach to for another file of this machine, through the same server.
    QString connectionStringFor(const QString& file) const {
        return location.connectionStringFor(file);
    }
};
