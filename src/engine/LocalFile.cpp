/*
 * Answers questions about the database file and its folder, prepares a folder for the new file and
 * finally swaps that file in, with POSIX calls in one branch and Win32 calls in the other. The
 * functions share no state but the file system itself. Ownership has to be read with ownershipOf
 * before replace runs, because afterwards the original's name leads to the new file;
 * takeOwnershipOf then applies it. Questions that fail give a fallback value, while failed changes
 * mostly throw, with the system's error in the message.
 */
#include "LocalFile.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#include <vector>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#endif

namespace {

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

}  // namespace

#ifndef Q_OS_WIN

namespace {

// The returned bytes are a temporary: constData() on them is valid until the end of the full
// expression, enough for one system call but not for a stored pointer.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Takes the error as a value, so a caller that makes another system call before building its
// message has to save errno first.
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Follows links, so the answer describes the target.
bool statOf(const QString& path, struct stat& info) {
    return ::stat(native(path).constData(), &info) == 0;
}

// Falls back to the number as text, such as 1001, when the system has no entry for the id.
QString userName(std::uint32_t uid) {
    const passwd* entry = ::getpwuid(uid);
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
    // Against an original of mode 0640 and group 50, a 0640 file of group 50 gives false, the same
    // mode with group 100 gives true, and 0600 gives false with any group.
    const bool sameGroupMayReadLike = (like.mode & S_IRGRP) && like.group == gid;
    return (mode & S_IRGRP) && !othersMayReadLike && !sameGroupMayReadLike;
}

}  // namespace

QString LocalFile::resolved(const QString& path) {
    char buffer[PATH_MAX];
    // realpath fails when any part of the path is missing; the fallback is then absolute but still
    // holds its links.
    if (::realpath(native(path).constData(), buffer)) {
        return QFile::decodeName(buffer);
    }
    return QFileInfo(path).absoluteFilePath();
}

int LocalFile::nameCount(const QString& path) {
    struct stat info {};
    // A failed stat also gives 1, so the result does not prove that the file exists.
    return statOf(path, info) ? static_cast<int>(info.st_nlink) : 1;
}

bool LocalFile::replaceable(const QString& path) {
    const QString folder = folderOf(path);
    // Renaming over a file changes the folder, so the permissions that count are the folder's, not
    // the file's own.
    if (::access(native(folder).constData(), W_OK | X_OK) != 0) {
        return false;
    }
    // In a folder with the sticky bit only the owners of the file or the folder may replace it.
    struct stat folderInfo {
    }, fileInfo{};
    if (!statOf(folder, folderInfo) || !statOf(path, fileInfo)) {
        return false;
    }
    // In a folder of mode 1777 owned by root, a file of user 1001 can be replaced by 1001 and by
    // root, but not by 1002.
    const uid_t me = ::geteuid();
    return !(folderInfo.st_mode & S_ISVTX) || me == 0 || fileInfo.st_uid == me ||
           folderInfo.st_uid == me;
}

