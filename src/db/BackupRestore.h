#pragma once

#include <QString>
#include <functional>

class ClientLibrary;

// Who asks the services manager, and which one: "service_mgr" (embedded) or
// "HOST:service_mgr".
struct ServiceLogin {
    QString serviceName;
    QString userName;  // empty: none passed
    QString password;  // empty: none passed
};

// A backup of the current record versions only: garbage collection is skipped, since the
// old versions are left behind anyway. File names are as the service's machine sees them.
// `waiting` runs between the service's answers; failures throw DatabaseError.
void backupDatabase(const ClientLibrary& library, const ServiceLogin& login,
                    const QString& databaseFile, const QString& backupFile,
                    const std::function<void()>& waiting);

// Restores a backup into a database file that must not exist yet. Page size, dialect,
// character set, forced writes, sweep interval and the other properties come from the backup.
void restoreDatabase(const ClientLibrary& library, const ServiceLogin& login,
                     const QString& backupFile, const QString& databaseFile,
                     const std::function<void()>& waiting);
