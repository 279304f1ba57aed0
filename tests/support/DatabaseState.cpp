#include "DatabaseState.h"

#include "LocalFile.h"
#include "RunJournal.h"

#include "ClientLibrary.h"
#include "TestDatabase.h"

#include <QFile>
#include <QProcess>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

struct Target {
    ServiceLogin login;
    QString file;
};

Target targetOf(const QString& path) {
    const QString prefix = serverPath(QString());
    if (path.startsWith(prefix))
        return {{serverServices(), QStringLiteral("SYSDBA"), serverPassword()},
                path.mid(prefix.size())};
    return {{QStringLiteral("service_mgr"), QStringLiteral("SYSDBA"), QString()}, path};
}

#ifndef Q_OS_WIN
// In a folder of its own, which is there from the start, so the files beside it are the
// test's alone.
QString fillerOf(const QString& folder) {
    return folder + QStringLiteral("/espaco/filler");
}
#endif

}  // namespace

DatabaseHeader headerOf(const QString& path) {
    const Target target = targetOf(path);
    return readHeader(*testLibrary(), target.login, target.file);
}

void setForcedWritesOf(const QString& path, bool on) {
    const Target target = targetOf(path);
    setForcedWrites(*testLibrary(), target.login, target.file, on);
}

void setShutdownModeOf(const QString& path, ShutdownMode from, ShutdownMode to) {
    const Target target = targetOf(path);
    changeShutdownMode(*testLibrary(), target.login, target.file, from, to);
}

std::int64_t deadProcessId() {
    QProcess process;
#ifdef Q_OS_WIN
    process.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("exit")});
#else
    process.start(QStringLiteral("true"), QStringList());
#endif
    process.waitForStarted();
    // The id has to be read before the wait below, since QProcess reports 0 once the process has
    // ended. After that wait the id belongs to no running process, though the system may hand it
    // out again later.
    const std::int64_t id = process.processId();
    process.waitForFinished();
    return id;
}

#ifndef Q_OS_WIN

SmallDisk::SmallDisk(std::int64_t bytes) {
    const QByteArray options = "size=" + QByteArray::number(qint64(bytes)) + ",mode=1777";
    mounted_ = ::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", 0,
                       options.constData()) == 0;
    if (mounted_)
        ::mkdir(QFile::encodeName(folder_.path() + QStringLiteral("/espaco")).constData(), 0700);
}

// MNT_DETACH unmounts even while a file is still open there. This runs before the members are
// destroyed, so the folder is uncovered by then.
SmallDisk::~SmallDisk() {
    if (mounted_)
        ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

bool SmallDisk::makeReadOnly() {
    return mounted_ && ::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs",
                               MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

std::int64_t SmallDisk::freeBytes() const {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder_.path()).constData(), &info) != 0)
        return -1;
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

void SmallDisk::fill(std::int64_t leave) {
    // With 1000000 bytes free and 200000 to leave, 800000 are taken. A failed reading of -1 gives
    // a negative amount, so nothing is written.
    const std::int64_t take = freeBytes() - leave;
    if (take <= 0)
        return;
    // A filler from an earlier call is kept and extended from its end. posix_fallocate reserves
    // real blocks, where a merely lengthened file would use no space.
    const int file = ::open(QFile::encodeName(fillerOf(path())).constData(),
                            O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (file < 0)
        return;
    ::posix_fallocate(file, ::lseek(file, 0, SEEK_END), take);
    ::close(file);
}

void SmallDisk::empty() {
    QFile::remove(fillerOf(path()));
}

#else

SmallDisk::SmallDisk(std::int64_t) {}
SmallDisk::~SmallDisk() = default;
std::int64_t SmallDisk::freeBytes() const {
    return -1;
}
void SmallDisk::fill(std::int64_t) {}
void SmallDisk::empty() {}
bool SmallDisk::makeReadOnly() {
    return false;
}

#endif

// Writes a journal as a run with this process id would name it. The resolved path goes into both
// the file name and the header, so the two agree. Non-empty contents replace everything, header
// and changes included, which allows a malformed journal.
QString plantJournal(const QString& databaseFile, std::int64_t pid, const QByteArray& changes,
                     const QByteArray& contents) {
    const QString resolved = LocalFile::resolved(databaseFile);
    const QString path =
        RunJournal::prefixOf(resolved) + QString::number(pid) + QStringLiteral(".journal");
    QFile journal(path);
    journal.open(QIODevice::WriteOnly | QIODevice::Truncate);
    journal.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    journal.write(contents.isEmpty()
                      ? RunJournal::header(resolved, LocalFile::identityOf(resolved)) + changes +
                            '\n'
                      : contents);
    journal.close();
    return path;
}
