#include "SettingsPlatform.h"

#include <QFileInfo>

#include <shlobj.h>

QString SettingsPlatform::configurationFolder() {
    // %APPDATA%, the roaming profile folder, as QSettings puts a user's INI files there.
    QString folder;
    PWSTR path = nullptr;
    if (SUCCEEDED(
            SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        folder = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    return folder;
}

SettingsPlatform::Found SettingsPlatform::whatIsAt(const QString& file) {
    // Permissions are the profile folder's ACL, which the open itself meets.
    const QFileInfo info(file);
    if (!info.exists())
        return Found::Nothing;
    if (info.isDir())
        return Found::Folder;
    return info.isFile() ? Found::File : Found::NotAFile;
}

QString SettingsPlatform::cannotOpenText() {
    return QStringLiteral(
        "não pode ser aberto para leitura: confira se o seu usuário pode lê-lo e se nenhum outro "
        "programa o mantém aberto só para si, e tente de novo");
}

bool SettingsPlatform::othersMayChange(const QString&) {
    return false;
}

bool SettingsPlatform::othersMayRead(const QString&) {
    return false;
}

QString SettingsPlatform::databaseFolderFromEnvironment() {
    return QString();
}
