#include "BackupPipe.h"

#include "Error.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What the pipe holds between the backup's writes and this end's reads. At the system's 64 KiB
// the backup waits for the restore at every few of its blocks and both go in lock-step; with
// 1 MiB (the most an unprivileged process may ask of Linux by default, fs.pipe-max-size) each
// works at its own pace. A system that refuses keeps its own size: the copy is only slower.
constexpr int pipeBytes = 1 << 20;

void widen(int descriptor) {
#ifdef F_SETPIPE_SZ
    ::fcntl(descriptor, F_SETPIPE_SZ, pipeBytes);
#else
    (void)descriptor;
#endif
}

}  // namespace

bool BackupPipe::available() {
    return true;
}

bool BackupPipe::availableToServers() {
    return true;
}

BackupPipe::BackupPipe(QString path) : path_(std::move(path)) {
    // A writer whose reader has gone must fail with EPIPE, not end the process: the embedded
    // engine writes the pipe from inside this one.
    ::signal(SIGPIPE, SIG_IGN);
    const QByteArray name = QFile::encodeName(path_);
    // Private to this user from the moment it exists, whatever the umask; made only where
    // nothing of that name is (mkfifo fails on a name that exists, a link included).
    if (::mkfifo(name.constData(), 0600) != 0) {
        const int error = errno;
        throw systemError(Error::Kind::Pipe,
                          QStringLiteral("Não foi possível criar o canal %1: %2")
                              .arg(path_, QString::fromLocal8Bit(std::strerror(error))),
                          error);
    }
    // Opened first and without waiting, so the writer's own opening never waits either.
    descriptor_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor_ < 0) {
        const int error = errno;
        ::unlink(name.constData());
        throw systemError(Error::Kind::Pipe,
                          QStringLiteral("Não foi possível abrir o canal %1: %2")
                              .arg(path_, QString::fromLocal8Bit(std::strerror(error))),
                          error);
    }
    widen(descriptor_);
}

BackupPipe::~BackupPipe() {
    close();
    const QByteArray name = QFile::encodeName(path_);
    if (::unlink(name.constData()) != 0)
        ::rmdir(name.constData());
}

void BackupPipe::close() {
    if (descriptor_ < 0) {
        return;
    }
    // A writer that has not opened the pipe yet would wait for a reader for ever once this
    // end is closed: a folder takes the pipe's name first, so its open fails at once, and a
    // writer already on the pipe meets a closed end and gives up.
    const QByteArray name = QFile::encodeName(path_);
    if (::unlink(name.constData()) == 0) {
        ::mkdir(name.constData(), S_IRWXU);
    }
    ::close(descriptor_);
    descriptor_ = -1;
}

bool BackupPipe::read(QByteArray& into, qsizetype limit, int waitMs) {
    if (descriptor_ < 0) {
        return false;
    }
    pollfd waiting{descriptor_, POLLIN, 0};
    if (::poll(&waiting, 1, waitMs) <= 0) {
        return true;  // nothing yet
    }
    const qsizetype start = into.size();
    into.resize(start + limit);
    const ssize_t count = ::read(descriptor_, into.data() + start, static_cast<size_t>(limit));
    into.resize(start + (count > 0 ? count : 0));
    if (count > 0) {
        writerSeen_ = true;
        return true;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    // End of file: with no writer yet, a pipe nobody has opened for writing reads as ended
    // too, so it counts only once a writer has been there.
    if (count == 0 && !writerSeen_) {
        ::usleep(1000);
        return true;
    }
    return false;
}
