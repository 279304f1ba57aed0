#pragma once

#include <QByteArray>
#include <QString>

#ifdef _WIN32
#include <memory>
#endif

// A named pipe (FIFO) that a backup service writes as its backup file and this process reads:
// the backup leaves the engine as fast as the engine writes files, and no backup file is ever
// on the disk. On Windows it is a named pipe of the pipe namespace (\\.\pipe\...), whose
// name the Windows half chooses itself; path() gives it.
class BackupPipe {
public:
    // Makes the pipe at `path` (which must not exist), private to this process's user, and
    // opens its reading end. Throws an Error. (Windows: `path` goes unused; the pipe gets a
    // name of its own and lets in this user only.)
    explicit BackupPipe(QString path);
    ~BackupPipe();  // closes the reading end (a writer still on it gets EPIPE) and removes it
    BackupPipe(const BackupPipe&) = delete;
    BackupPipe& operator=(const BackupPipe&) = delete;

    static bool available();
    // Whether a server, running as a user of its own, can be let write it too (POSIX: the
    // pipe can be given to that user; Windows: the pipe lets in this user only).
    static bool availableToServers();
    QString path() const { return path_; }

    // Appends what has come, at most `limit` bytes, waiting up to `waitMs` for the first of
    // them. False once the writer has closed its end and everything has been read.
    bool read(QByteArray& into, qsizetype limit, int waitMs);

    // A writer has opened the pipe and written to it.
    bool writerSeen() const { return writerSeen_; }

    // Stops reading: closes the reading end, so a writer still on it fails instead of waiting.
    void close();

private:
    QString path_;
    int descriptor_ = -1;
    bool writerSeen_ = false;
#ifdef _WIN32
    // The Windows half: its pipe handle and the overlapped wait or read under way on it, so
    // that a read can give up after waitMs; waiting for a writer of this process only.
    struct Overlapped;
    std::unique_ptr<Overlapped> overlapped_;
    bool listen();
    bool accept();
#endif
};
