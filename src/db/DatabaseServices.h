#pragma once

#include "Patience.h"

#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class ClientLibrary;
class Database;
struct DatabaseLocation;

// Who asks the services manager, and which one: "service_mgr" (embedded) or
// "HOST:service_mgr".
struct ServiceLogin {
    QString serviceName;
    QString userName;  // empty: none passed
    QString password;  // empty: none passed
};

// The services manager of the engine that serves the location, with the database's login.
ServiceLogin serviceLoginFor(const Database& database, const DatabaseLocation& location);

// Who may attach to a database: everyone (Online), only SYSDBA and the owner (Multi), one
// attachment of theirs (Single), nobody (Full).
enum class ShutdownMode { Online, Multi, Single, Full };
// The mode of MON$DATABASE.MON$SHUTDOWN_MODE's number (0 online to 3 full).
ShutdownMode shutdownModeOf(qint64 code);

// What the header page of a database file says, read by the service from the file itself,
// so it answers for a database in full shutdown too. The header is exact once no attachment
// is left on the file.
struct DatabaseHeader {
    std::uint64_t nextTransaction = 0;
    ShutdownMode shutdownMode = ShutdownMode::Online;
    bool forcedWrites = false;
};

// Every call takes file names as the service's machine sees them and throws Error
// with the service's message when the service refuses.

// Turns forced writes on (every page write waits for the disk) or off.
void setForcedWrites(const ClientLibrary& library, const ServiceLogin& login,
                     const QString& databaseFile, bool on);

// Takes the database from one mode to the other (and, given, sets forced writes first). A stricter
// mode is refused while any attachment it would not let in is on the database: nobody is ever
// thrown out.
void changeShutdownMode(const ClientLibrary& library, const ServiceLogin& login,
                        const QString& databaseFile, ShutdownMode from, ShutdownMode to,
                        std::optional<bool> forcedWrites = std::nullopt);

DatabaseHeader readHeader(const ClientLibrary& library, const ServiceLogin& login,
                          const QString& databaseFile);

// A backup of the current record versions (no garbage collection, no database triggers)
// streamed straight into a restore to a new file, which must not exist yet: no backup file
// is ever written. The new file takes the page size, dialect, character set, forced writes and
// the other properties of the original. `restoreLogin` names the user who owns the new
// database where the service lets a name be chosen (the embedded engine).
//
// Where named pipes exist (BackupPipe::available()), `pipeFile` names the pipe the backup
// writes by name and this process reads, in a folder the service's machine shares; the backup
// then reports, table by table, how many records it wrote. Empty, the backup comes through the
// service's standard output, several times slower, and reports nothing.
struct CopyHooks {
    // Right after the backup has ended, while the restore still writes; on the copy's own
    // thread where it has one, while the calling thread touches nothing the hook does.
    std::function<void()> backupFinished;
    // Each table whose data the copy starts, on the calling thread.
    std::function<void(const QString& table)> tableStarted;
    // The pipe has been made, before anyone is told its name.
    std::function<void(const QString& pipe)> pipeMade;
    // Between two questions to the services, on the calling thread; throwing from it abandons
    // the copy.
    std::function<void()> waiting;
};
// How long the copy waits for something that should come, before it gives up: data from the
// backup while it works, and the end of the pipe once the backup has ended (a writer of
// someone else's still holding the pipe would otherwise stall the copy for as long as it does).
struct CopyLimits {
    int stallMs = Patiences::backupStallMs;
    int drainMs = Patiences::backupDrainMs;
};
// How the restore may work: with this many workers of its own (Firebird 5.0 and later; 1
// asks for none, and sends the engine nothing it might not know).
struct CopyOptions {
    int restoreWorkers = 1;
};
struct CopyReport {
    bool counted = false;                  // the backup reported its counts
    QMap<QString, qint64> recordsByTable;  // the records it wrote of each table
};
CopyReport copyThroughBackup(const ClientLibrary& library, const ServiceLogin& backupLogin,
                             const ServiceLogin& restoreLogin, const QString& databaseFile,
                             const QString& newFile, const QString& pipeFile,
                             const CopyHooks& hooks, const CopyLimits& limits = {},
                             const CopyOptions& options = {});
