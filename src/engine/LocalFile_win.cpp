#include "LocalFile.h"

#include "Error.h"

#include <QDir>
#include <QFileInfo>

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#include <functional>
#include <iterator>
#include <vector>

namespace {

// Turns Qt's forward slashes into backslashes, so "C:/a/b" becomes "C:\a\b". The result is a
// temporary in most calls, so its c_str() must not be kept past the full expression.
std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

QString windowsError(DWORD error) {
    return QStringLiteral("erro %1 do Windows").arg(error);
}

// A refusal of the file system: its error number in the native part, its text in the message
// the sentence makes of it.
Error fileFailure(DWORD number, const std::function<QString(const QString& reason)>& sentence) {
    return systemError(Error::Kind::File, sentence(windowsError(number)), long(number));
}

// Based on the absolute path, so a bare file name yields the current directory rather than an
// empty string.
QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// A handle on the file (or folder) itself, for its information only; with `noFollow`, on a
// link itself rather than on what it points to.
class InfoHandle {
public:
    // With `noFollow` it may also read the security descriptor (its owner).
    explicit InfoHandle(const QString& path, bool noFollow = false)
        : handle_(CreateFileW(
              native(path).c_str(), noFollow ? READ_CONTROL : 0,
              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
              FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
              nullptr)) {}
    ~InfoHandle() {
        if (valid())
            CloseHandle(handle_);
    }
    // Two copies would close the same handle twice, and the second close could hit an unrelated
    // handle that had reused the value.
    InfoHandle(const InfoHandle&) = delete;
    InfoHandle& operator=(const InfoHandle&) = delete;
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so a plain null test would
    // take a failed open for a good one.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// One part of this process's access token (TokenUser, TokenOwner); empty when it cannot be read.
std::vector<char> tokenPart(TOKEN_INFORMATION_CLASS part) {
    std::vector<char> buffer;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return buffer;
    DWORD size = 0;
    // The first call has no buffer and is expected to fail; it only reports the size needed, since
    // a SID has a variable length. The second call fills the buffer, and its failure leaves the
    // result empty.
    GetTokenInformation(token, part, nullptr, 0, &size);
    buffer.resize(size);
    if (!GetTokenInformation(token, part, buffer.data(), size, &size))
        buffer.clear();
    CloseHandle(token);
    return buffer;
}

// The user this process runs as.
std::vector<char> currentUser() {
    return tokenPart(TokenUser);
}

// The SID returned points inside `buffer`, so the caller must keep that vector alive and unresized
// while using it. A filled buffer is reused without asking for the token again; null means the
// token could not be read.
PSID currentUserSid(std::vector<char>& buffer) {
    if (buffer.empty())
        buffer = currentUser();
    return buffer.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

// A security descriptor whose access list lets this user (and `extra`, when given) do
// everything, passed on to what is created inside, and nothing inherited from the parent.
class PrivateDescriptor {
public:
    // Stays invalid when the user's SID is unavailable, so callers must test valid() before using
    // the attributes or the list.
    explicit PrivateDescriptor(PSID extra = nullptr) {
        PSID user = currentUserSid(user_);
        if (!user)
            return;
        // An upper bound on the list size. With a 28-byte user SID and no `extra` it gives 8 + 2 *
        // (12 + 28) = 88 bytes, while the single entry and the header take 44, because an entry's
        // size already counts the first 4 bytes of its SID.
        const DWORD size = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user) +
                                              (extra ? GetLengthSid(extra) : 0));
        list_.resize(size);
        auto* list = reinterpret_cast<PACL>(list_.data());
        InitializeAcl(list, size, ACL_REVISION);
        // Both flags are needed for a folder: one passes the entry on to files created inside, the
        // other to subfolders.
        const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        AddAccessAllowedAceEx(list, ACL_REVISION, inherit, GENERIC_ALL, user);
        if (extra)
            AddAccessAllowedAceEx(list, ACL_REVISION, inherit, GENERIC_ALL, extra);
        InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorOwner(&descriptor_, user, FALSE);
        SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE);
        // The protected bit is what keeps the parent folder's inheritable entries out; without it
        // they could be merged in and open the object to other accounts.
        SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes_.lpSecurityDescriptor = &descriptor_;
        valid_ = true;
    }
    bool valid() const { return valid_; }
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
    PACL list() { return reinterpret_cast<PACL>(list_.data()); }

private:
    // descriptor_ holds pointers into these two buffers, and attributes_ points at descriptor_.
    // The object must therefore stay alive, and in place, until the call that receives
    // attributes() has returned.
    std::vector<char> user_, list_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    bool valid_ = false;
};

