#pragma once

#include <QString>

// Where a connection string puts its database: the server part ("HOST:" or "HOST/port:",
// empty for a local path opened by the embedded engine) and the file as that server sees it.
// "C:\..." is a local path, not a server named C.
struct DatabaseLocation {
    QString server;  // "HOST" or "HOST/port"; empty when local
    QString file;
    bool plain = true;  // false for forms this tool does not take apart (URLs, \\host\...)

    static DatabaseLocation parse(const QString& connectionString);

    // The same server with another file: what to attach to for a file in the same folder.
    QString connectionStringFor(const QString& otherFile) const;
    // "service_mgr", or "HOST:service_mgr" for the database's server.
    QString serviceName() const;
};
