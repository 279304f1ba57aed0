#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

// What the run asks of the file system about the database file, its folder and the files the
// run makes beside it, the same on every platform (LocalFile_unix.cpp, LocalFile_win.cpp).
// Paths are local paths of this machine.
//
// The folder the database file lies in may be one that others can write to: whatever the run
// creates is private to its own user from the moment it exists, created exclusively, and
// nothing here ever follows a link when it removes, locks or writes something.
namespace LocalFile {

// The file the path finally names, through every symbolic link (and, on Windows, junction),
// as an absolute path; the path itself when it names nothing.
QString resolved(const QString& path);

// How many names the file has (hard links); 1 for a file with no other name.
int nameCount(const QString& path);

// Whether this process may put a new file in place of this one: create, rename and remove
// entries in its folder (a folder's sticky bit included).
bool replaceable(const QString& path);

// Whether another user could rename or replace what the run makes in the folder while it
// works (its stage, the new file before the rename). POSIX: a folder others (or its group) may
// write without the sticky bit, or one owned by another user than this one and the
// administrator. Windows: never here, since the run holds its folders so that nobody can
// rename them (FolderHold).
enum class FolderRisk { None, OthersMayWrite, OwnedByAnother };
FolderRisk folderRisk(const QString& folder);

// A folder held while the run works in it: on Windows nobody can rename or remove it
// meanwhile; on POSIX nothing is held, and names are checked instead (Entry's identity).
class FolderHold {
public:
    explicit FolderHold(const QString& folder);
    ~FolderHold();
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

private:
    std::intptr_t handle_ = -1;
};

// Free bytes for this user in the folder's file system; -1 when unknown.
std::int64_t freeSpace(const QString& folder);
// Whether the file lies on a medium mounted (or shared) for reading only; false when unknown.
bool onReadOnlyMedium(const QString& path);

// What stands at a name, the name itself, not what it may point to.
struct Entry {
    enum class Type { Missing, File, Folder, Pipe, Link, Other };
    Type type = Type::Missing;
    bool ownedByMe = false;  // by this process's user
    // Nobody but its owner may read it or change it (POSIX: no group or other bits; Windows:
    // taken as such, since what the run creates carries an access list of its user alone).
    bool privateToOwner = false;
    std::uint64_t device = 0, index = 0;  // with the type: which file it is
};
Entry entryAt(const QString& path);

// Which file a path names (through links), as a text to keep and compare: two paths name the
// same file when their identities are equal; empty when the path names nothing. A new file never
// has the identity of one that is gone, even when it takes its freed inode: POSIX, the device,
// the inode and its birth time (statx), or where the file system keeps none its generation;
// Windows, the volume's serial and the file's index (on NTFS it counts the reuses of its
// record), and where the index is only the place of the file's entry (FAT) its creation time.
QString identityOf(const QString& path);

// The file the run works on, held from the start (to no data, and sharing everything, so that
// neither the engine nor anyone else is kept from it): whether its name still names it, and
// where it is now if someone renamed it.
class Witness {
public:
    explicit Witness(const QString& path);  // invalid when the file can't be held
    ~Witness();
    Witness(const Witness&) = delete;
    Witness& operator=(const Witness&) = delete;

    bool valid() const { return !identity_.isEmpty(); }
    QString identity() const { return identity_; }
    // Whether `path` names the held file.
    bool isAt(const QString& path) const { return valid() && identityOf(path) == identity_; }
    // The name the held file has now; empty when it has none any more (removed), none that
    // can be told, or once let go.
    QString currentPath() const;
    // The held file has no name left at all: removed while it was held, gone with the last
    // handle on it.
    bool removed() const;
    // Ends the hold, the identity kept: on Windows a file held open can't be replaced, even
    // by a hold that shares its deletion.
    void letGo();

private:
    std::intptr_t handle_ = -1;
    QString identity_;
};

// Who owns a file and who may reach it: what the new file takes from the original at the end.
struct Ownership {
    std::uint32_t user = 0, group = 0;
    std::uint32_t mode = 0;         // POSIX permission bits
    QByteArray securityDescriptor;  // Windows: the original's owner, group and access list
};
Ownership ownershipOf(const QString& path);

// A new folder that only this process's user may enter (POSIX 0700; Windows: an access list
// of that user alone, inherited by what is created inside), made only when nothing of that
// name exists. Throws an Error of kind File.
void createPrivateFolder(const QString& folder);

// The user a process runs as: a local server's, which writes the new file and the backup.
struct Account {
    bool known = false;
    std::uint32_t user = 0, group = 0;  // POSIX
    QByteArray sid;                     // Windows
};
Account accountOfProcess(std::int64_t pid);
// The owner of a file, as an account: where a server's own can't be told, the server is the
// user its database files belong to.
Account ownerOf(const Ownership& ownership);

// Lets `account` reach the folder (or the pipe inside it) as well. Nobody else is let in;
// where this process may not grant it, nothing changes and the server's own refusal will say
// so when it tries.
void shareWith(const QString& path, const Account& account);

// Removes the folder and everything in it, never following a link: a link inside goes as a
// link, its target stays. False when something stayed.
bool removeTree(const QString& folder);
// Removes one entry that is not a folder (a link as a link); false when it stayed.
bool removeEntry(const QString& path);

// Gives `path` the owner and the permissions of the original. Returns what could not be kept:
// an empty text when all was kept, else a sentence for the log. Throws an Error of kind File
// when `path` stays readable by someone who may not read the original. On Windows the access
// list is applied once the file has the original's name (applySecurity).
QString takeOwnershipOf(const QString& path, const Ownership& like);
// Windows: the original's security descriptor on the file that now has its name; returns what
// could not be kept, as above. POSIX: nothing to do.
QString applySecurity(const QString& path, const Ownership& like);

// The file's (or folder's) data reaches the disk. Throws an Error of kind File when the disk
// does not take it; a file this process may not open is left to whoever wrote it.
void syncToDisk(const QString& path);

// Puts `replacement` in place of `original` in one step: at any moment the name holds either
// the whole old file or the whole new one. Throws an Error of kind File.
void replace(const QString& replacement, const QString& original);

// Takes a file this process's user owns to rw for that user alone (POSIX: 0600), never
// through a link: the engine creates a database file readable by its group, which the stage's
// private folder keeps out of reach until then. Windows: the file already has the folder's
// access list of this user alone.
// False while there is no such file of this user's yet.
bool makePrivate(const QString& path);

// A file this process creates (exclusively, private to its user, never through a link) and
// holds locked for as long as it has it open: any other process can tell a live holder from
// one that is gone, however it ended, since the lock goes with the process.
class HeldFile {
public:
    // Throws an Error of kind File when the name exists or the file can't be made.
    explicit HeldFile(QString path);
    ~HeldFile();  // closes it, releasing the lock (the file stays)
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    QString path() const { return path_; }
    // Appends the bytes and waits until they are on the disk. Throws an Error of kind File.
    void append(const QByteArray& bytes);
    // Removes the file while still holding it, then closes it.
    void remove();

private:
    QString path_;
    std::intptr_t handle_ = -1;
};

// Whether a live process holds the lock of the file at `path` (see HeldFile), looked at
// without following a link; Unknown when it can't be told (the file can't be opened).
enum class Lock { Free, Held, Unknown };
Lock lockOf(const QString& path);

// The file's first `limit` bytes, read without following a link; empty when it can't be read.
QByteArray readNoFollow(const QString& path, qint64 limit);

}  // namespace LocalFile