// The owner this process gives what it creates: its user, or for an administrator the
// Administrators group, as Windows makes the group the owner of an elevated process's files.
std::vector<char> defaultOwner() {
    return tokenPart(TokenOwner);
}

// Accepts either the user's own SID or the token's default owner, because files made by an
// elevated process may belong to the group instead of the user. A security query that fails counts
// as not owned.
bool ownedByMe(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::vector<char> user;
    PSID me = currentUserSid(user);
    const std::vector<char> creator = defaultOwner();
    PSID mine =
        creator.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(creator.data())->Owner;
    const bool owned = owner && ((me && EqualSid(owner, me)) || (mine && EqualSid(owner, mine)));
    // `owner` points into this descriptor, so it can be freed only after the comparisons above.
    LocalFree(descriptor);
    return owned;
}

// Deletes a file, a link or a whole folder, depth first. A path that is already gone counts as
// success, so repeating a removal is harmless; any other failure to read the attributes returns
// false.
bool removeNoFollow(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    // DeleteFileW refuses a read-only file, so the attribute is cleared first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    // A link or junction goes as an entry of its own; only a real folder is entered.
    if (!folder)
        return DeleteFileW(path.c_str());
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return RemoveDirectoryW(path.c_str());
    bool all = true;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            // The recursive call stands before `&& all` on purpose: the other way round, one
            // failure would short-circuit the rest and leave the remaining siblings undeleted.
            all = removeNoFollow(path + L"\\" + name) && all;
        } while (FindNextFileW(search, &found));
        // The search handle keeps the folder in use, so it has to be closed before the folder
        // itself can be removed.
        FindClose(search);
    }
    // Removal is tried even after a failed child, and true is returned only if both the children
    // and the folder went.
    return RemoveDirectoryW(path.c_str()) && all;
}

constexpr DWORD lockOffset = 0x40000000;  // far beyond what a held file holds: reads stay free

}  // namespace

// Follows links to the final target. If the path cannot be opened, or the name does not fit the
// buffer, it falls back to the absolute path with links unresolved and Qt's forward slashes
// instead of backslashes.
QString LocalFile::resolved(const QString& path) {
    const InfoHandle file(path);
    wchar_t buffer[32768];
    const DWORD length =
        file.valid() ? GetFinalPathNameByHandleW(file.get(), buffer, 32768, FILE_NAME_NORMALIZED)
                     : 0;
    // Zero means failure, while a value of at least the buffer size is the length that would have
    // been needed, not the length of a usable string.
    if (length == 0 || length >= 32768) {
        return QFileInfo(path).absoluteFilePath();
    }
    // The system returns the extended form of the path, so its prefix is removed: "\\?\C:\a.txt"
    // loses 4 characters and becomes "C:\a.txt", while "\\?\UNC\srv\share" loses 8 and gets "\\"
    // back, giving "\\srv\share". The UNC test must come first, because its prefix also starts
    // with the shorter one.
    QString result = QString::fromWCharArray(buffer, static_cast<qsizetype>(length));
    if (result.startsWith(QStringLiteral("\\\\?\\UNC\\")))
        result = QStringLiteral("\\\\") + result.mid(8);
    else if (result.startsWith(QStringLiteral("\\\\?\\")))
        result = result.mid(4);
    return result;
}

