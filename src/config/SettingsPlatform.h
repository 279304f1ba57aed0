#pragma once

#include <QString>

// What the settings file asks of each system (SettingsPlatform_unix.cpp, _win.cpp).
namespace SettingsPlatform {

// The folder a user's configuration lives in: $XDG_CONFIG_HOME or ~/.config; %APPDATA%.
QString configurationFolder();

// What the settings path names, told apart before it is opened: the texts the system gives
// for a path it can't open reach Qt in English (and a folder gets one of Qt's own), and a pipe
// would keep the open waiting for a writer.
enum class Found {
    Nothing,
    File,
    Folder,
    NotAFile,
    NoPermission,
    NoPermissionOnTheWay,
    Unreadable
};
Found whatIsAt(const QString& file);

// What is left when the path names a readable file and the open still fails, or the system
// can't say what the path names (a loop of links, a name too long, a failing disk).
QString cannotOpenText();

// Other users may change the file, or read it. On Windows access is left to the profile
// folder's permissions, which keep %APPDATA% the user's own: neither is ever true there.
bool othersMayChange(const QString& file);
bool othersMayRead(const QString& file);

// The folder that takes the place of C:\ZENK\PREPARA_BD_COPIA, from the environment variable
// PREPARA_BD_COPIA_DIR (set but empty counts as unset: it would otherwise name the root
// folder); never on Windows, where the paths are fixed.
QString databaseFolderFromEnvironment();

}  // namespace SettingsPlatform
