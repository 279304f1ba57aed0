#pragma once

#include <QByteArray>
#include <QString>

// A named pipe (FIFO) that a backup service writes as its backup file and this process reads:
// the backup leaves the engine as fast as the engine writes files, and no backup file is ever
// on the disk. POSIX only: elsewhere available() is false and the copy streams through the
// service's standard output instead.
class BackupPipe {
public:
    // Makes the pipe at `path` (which must not exist), private to this process's user, and
    // opens its reading end. Throws Error.
    explicit BackupPipe(QString path);
    ~BackupPipe();  // closes the reading end (a writer still on it gets EPIPE) and removes it
    BackupPipe(const BackupPipe&) = delete;
    BackupPipe& operator=(const BackupPipe&) = delete;

    static bool available();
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
};