// Counts the hard links to the file a path leads to. A file that cannot be opened or queried is
// reported as having a single name.
int LocalFile::nameCount(const QString& path) {
    const InfoHandle file(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) {
        return 1;
    }
    return static_cast<int>(info.nNumberOfLinks);
}

// Creates and at once drops a probe file beside `path`, so the answer concerns the folder's
// permission to create files, not the state of the file itself.
bool LocalFile::replaceable(const QString& path) {
    // Permissions are access lists there, so the one sure test is to try.
    const QString probe = QStringLiteral("%1/.%2.prepara-%3.probe")
                              .arg(folderOf(path), QFileInfo(path).fileName())
                              .arg(GetCurrentProcessId());
    PrivateDescriptor descriptor;
    // CREATE_NEW never touches an existing file, and the process id in the name keeps concurrent
    // processes apart. Delete-on-close needs the DELETE right requested here and makes CloseHandle
    // the whole cleanup.
    const HANDLE file = CreateFileW(native(probe).c_str(), GENERIC_WRITE | DELETE, 0,
                                    descriptor.valid() ? descriptor.attributes() : nullptr,
                                    CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

LocalFile::FolderRisk LocalFile::folderRisk(const QString&) {
    return FolderRisk::None;
}

LocalFile::FolderHold::FolderHold(const QString& folder) {
    // Shared for reading and writing inside, not for deleting: a rename or removal of the
    // folder itself (or of any folder above, which can't be renamed while one below is open)
    // fails while the run holds it.
    const HANDLE handle = CreateFileW(native(folder).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        handle_ = reinterpret_cast<std::intptr_t>(handle);
}

LocalFile::FolderHold::~FolderHold() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Reports the bytes available to the calling user, which a quota can make smaller than the disk's
// total free space; -1 means the query failed, as distinct from a full disk's 0.
std::int64_t LocalFile::freeSpace(const QString& folder) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(native(folder).c_str(), &available, nullptr, nullptr)) {
        return -1;
    }
    return static_cast<std::int64_t>(available.QuadPart);
}

bool LocalFile::onReadOnlyMedium(const QString& path) {
    // The volume's root, from the file's full path ("C:\", "\\server\share\").
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(native(path).c_str(), root, MAX_PATH))
        return false;
    DWORD flags = 0;
    return GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_READ_ONLY_VOLUME) != 0;
}

// Describes the entry itself, never a link's target. When the attributes cannot be read, the
// default Entry is returned; when only the handle fails, the type is set but the identity fields
// keep their defaults.
LocalFile::Entry LocalFile::entryAt(const QString& path) {
    Entry entry;
    const DWORD attributes = GetFileAttributesW(native(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return entry;
    // The reparse bit is tested first because a junction or folder link also carries the directory
    // bit and would otherwise be taken for a real folder.
    entry.type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? Entry::Type::Link
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? Entry::Type::Folder
                                                             : Entry::Type::File;
    const InfoHandle handle(path, true);
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle.valid() && GetFileInformationByHandle(handle.get(), &info)) {
        entry.device = info.dwVolumeSerialNumber;
        // Joins the two halves of the file index; high 2 and low 5 give 2 * 4294967296 + 5 =
        // 8589934597. The cast must precede the shift, as shifting a 32-bit value by 32 is
        // undefined.
        entry.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        entry.ownedByMe = ownedByMe(handle.get());
    }
    entry.privateToOwner = entry.ownedByMe;
    return entry;
}

namespace {

// Whether the file's volume gives every file an index of its own for good: NTFS's index is
// the file's record with the count of that record's reuses, so a new file never has a gone
// one's. Elsewhere (FAT, exFAT) the index is the place of the file's entry, which a fresh copy
// can take again.
bool lastingIndex(HANDLE handle) {
    wchar_t fileSystem[MAX_PATH + 1] = {};
    return GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                         DWORD(std::size(fileSystem))) &&
           QString::fromWCharArray(fileSystem) == QLatin1String("NTFS");
}

QString identityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return QString();
    const QString identity = QStringLiteral("%1:%2")
                                 .arg(info.dwVolumeSerialNumber)
                                 .arg((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
    // The creation time tells a fresh copy where the index can't. It is left out where the
    // index is enough: the time can change without the file being another one (Wine gives the
    // time of the last change of the file's inode there, which every write moves).
    if (lastingIndex(handle))
        return identity;
    return identity +
           QStringLiteral(":c%1").arg((quint64(info.ftCreationTime.dwHighDateTime) << 32) |
                                      info.ftCreationTime.dwLowDateTime);
}

}  // namespace

QString LocalFile::identityOf(const QString& path) {
    const InfoHandle handle(path);
    return handle.valid() ? identityOfHandle(handle.get()) : QString();
}

LocalFile::Witness::Witness(const QString& path) {
    const HANDLE file = CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    identity_ = identityOfHandle(file);
}

LocalFile::Witness::~Witness() {
    letGo();
}

void LocalFile::Witness::letGo() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

QString LocalFile::Witness::currentPath() const {
    if (handle_ == -1)
        return QString();
    wchar_t name[MAX_PATH * 4] = {};
    const DWORD length = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(handle_), name,
                                                   DWORD(std::size(name)), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= std::size(name))
        return QString();
    QString path = QString::fromWCharArray(name, int(length));
    if (path.startsWith(QStringLiteral("\\\\?\\UNC\\")))
        path = QStringLiteral("\\\\") + path.mid(8);
    else if (path.startsWith(QStringLiteral("\\\\?\\")))
        path = path.mid(4);
    return identityOf(path) == identity_ ? QDir::fromNativeSeparators(path) : QString();
}