std::int64_t LocalFile::freeSpace(const QString& folder) {
    struct statvfs info {};
    if (::statvfs(native(folder).constData(), &info) != 0) {
        return -1;
    }
    // f_bavail leaves out the blocks reserved for root and is counted in units of f_frsize: 1000
    // blocks of 4096 bytes give 4096000. Both are widened first so that the product doesn't
    // overflow a 32-bit type.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

LocalFile::Ownership LocalFile::ownershipOf(const QString& path) {
    struct stat info {};
    Ownership result;
    if (statOf(path, info)) {
        result.user = info.st_uid;
        result.group = info.st_gid;
        // The mask drops the file type and keeps the setuid, setgid and sticky bits: 0100640
        // becomes 0640. When stat fails every field stays 0, which looks the same as a root-owned
        // file without permissions.
        result.mode = info.st_mode & 07777;
    }
    return result;
}

void LocalFile::createPrivateFolder(const QString& folder, const QString& like) {
    const QByteArray name = native(folder);
    if (::mkdir(name.constData(), S_IRWXU) != 0) {
        throw fileError(QStringLiteral("Não foi possível criar a pasta %1: %2")
                            .arg(folder, systemError(errno)));
    }
    // Made private first, opened to the others only once it has the right group.
    const Ownership original = ownershipOf(like);
    mode_t mode = S_IRWXU;
    if (original.mode & S_IROTH) {
        mode |= S_IRWXO;
    }
    if (original.mode & S_IRGRP) {
        struct stat info {};
        // The new folder may already have the right group; otherwise chown tries to set it, with
        // -1 leaving the owner alone. If that fails the group bits stay off, since they would open
        // the folder to another group. A 0640 original thus gives 0770 with the right group and
        // 0700 without it.
        if ((statOf(folder, info) && info.st_gid == original.group) ||
            ::chown(name.constData(), static_cast<uid_t>(-1), original.group) == 0) {
            mode |= S_IRWXG;
        }
    }
    if (::chmod(name.constData(), mode) != 0) {
        // Saved because rmdir may overwrite errno before the message is built.
        const int error = errno;
        ::rmdir(name.constData());
        throw fileError(QStringLiteral("Não foi possível proteger a pasta %1: %2")
                            .arg(folder, systemError(error)));
    }
}

QString LocalFile::takeOwnershipOf(const QString& path, const Ownership& like) {
    const QByteArray name = native(path);
    struct stat info {};
    if (!statOf(path, info)) {
        throw fileError(QStringLiteral("O arquivo %1 não existe").arg(path));
    }
    // The owner first: changing it may clear bits the mode then sets again.
    QString notKept;
    // Owner and group are set in one call, so when it is refused neither changes. An ordinary user
    // can't give a file away, so a refusal is reported in the returned text and not thrown.
    if ((info.st_uid != like.user || info.st_gid != like.group) &&
        ::chown(name.constData(), like.user, like.group) != 0) {
        notKept = QStringLiteral(
                      "O arquivo regravado pertence a %1:%2, e não a %3:%4 como o "
                      "original: só o administrador do sistema pode mudar o dono")
                      .arg(userName(info.st_uid), groupName(info.st_gid), userName(like.user),
                           groupName(like.group));
        statOf(path, info);
    }
    // A refused chmod is fatal only when it leaves extra readers: 0644 against an original of 0640
    // throws, 0600 against 0640 goes on.
    if ((info.st_mode & 07777) != like.mode && ::chmod(name.constData(), like.mode) != 0 &&
        readableByMore(info.st_gid, info.st_mode, like)) {
        throw fileError(QStringLiteral("O arquivo regravado poderia ser lido por quem não pode "
                                       "ler o original, e suas permissões não puderam ser "
                                       "ajustadas: %1")
                            .arg(systemError(errno)));
    }
    return notKept;
}

bool LocalFile::processAlive(std::int64_t pid) {
    // Signal 0 delivers nothing and merely checks the target. EPERM means the process exists but
    // belongs to another user. Zero and negative values are ruled out first because kill takes
    // them for process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void LocalFile::syncToDisk(const QString& path) {
    // fsync accepts a read-only descriptor, and on a folder it flushes the entries, which is what
    // replace needs after the rename.
    const int descriptor = ::open(native(path).constData(), O_RDONLY);
    if (descriptor < 0) {
        return;
    }
    const int result = ::fsync(descriptor);
    const int fsyncError = errno;
    ::close(descriptor);
    if (result != 0) {
        throw fileError(QStringLiteral("Não foi possível gravar %1 no disco: %2")
                            .arg(path, systemError(fsyncError)));
    }
}

void LocalFile::replace(const QString& replacement, const QString& original) {
    // The new file's pages reach the disk before its name replaces the old one's, and the
    // folder's new entry right after: a crash then leaves one whole file or the other.
    syncToDisk(replacement);
    // rename works within one file system, so the replacement has to lie on the same one as the
    // original.
    if (::rename(native(replacement).constData(), native(original).constData()) != 0) {
        throw fileError(QStringLiteral("Não foi possível substituir o arquivo original: %1")
                            .arg(systemError(errno)));
    }
    // An error thrown here comes after the rename: the original's name already leads to the new
    // file.
    syncToDisk(folderOf(original));
}

#else  // Q_OS_WIN

namespace {

// Returns a temporary wide string; c_str() on it holds until the end of the full expression.
std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

QString windowsError(DWORD error) {
    return QStringLiteral("erro %1 do Windows").arg(error);
}

// A handle on the file (or folder) itself, for its information only.
class InfoHandle {
public:
    // Asking for no access rights and sharing everything lets the file be examined while another
    // program has it open. FILE_FLAG_BACKUP_SEMANTICS is what allows CreateFileW to open a folder.
    explicit InfoHandle(const QString& path)
        : handle_(CreateFileW(native(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~InfoHandle() {
        if (valid())
            CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    InfoHandle(const InfoHandle&) = delete;
    InfoHandle& operator=(const InfoHandle&) = delete;
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

QString LocalFile::resolved(const QString& path) {
    const InfoHandle file(path);
    wchar_t buffer[32768];
    const DWORD length =
        file.valid() ? GetFinalPathNameByHandleW(file.get(), buffer, 32768, FILE_NAME_NORMALIZED)
                     : 0;
    // Zero means the call failed; a length of at least the buffer size means the path didn't fit
    // and the buffer can't be used.
    if (length == 0 || length >= 32768) {
        return QFileInfo(path).absoluteFilePath();
    }
    QString result = QString::fromWCharArray(buffer, static_cast<qsizetype>(length));
    // The longer prefix is tested first because it also begins with the shorter one.
    // \\?\UNC\servidor\dados loses 8 characters and gets two backslashes back, giving
    // \\servidor\dados; \\?\C:\dados loses 4 and gives C:\dados.
    if (result.startsWith(QStringLiteral("\\\\?\\UNC\\")))
        result = QStringLiteral("\\\\") + result.mid(8);
    else if (result.startsWith(QStringLiteral("\\\\?\\")))
        result = result.mid(4);
    return result;
}

int LocalFile::nameCount(const QString& path) {
    const InfoHandle file(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) {
        return 1;
    }
    return static_cast<int>(info.nNumberOfLinks);
}

bool LocalFile::replaceable(const QString& path) {
    // Windows only: permissions are access lists, so the one sure test is to try.
    const QString probe = QStringLiteral("%1/.%2.prepara-%3.probe")
                              .arg(folderOf(path), QFileInfo(path).fileName())
                              .arg(GetCurrentProcessId());
    // CREATE_NEW never opens an existing file, and the delete-on-close flag, which needs the
    // DELETE right, removes the probe at CloseHandle. The process id in the name keeps two
    // processes from colliding. This tests the folder, not whether someone holds the database file
    // open.
    const HANDLE file = CreateFileW(native(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

std::int64_t LocalFile::freeSpace(const QString& folder) {
    ULARGE_INTEGER available{};
    // The first output is what this user may still use, quotas included, not the free space of the
    // whole disk.
    if (!GetDiskFreeSpaceExW(native(folder).c_str(), &available, nullptr, nullptr)) {
        return -1;
    }
    return static_cast<std::int64_t>(available.QuadPart);
}

LocalFile::Ownership LocalFile::ownershipOf(const QString&) {
    // Windows has no POSIX ids or mode bits to report, so the fields keep their zeros, and
    // takeOwnershipOf below ignores them.
    return {};
}

void LocalFile::createPrivateFolder(const QString& folder, const QString& like) {
    // The folder gets `like`'s access list from the start, every entry passed on to what is
    // created inside, and none of its parent's.
    PACL original = nullptr;
    // The list that original points to lies inside this descriptor, so it can't be freed until the
    // entries have been copied.
    PSECURITY_DESCRIPTOR originalDescriptor = nullptr;
    std::wstring likeName = native(like);
    const bool haveList =
        GetNamedSecurityInfoW(likeName.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &original, nullptr, &originalDescriptor) == ERROR_SUCCESS &&
        original != nullptr;
    // Declared outside the block, like the descriptor, because CreateDirectoryW still reads both
    // through attributes after the block ends.
    std::vector<char> listMemory;
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    // Without a list, attributes keeps a null descriptor and the folder gets the system's default
    // security.
    if (haveList) {
        ACL_SIZE_INFORMATION size{};
        GetAclInformation(original, &size, sizeof size, AclSizeInformation);
        listMemory.resize(size.AclBytesInUse + 64);
        auto* list = reinterpret_cast<PACL>(listMemory.data());
        InitializeAcl(list, static_cast<DWORD>(listMemory.size()), ACL_REVISION);
        for (DWORD i = 0; i < size.AceCount; ++i) {
            void* entry = nullptr;
            if (GetAce(original, i, &entry)) {
                auto* header = static_cast<ACE_HEADER*>(entry);
                // Changes the copy in memory, not the file's own list. An inherited entry with
                // flags 0x10 becomes 0x03: an explicit one that passes to files and folders
                // created inside.
                header->AceFlags = (header->AceFlags & ~INHERITED_ACE) | OBJECT_INHERIT_ACE |
                                   CONTAINER_INHERIT_ACE;
                // MAXDWORD appends, which keeps the entries in their original order; Windows
                // evaluates them in sequence, so a denial has to stay ahead of the grants it
                // limits.
                AddAce(list, ACL_REVISION, MAXDWORD, entry, header->AceSize);
            }
        }
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
        // Marks the list as protected, which stops the parent's inheritable entries from being
        // added to it.
        SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes.lpSecurityDescriptor = &descriptor;
    }
    const BOOL created = CreateDirectoryW(native(folder).c_str(), &attributes);
    // Read at once, since LocalFree may change the last error.
    const DWORD error = GetLastError();
    if (originalDescriptor) {
        LocalFree(originalDescriptor);
    }
    if (!created) {
        throw fileError(QStringLiteral("Não foi possível criar a pasta %1: %2")
                            .arg(folder, windowsError(error)));
    }
}

QString LocalFile::takeOwnershipOf(const QString&, const Ownership&) {
    // The new file took its access list from the folder made for it.
    return QString();
}

bool LocalFile::processAlive(std::int64_t pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) {
        // Access denied means that the process exists but this user may not open it.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // A process handle is signalled once the process ends, so a wait of zero that times out means
    // it is still running. Opening it is no proof, as an ended process can be opened while someone
    // holds a handle to it.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

void LocalFile::syncToDisk(const QString& path) {
    if (QFileInfo(path).isDir()) {
        return;  // MoveFileEx's write-through takes care of the folder's entries
    }
    const HANDLE file =
        CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const BOOL flushed = FlushFileBuffers(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!flushed) {
        throw fileError(QStringLiteral("Não foi possível gravar %1 no disco: %2")
                            .arg(path, windowsError(error)));
    }
}

void LocalFile::replace(const QString& replacement, const QString& original) {
    // The contents are flushed before the name moves; the write-through flag then makes the move
    // itself wait for the disk. Without the flag that allows copying, a move to another volume
    // fails instead of turning into a slow copy.
    syncToDisk(replacement);
    // Windows only: rename refuses to replace an existing file there.
    if (!MoveFileExW(native(replacement).c_str(), native(original).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw fileError(QStringLiteral("Não foi possível substituir o arquivo original: %1")
                            .arg(windowsError(GetLastError())));
    }
}

#endif

bool LocalFile::removeTree(const QString& folder) {
    // Judged by the outcome: a folder that is gone counts as removed even if the call reported a
    // failure.
    return QDir(folder).removeRecursively() || !QFileInfo::exists(folder);
}
