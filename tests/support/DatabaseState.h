#pragma once

// The state of a database file beyond its rows, as the tests set and check it: forced
// writes and the shutdown mode (through the services manager), and file systems of a chosen
// size for the cases where the disk fills.

#include "DatabaseServices.h"

#include <QString>
#include <QTemporaryDir>
#include <cstdint>

// A local path opens through the embedded services manager, serverPath(...) through the
// local server's, as SYSDBA.
DatabaseHeader headerOf(const QString& path);
void setForcedWritesOf(const QString& path, bool on);
void setShutdownModeOf(const QString& path, ShutdownMode from, ShutdownMode to);

// The id of a process that has ended, for files "left by a run that died".
std::int64_t deadProcessId();

// The journal a run of process `pid` would have left beside the local database file, as the
// tool writes it (private to this user, naming the file), with `changes` as its last line
// ("changes forced_writes=on shutdown_mode=online"); `contents` replaces it all when given.
// Returns its path.
QString plantJournal(const QString& databaseFile, std::int64_t pid, const QByteArray& changes,
                     const QByteArray& contents = QByteArray());

// A tmpfs of the given size mounted on a temporary folder (root only: available() says
// whether it could be made). fill() takes space away with a file of its own (in the folder
// "espaco") until only `leave` bytes are free; empty() gives it back.
class SmallDisk {
public:
    explicit SmallDisk(std::int64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return mounted_; }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }
    std::int64_t freeBytes() const;
    void fill(std::int64_t leave);
    void empty();
    // Mounted again for reading only, as a CD or a write-protected drive is; false when refused.
    bool makeReadOnly();

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};