bool LocalFile::Witness::removed() const {
    FILE_STANDARD_INFO info{};
    return handle_ != -1 &&
           GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(handle_), FileStandardInfo, &info,
                                        sizeof info) &&
           (info.DeletePending || info.NumberOfLinks == 0);
}

// Takes a snapshot of owner, group and access list, to be read before the original is replaced. An
// empty byte array marks a failed read, which ownerOf and applySecurity both accept.
LocalFile::Ownership LocalFile::ownershipOf(const QString& path) {
    Ownership result;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = native(path);
    if (GetNamedSecurityInfoW(
            name.data(), SE_FILE_OBJECT,
            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return result;
    const DWORD length = GetSecurityDescriptorLength(descriptor);
    // The descriptor comes as one self-relative block, with offsets in place of pointers, so a
    // plain byte copy remains usable after the system's buffer is freed.
    result.securityDescriptor = QByteArray(static_cast<const char*>(descriptor), int(length));
    LocalFree(descriptor);
    return result;
}

void LocalFile::createPrivateFolder(const QString& folder) {
    PrivateDescriptor descriptor;
    if (!descriptor.valid())
        throw fileFailure(GetLastError(), [&](const QString& reason) {
            return QStringLiteral("Não foi possível proteger a pasta %1: %2").arg(folder, reason);
        });
    // Fails on any name that exists, so what comes out is the folder made here.
    if (!CreateDirectoryW(native(folder).c_str(), descriptor.attributes()))
        throw fileFailure(GetLastError(), [&](const QString& reason) {
            return QStringLiteral("Não foi possível criar a pasta %1: %2").arg(folder, reason);
        });
}

// Finds the user a process runs as. `known` stays false if the process is gone or its token cannot
// be opened or read.
LocalFile::Account LocalFile::accountOfProcess(std::int64_t pid) {
    Account account;
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return account;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<char> buffer(size);
        if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
            // The SID lies inside the local token buffer, so its bytes are copied out before that
            // buffer is destroyed.
            account.sid = QByteArray(static_cast<const char*>(sid), int(GetLengthSid(sid)));
            account.known = true;
        }
        CloseHandle(token);
    }
    CloseHandle(process);
    return account;
}

LocalFile::Account LocalFile::ownerOf(const Ownership& ownership) {
    Account account;
    if (ownership.securityDescriptor.isEmpty())
        return account;
    auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(
        const_cast<char*>(ownership.securityDescriptor.constData()));
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner) {
        account.sid = QByteArray(static_cast<const char*>(owner), int(GetLengthSid(owner)));
        account.known = true;
    }
    return account;
}

