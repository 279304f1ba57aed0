#pragma once

#include <QString>
#include <cstdint>

// What the rewrite asks of the file system about the database file and its folder, the
// same on every platform. Paths are local paths of this machine.
namespace LocalFile {

// The file the path finally names, through every symbolic link (and, on Windows, junction),
// as an absolute path; the path itself when it names nothing.
QString resolved(const QString& path);

// How many names the file has (hard links); 1 for a file with no other name.
int nameCount(const QString& path);

// Whether this process may put a new file in place of this one: create, rename and remove
// entries in its folder (a folder's sticky bit included).
bool replaceable(const QString& path);

// Free bytes for this user in the folder's file system; -1 when unknown.
std::int64_t freeSpace(const QString& folder);

// Who owns a file and who may read it.
struct Ownership {
    std::uint32_t user = 0, group = 0;
    std::uint32_t mode = 0;  // POSIX permission bits; 0 on Windows
};
Ownership ownershipOf(const QString& path);

// A new folder that nobody may enter who may not read `like`: its owner, the group that may
// read `like` (when this process may give the folder that group) and, when others may read
// `like`, them. On Windows the folder takes `like`'s access list. Throws Error.
void createPrivateFolder(const QString& folder, const QString& like);

// Removes the folder and everything in it; false when something stayed.
bool removeTree(const QString& folder);

// Gives `path` the owner and the permissions of `like`. Returns what could not be kept: an
// empty text when all was kept, else the owner part ("dono", ...) for the log. Throws
// Error when `path` stays readable by someone who may not read `like`.
QString takeOwnershipOf(const QString& path, const Ownership& like);

// A process with this id runs on this machine.
bool processAlive(std::int64_t pid);

// The file's (or folder's) data reaches the disk. Throws Error when the disk does not
// take it; a file this process may not open is left to whoever wrote it.
void syncToDisk(const QString& path);

// Puts `replacement` in place of `original` in one step: at any moment the name holds either
// the whole old file or the whole new one. Throws Error.
void replace(const QString& replacement, const QString& original);

}  // namespace LocalFile
