/*
 * Carries out the LocalFile operations with Linux and POSIX calls, from telling which file a name
 * stands for to replacing the original in one step. Helpers based on stat follow links to describe
 * the database file, while lstat, O_NOFOLLOW and the calls relative to an open folder deal with
 * names the run makes or removes. Where a pipe might stand at a name, the open does not wait and
 * fstat checks the type. Failures give a neutral value or an Error of kind File. HeldFile and
 * lockOf() are the two ends of one flock, and replace() needs syncToDisk() around its rename.
 */
#include "LocalFile.h"

#include "Error.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A refusal of the file system: its error number in the native part, its text in the message
// the sentence makes of it.
Error fileFailure(int number, const std::function<QString(const QString& reason)>& sentence) {
    // The number comes in as an argument because building the sentence may itself change errno.
    return systemError(Error::Kind::File, sentence(reasonOf(number)), number);
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

bool statOf(const QString& path, struct stat& info) {
    return ::stat(native(path).constData(), &info) == 0;
}

QString userName(std::uint32_t uid) {
    const passwd* entry = ::getpwuid(uid);
    // An account without an entry in the user database, as on a shared disk, is shown by its
    // number.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupName(std::uint32_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// Someone outside `like`'s readers may read a file of this owner group and mode.
bool readableByMore(std::uint32_t gid, std::uint32_t mode, const LocalFile::Ownership& like) {
    const bool othersMayReadLike = like.mode & S_IROTH;
    if ((mode & S_IROTH) && !othersMayReadLike) {
        return true;
    }
    // With an original of 0640 and group 10, a file of 0640 and group 20 gives true: group 20
    // could not read the original. With an original of 0644 everybody could, so the result is
    // false.
    const bool sameGroupMayReadLike = (like.mode & S_IRGRP) && like.group == gid;
    return (mode & S_IRGRP) && !othersMayReadLike && !sameGroupMayReadLike;
}

bool inGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    gid_t groups[256];
    // getgroups need not list the effective group, hence the separate test above. It returns -1
    // when the groups don't fit, and the loop then doesn't run.
    const int count = ::getgroups(256, groups);
    for (int i = 0; i < count; ++i) {
        if (groups[i] == group) {
            return true;
        }
    }
    return false;
}

// Removes what `name` is inside the open folder `parent`, never following a link.
bool removeAt(int parent, const char* name) {
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that is already gone counts as removed, here and in the calls below, so another
        // process cleaning up at the same time is no failure.
        return errno == ENOENT;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    }
    // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    DIR* entries = ::fdopendir(folder);
    // On success the stream owns the descriptor and closedir closes it; only after a failure must
    // it be closed by hand.
    if (!entries) {
        ::close(folder);
        return false;
    }
    bool all = true;
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        // The call stands left of && so that one entry that stays doesn't keep the others from
        // being tried.
        all = removeAt(::dirfd(entries), entry->d_name) && all;
    }
    ::closedir(entries);
    // The folder goes last, since the system removes only empty ones. The result is true only when
    // everything inside went too.
    return (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && all;
}

}  // namespace

QString LocalFile::resolved(const QString& path) {
    char buffer[PATH_MAX];
    // realpath fails when a part of the path doesn't exist; the fallback then makes the path
    // absolute without following links.
    if (::realpath(native(path).constData(), buffer)) {
        return QFile::decodeName(buffer);
    }
    return QFileInfo(path).absoluteFilePath();
}

int LocalFile::nameCount(const QString& path) {
    struct stat info {};
    return statOf(path, info) ? static_cast<int>(info.st_nlink) : 1;
}

bool LocalFile::replaceable(const QString& path) {
    const QString folder = folderOf(path);
    // Renaming and removing depend on the rights to the folder, not on the file's own write
    // permission, so only the folder is asked.
    if (::access(native(folder).constData(), W_OK | X_OK) != 0) {
        return false;
    }
    // In a folder with the sticky bit only the owners of the file or the folder may replace it.
    struct stat folderInfo {
    }, fileInfo{};
    if (!statOf(folder, folderInfo) || !statOf(path, fileInfo)) {
        return false;
    }
    const uid_t me = ::geteuid();
    // In a folder of mode 1777 owned by root, user 1000 may replace a file of its own but not one
    // of user 1001. Without the sticky bit the access test above is enough.
    return !(folderInfo.st_mode & S_ISVTX) || me == 0 || fileInfo.st_uid == me ||
           folderInfo.st_uid == me;
}