// Replaces the access list with one granting full control to this user and to `account`. Nothing
// is changed for an unknown account or for the current user.
void LocalFile::shareWith(const QString& path, const Account& account) {
    if (!account.known || account.sid.isEmpty())
        return;
    PSID sid = reinterpret_cast<PSID>(const_cast<char*>(account.sid.constData()));
    std::vector<char> buffer;
    PSID me = currentUserSid(buffer);
    if (me && EqualSid(sid, me))
        return;
    PrivateDescriptor shared(sid);
    if (!shared.valid())
        return;
    std::wstring name = native(path);
    // The protected flag is repeated here because this call receives just the list, not the
    // descriptor whose control bits carry it.
    SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, shared.list(), nullptr);
}

bool LocalFile::removeTree(const QString& folder) {
    return removeNoFollow(native(folder));
}

bool LocalFile::removeEntry(const QString& path) {
    return removeNoFollow(native(path));
}

// Returns the same empty string applySecurity gives when it has nothing to report.
QString LocalFile::takeOwnershipOf(const QString&, const Ownership&) {
    // The access list is applied once the file has the original's name: it is written inside
    // a folder of this user alone until then.
    return QString();
}

// Meant to run after the file has its final name, since inherited entries are taken from the
// folder it then sits in. The result is empty when there is nothing to report, or a warning text
// if the list could not be set; it does not throw.
QString LocalFile::applySecurity(const QString& path, const Ownership& like) {
    if (like.securityDescriptor.isEmpty())
        return QString();
    auto* descriptor =
        reinterpret_cast<PSECURITY_DESCRIPTOR>(const_cast<char*>(like.securityDescriptor.data()));
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision))
        return QString();
    // The original's own entries; what it inherited from the folder comes again by itself
    // unless the original was protected from inheriting.
    const bool protectedList = control & SE_DACL_PROTECTED;
    // Stays empty when the original has a null access list, which Windows treats as unrestricted,
    // and null is then passed on below. A list with zero entries grants nothing; it still gets a
    // buffer here, so the two cases stay distinct.
    std::vector<char> own;
    if (list) {
        ACL_SIZE_INFORMATION size{};
        GetAclInformation(list, &size, sizeof size, AclSizeInformation);
        own.resize(size.AclBytesInUse + 64);
        auto* copy = reinterpret_cast<PACL>(own.data());
        InitializeAcl(copy, DWORD(own.size()), ACL_REVISION);
        // For an unprotected list with one explicit and two inherited entries, only the explicit
        // one is copied. Copying the inherited ones too would turn them into duplicates of what
        // the folder supplies again.
        for (DWORD i = 0; i < size.AceCount; ++i) {
            void* entry = nullptr;
            if (!GetAce(list, i, &entry))
                continue;
            auto* header = static_cast<ACE_HEADER*>(entry);
            if (!protectedList && (header->AceFlags & INHERITED_ACE))
                continue;
            // MAXDWORD appends at the end, which preserves the original order; order matters
            // because access entries are evaluated in sequence.
            AddAce(copy, ACL_REVISION, MAXDWORD, entry, header->AceSize);
        }
    }
    std::wstring name = native(path);
    const DWORD result = SetNamedSecurityInfoW(
        name.data(), SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | (protectedList ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION),
        nullptr, nullptr, own.empty() ? nullptr : reinterpret_cast<PACL>(own.data()), nullptr);
    if (result != ERROR_SUCCESS)
        return QStringLiteral(
                   "O arquivo regravado ficou acessível só a este usuário: as permissões do "
                   "original não puderam ser aplicadas (%1)")
            .arg(windowsError(result));
    return QString();
}

