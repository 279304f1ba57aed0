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

bool BackupPipe::available() {
    return true;
}

BackupPipe::BackupPipe(QString path) : path_(std::move(path)) {
    // A writer whose reader has gone must fail with EPIPE, not end the process: the embedded
    // engine writes the pipe from inside this one.
    ::signal(SIGPIPE, SIG_IGN);
    const QByteArray name = QFile::encodeName(path_);
    // The folder it is made in decides who may reach it; the pipe itself holds no data.
    if (::mkfifo(name.constData(), 0666) != 0 || ::chmod(name.constData(), 0666) != 0) {
        throw databaseError(QStringLiteral("Não foi possível criar o canal %1: %2")
                                .arg(path_, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Opened first and without waiting, so the writer's own opening never waits either.
    descriptor_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) {
        const int error = errno;
        ::unlink(name.constData());
        throw databaseError(QStringLiteral("Não foi possível abrir o canal %1: %2")
                                .arg(path_, QString::fromLocal8Bit(std::strerror(error))));
    }
}

BackupPipe::~BackupPipe() {
    close();
    ::unlink(QFile::encodeName(path_).constData());
}

void BackupPipe::close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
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