LocalFile::FolderRisk LocalFile::folderRisk(const QString& folder) {
    struct stat info {};
    if (!statOf(folder, info))
        return FolderRisk::None;  // nothing there: the run's own steps fail on it first
    const uid_t me = ::geteuid();
    // Root is accepted as owner because it could change anything here anyway. This test comes
    // first, so another user's folder of mode 0777 gives OwnedByAnother.
    if (info.st_uid != me && info.st_uid != 0)
        return FolderRisk::OwnedByAnother;
    // A folder of mode 0775 is a risk; 1777 is not, since the sticky bit keeps others from
    // renaming entries they don't own.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
        return FolderRisk::OthersMayWrite;
    return FolderRisk::None;
}

LocalFile::FolderHold::FolderHold(const QString&) {}

LocalFile::FolderHold::~FolderHold() = default;

std::int64_t LocalFile::freeSpace(const QString& folder) {
    struct statvfs info {};
    if (::statvfs(native(folder).constData(), &info) != 0) {
        return -1;
    }
    // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize: 1000
    // blocks of 4096 give 4096000 bytes. Both are widened first so that the product is computed in
    // 64 bits.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

bool LocalFile::onReadOnlyMedium(const QString& path) {
    struct statvfs info {};
    return ::statvfs(native(path).constData(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

LocalFile::Entry LocalFile::entryAt(const QString& path) {
    struct stat info {};
    Entry entry;
    if (::lstat(native(path).constData(), &info) != 0) {
        // Any failure of lstat, not just an absent name, leaves the entry as Missing, neither
        // owned nor private.
        return entry;
    }
    entry.type = S_ISLNK(info.st_mode)    ? Entry::Type::Link
                 : S_ISDIR(info.st_mode)  ? Entry::Type::Folder
                 : S_ISREG(info.st_mode)  ? Entry::Type::File
                 : S_ISFIFO(info.st_mode) ? Entry::Type::Pipe
                                          : Entry::Type::Other;
    entry.ownedByMe = info.st_uid == ::geteuid();
    // 0600 and 0700 are private; 0640 is not, because of a single group bit.
    entry.privateToOwner = (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    entry.device = info.st_dev;
    entry.index = info.st_ino;
    return entry;
}

namespace {

// The identity of an open file, or of a path through links (`descriptor` AT_FDCWD).
QString identityAt(int descriptor, const char* path) {
    struct statx info {};
    // An empty path with AT_EMPTY_PATH makes statx describe the open descriptor itself, which is
    // how Witness asks about the file it holds.
    const int flags = *path ? AT_STATX_SYNC_AS_STAT : AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT;
    if (::statx(descriptor, path, flags, STATX_INO | STATX_BTIME, &info) != 0)
        return QString();
    // The third place stays open for what tells a reused inode apart: device 8:1 and inode 131
    // give "2049:131:" followed by a birth time, a generation or "-".
    QString identity = QStringLiteral("%1:%2:%3")
                           .arg(quint64(::makedev(info.stx_dev_major, info.stx_dev_minor)))
                           .arg(quint64(info.stx_ino));
    // The mask tells which fields the file system really filled in; asking for the birth time
    // doesn't guarantee it. The letters b and g keep a time from ever equalling a generation.
    if (info.stx_mask & STATX_BTIME)
        return identity.arg(QStringLiteral("b%1.%2")
                                .arg(qint64(info.stx_btime.tv_sec))
                                .arg(quint32(info.stx_btime.tv_nsec)));
    // No birth time here: the generation the file system gives each inode it hands out again.
    const int file = *path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : descriptor;
    unsigned int generation = 0;
    const bool known = file >= 0 && ::ioctl(file, FS_IOC_GETVERSION, &generation) == 0;
    // Only a descriptor opened here is closed; one passed in still belongs to the caller.
    if (*path && file >= 0)
        ::close(file);
    return identity.arg(known ? QStringLiteral("g%1").arg(generation) : QStringLiteral("-"));
}

}  // namespace

QString LocalFile::identityOf(const QString& path) {
    const QByteArray name = native(path);
    // An empty name must stop here, since identityAt would take it as a question about the
    // descriptor it is given.
    return name.isEmpty() ? QString() : identityAt(AT_FDCWD, name.constData());
}

LocalFile::Witness::Witness(const QString& path) {
    // Without waiting at the open, and a regular file only.
    const int descriptor = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return;
    }
    // Keeping the descriptor open also keeps the inode in use, so no new file can be given its
    // number while the witness holds it.
    handle_ = descriptor;
    identity_ = identityAt(descriptor, "");
}

LocalFile::Witness::~Witness() {
    letGo();
}

// Setting the handle to -1 makes a second call, or the destructor after a call, do nothing. isAt()
// still answers afterwards; currentPath() and removed() no longer can.
void LocalFile::Witness::letGo() {
    if (handle_ >= 0)
        ::close(int(handle_));
    handle_ = -1;
}

QString LocalFile::Witness::currentPath() const {
    if (handle_ < 0)
        return QString();
    char target[PATH_MAX + 1] = {};
    // The kernel keeps this link up to date through renames. For a removed file it adds "
    // (deleted)" to the name, which the identity check below then turns down.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(qint64(handle_));
    const ssize_t length = ::readlink(link.constData(), target, PATH_MAX);
    if (length <= 0)
        return QString();
    const QString name = QFile::decodeName(QByteArray(target, int(length)));
    // A file with no name any more, or one that is not where the link says: none.
    return identityOf(name) == identity_ ? name : QString();
}

bool LocalFile::Witness::removed() const {
    struct stat info {};
    // fstat asks the descriptor, so it works without a name. A file with two hard links that loses
    // one still counts 1 and is not removed.
    return handle_ >= 0 && ::fstat(int(handle_), &info) == 0 && info.st_nlink == 0;
}

LocalFile::Ownership LocalFile::ownershipOf(const QString& path) {
    struct stat info {};
    Ownership result;
    if (statOf(path, info)) {
        result.user = info.st_uid;
        result.group = info.st_gid;
        // Drops the file type and keeps the permission bits with setuid, setgid and sticky:
        // 0100640 becomes 0640.
        result.mode = info.st_mode & 07777;
    }
    return result;
}

void LocalFile::createPrivateFolder(const QString& folder) {
    // mkdir fails on any name that exists (a link, a folder someone made first), so what
    // comes out is the folder made here, whatever the umask: at most rwx for its owner.
    const QByteArray name = native(folder);
    if (::mkdir(name.constData(), S_IRWXU) != 0) {
        throw fileFailure(errno, [&](const QString& reason) {
            return QStringLiteral("Não foi possível criar a pasta %1: %2").arg(folder, reason);
        });
    }
    // Some file systems impose their own owner and modes and ignore those given to mkdir, so the
    // result is looked at before anything is put inside.
    const Entry made = entryAt(folder);
    if (made.type != Entry::Type::Folder || !made.ownedByMe || !made.privateToOwner) {
        ::rmdir(name.constData());
        throw fileError(
            QStringLiteral("A pasta %1 não ficou só deste usuário ao ser criada").arg(folder));
    }
}

LocalFile::Account LocalFile::accountOfProcess(std::int64_t pid) {
    Account account;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return account;
    bool user = false, group = false;
    // "Uid:  real effective saved fs": the effective one decides what it may open.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // simplified() turns the tabs into single spaces: "Uid: 1000 998 998 998" gives 998 at
        // index 2.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        if (fields[0] == "Uid:") {
            account.user = fields[2].toUInt(&user);
        } else if (fields[0] == "Gid:") {
            account.group = fields[2].toUInt(&group);
        }
    }
    // Both lines must have been found and parsed; half an account is never reported as known.
    account.known = user && group;
    return account;
}

LocalFile::Account LocalFile::ownerOf(const Ownership& ownership) {
    Account account;
    account.known = true;
    account.user = ownership.user;
    account.group = ownership.group;
    return account;
}

void LocalFile::shareWith(const QString& path, const Account& account) {
    const QByteArray name = native(path);
    struct stat info {};
    // Acts only on an entry of this user's that is no link, and has nothing to do when the account
    // is this same user.
    if (!account.known || ::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode) ||
        info.st_uid != ::geteuid() || account.user == ::geteuid()) {
        return;
    }
    // Root may give it to the account, and it stays private to one user; anyone else may open
    // it to the account's group, when this user belongs to that group too.
    const mode_t own = S_ISDIR(info.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    if (::geteuid() == 0) {
        ::chown(name.constData(), account.user, account.group);
        ::chmod(name.constData(), own);
        return;
    }
    // The group's bits are added only after the group was changed; otherwise the entry's former
    // group would be let in. A folder goes from 0700 to 0770, a pipe from 0600 to 0660.
    if (inGroup(account.group) &&
        ::chown(name.constData(), static_cast<uid_t>(-1), account.group) == 0) {
        const mode_t group = S_ISDIR(info.st_mode) ? S_IRWXG : (S_IRGRP | S_IWGRP);
        ::chmod(name.constData(), own | group);
    }
}

bool LocalFile::removeTree(const QString& folder) {
    return removeAt(AT_FDCWD, native(folder).constData());
}

bool LocalFile::removeEntry(const QString& path) {
    // Without AT_REMOVEDIR the call refuses a folder, so a whole tree can't go by mistake.
    return ::unlinkat(AT_FDCWD, native(path).constData(), 0) == 0 || errno == ENOENT;
}

QString LocalFile::takeOwnershipOf(const QString& path, const Ownership& like) {
    const QByteArray name = native(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw fileError(QStringLiteral("O arquivo %1 não existe").arg(path));
    }
    // The owner first: changing it may clear bits the mode then sets again.
    QString notKept;
    if ((info.st_uid != like.user || info.st_gid != like.group) &&
        ::lchown(name.constData(), like.user, like.group) != 0) {
        // Kept as a sentence rather than thrown: the work goes on to the mode even when the owner
        // can't be changed.
        notKept = QStringLiteral(
                      "O arquivo regravado pertence a %1:%2, e não a %3:%4 como o "
                      "original: só o administrador do sistema pode mudar o dono")
                      .arg(userName(info.st_uid), groupName(info.st_gid), userName(like.user),
                           groupName(like.group));
        ::lstat(name.constData(), &info);
    }
    // A failed chmod stops the run only when the bits left in place let in more readers. A file
    // still at 0600 for an original of 0640 is merely stricter and is accepted.
    if ((info.st_mode & 07777) != like.mode && ::chmod(name.constData(), like.mode) != 0 &&
        readableByMore(info.st_gid, info.st_mode, like)) {
        throw fileFailure(errno, [&](const QString& reason) {
            return QStringLiteral(
                       "O arquivo regravado poderia ser lido por quem não pode "
                       "ler o original, e suas permissões não puderam ser "
                       "ajustadas: %1")
                .arg(reason);
        });
    }
    return notKept;
}

QString LocalFile::applySecurity(const QString&, const Ownership&) {
    return QString();  // owner and mode came with takeOwnershipOf
}

void LocalFile::syncToDisk(const QString& path) {
    // Never waits at the open (a pipe someone put at the name), and syncs files and folders
    // alone.
    const int descriptor =
        ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        ::close(descriptor);
        return;
    }
    // Linux syncs through a read-only descriptor too, which is what lets a folder be synced at
    // all.
    const int result = ::fsync(descriptor);
    // Saved at once, because close may overwrite errno before the message is made.
    const int fsyncError = errno;
    ::close(descriptor);
    if (result != 0) {
        throw fileFailure(fsyncError, [&](const QString& reason) {
            return QStringLiteral("Não foi possível gravar %1 no disco: %2").arg(path, reason);
        });
    }
}

void LocalFile::replace(const QString& replacement, const QString& original) {
    // The new file's pages reach the disk before its name replaces the old one's, and the
    // folder's new entry right after: a crash then leaves one whole file or the other.
    syncToDisk(replacement);
    // rename swaps the name in one step only within one file system; across two it fails and the
    // original stays as it was.
    if (::rename(native(replacement).constData(), native(original).constData()) != 0) {
        throw fileFailure(errno, [&](const QString& reason) {
            return QStringLiteral("Não foi possível substituir o arquivo original: %1").arg(reason);
        });
    }
    // An error thrown here comes after the rename, so the original's name already holds the new
    // file.
    syncToDisk(folderOf(original));
}

bool LocalFile::makePrivate(const QString& path) {
    const int descriptor =
        ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat info {};
    // Checks and changes go through the same descriptor, so swapping the name in between can't
    // direct the new mode at another file.
    const bool made = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_uid == ::geteuid() && ::fchmod(descriptor, S_IRUSR | S_IWUSR) == 0;
    ::close(descriptor);
    return made;
}

LocalFile::HeldFile::HeldFile(QString path) : path_(std::move(path)) {
    const int descriptor =
        ::open(native(path_).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw fileFailure(errno, [&](const QString& reason) {
            return QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(path_, reason);
        });
    }
    // Another process may look at the new file's lock between its creation and this call; LOCK_NB
    // makes that an error instead of a wait. The destructor doesn't run when a constructor throws,
    // so the descriptor and the file are cleared away by hand.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(native(path_).constData());
        throw fileFailure(error, [&](const QString& reason) {
            return QStringLiteral("Não foi possível reservar o arquivo %1: %2").arg(path_, reason);
        });
    }
    handle_ = descriptor;
}