void LocalFile::syncToDisk(const QString& path) {
    if (QFileInfo(path).isDir()) {
        return;  // MoveFileEx's write-through takes care of the folder's entries
    }
    const HANDLE file =
        CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const BOOL flushed = FlushFileBuffers(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!flushed) {
        throw fileFailure(error, [&](const QString& reason) {
            return QStringLiteral("Não foi possível gravar %1 no disco: %2").arg(path, reason);
        });
    }
}

void LocalFile::replace(const QString& replacement, const QString& original) {
    syncToDisk(replacement);
    // rename refuses to replace an existing file there.
    if (!MoveFileExW(native(replacement).c_str(), native(original).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw fileFailure(GetLastError(), [&](const QString& reason) {
            return QStringLiteral("Não foi possível substituir o arquivo original: %1").arg(reason);
        });
    }
}

bool LocalFile::makePrivate(const QString&) {
    // It inherited the access list of the stage's private folder.
    return true;
}

LocalFile::HeldFile::HeldFile(QString path) : path_(std::move(path)) {
    PrivateDescriptor descriptor;
    // Others may read it (with the share modes every program uses), but not change it.
    const HANDLE file =
        CreateFileW(native(path_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                    descriptor.valid() ? descriptor.attributes() : nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw fileFailure(GetLastError(), [&](const QString& reason) {
            return QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(path_, reason);
        });
    OVERLAPPED at{};
    at.Offset = lockOffset;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        DeleteFileW(native(path_).c_str());
        throw fileFailure(error, [&](const QString& reason) {
            return QStringLiteral("Não foi possível reservar o arquivo %1: %2").arg(path_, reason);
        });
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

// Closing releases the lock but leaves the file on disk, where lockOf can then find it free. Use
// remove() when the file should disappear as well.
LocalFile::HeldFile::~HeldFile() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void LocalFile::HeldFile::append(const QByteArray& bytes) {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    if (!WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr) ||
        written != DWORD(bytes.size()) || !FlushFileBuffers(file))
        throw fileFailure(GetLastError(), [&](const QString& reason) {
            return QStringLiteral("Não foi possível gravar %1: %2").arg(path_, reason);
        });
}

void LocalFile::HeldFile::remove() {
    if (handle_ == -1)
        return;
    // An open file can't go while it is held here: in the moment between the close and the
    // removal, whoever finds it unheld reads that there is nothing left to put back.
    try {
        // A failed write is swallowed so that the close and the deletion still take place.
        append("changes\n");
    } catch (const std::exception&) {
    }
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // Marks the handle as gone, so the destructor does not close it again and a second remove()
    // returns at once.
    handle_ = -1;
    DeleteFileW(native(path_).c_str());
}

// Tests the byte HeldFile locks by trying to take it. A file that is missing or cannot be opened
// gives Unknown rather than Free.
LocalFile::Lock LocalFile::lockOf(const QString& path) {
    // Write sharing is required here: the holder has the file open for writing, and an open that
    // did not allow this would be refused.
    const HANDLE file = CreateFileW(native(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Lock::Unknown;
    OVERLAPPED at{};
    at.Offset = lockOffset;
    Lock lock = Lock::Unknown;
    // Without the fail-immediately flag this would wait until the holder let go. A lock obtained
    // is given straight back, since it was taken only as a test.
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        UnlockFileEx(file, 0, 1, 0, &at);
        lock = Lock::Free;
    } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
        lock = Lock::Held;
    }
    CloseHandle(file);
    return lock;
}

// Reads from the start, up to `limit` bytes: a 10-byte file with a limit of 4096 gives 10 bytes,
// and a longer file is cut at the limit. Links, folders and failures give an empty array, the same
// as an empty file.
QByteArray LocalFile::readNoFollow(const QString& path, qint64 limit) {
    if (entryAt(path).type != Entry::Type::File)
        return QByteArray();
    const HANDLE file = CreateFileW(native(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return QByteArray();
    // The whole limit is allocated up front and trimmed to the count actually read, so `limit`
    // should stay modest.
    QByteArray bytes(int(limit), '\0');
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), DWORD(limit), &read, nullptr))
        read = 0;
    CloseHandle(file);
    bytes.resize(int(read));
    return bytes;
}