LocalFile::HeldFile::~HeldFile() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

void LocalFile::HeldFile::append(const QByteArray& bytes) {
    const int descriptor = static_cast<int>(handle_);
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may take only part: if 60 of 100 bytes go, the next turn starts at byte 60 with 40
        // left. The descriptor's own position makes each call continue after the last.
        const ssize_t count =
            ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw fileFailure(errno, [&](const QString& reason) {
                return QStringLiteral("Não foi possível gravar %1: %2").arg(path_, reason);
            });
        }
        written += count;
    }
    // One sync after the whole loop is enough; when append returns, all its bytes are on the disk.
    if (::fsync(descriptor) != 0) {
        throw fileFailure(errno, [&](const QString& reason) {
            return QStringLiteral("Não foi possível gravar %1 no disco: %2").arg(path_, reason);
        });
    }
}

// The name goes before the lock does. The other way round, another run could find the file
// unlocked and take it for one left by a dead run.
void LocalFile::HeldFile::remove() {
    if (handle_ < 0) {
        return;
    }
    ::unlink(native(path_).constData());
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

LocalFile::Lock LocalFile::lockOf(const QString& path) {
    // Without waiting at the open (a pipe at the name would hold it until someone writes), and
    // of a regular file only.
    const int descriptor =
        ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return Lock::Unknown;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return Lock::Unknown;
    }
    // The test is to try taking the lock, and closing the descriptor gives it back. flock belongs
    // to each open of the file, so a HeldFile of this very process shows as Held too.
    const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    const int error = errno;
    ::close(descriptor);
    if (free) {
        return Lock::Free;
    }
    return error == EWOULDBLOCK ? Lock::Held : Lock::Unknown;
}

QByteArray LocalFile::readNoFollow(const QString& path, qint64 limit) {
    const int descriptor =
        ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return QByteArray();
    }
    struct stat info {};
    QByteArray bytes;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        // Sized to the limit, then cut to what was read: a file of 300 bytes under a limit of
        // 16384 gives 300. A longer file is cut off without notice, and a failed read gives an
        // empty array.
        bytes.resize(limit);
        const ssize_t count = ::read(descriptor, bytes.data(), size_t(limit));
        bytes.resize(count > 0 ? count : 0);
    }
    ::close(descriptor);
    return bytes;
}
