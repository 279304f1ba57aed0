/*
 * Answers, through stat, access and Qt's permission bits, what the settings code must know of a
 * path before opening it, and finds the configuration and database folders on POSIX systems.
 */
#include "SettingsPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

QString SettingsPlatform::configurationFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

SettingsPlatform::Found SettingsPlatform::whatIsAt(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    struct stat status {};
    // stat follows links, so a link is judged by its target, and one whose target is gone counts
    // as Nothing.
    if (::stat(path.constData(), &status) != 0) {
        // A missing folder on the way, or a file where one of them should be: nothing there.
        if (errno == ENOENT || errno == ENOTDIR)
            return Found::Nothing;
        return errno == EACCES ? Found::NoPermissionOnTheWay : Found::Unreadable;
    }
    if (S_ISDIR(status.st_mode))
        return Found::Folder;
    if (!S_ISREG(status.st_mode))
        return Found::NotAFile;
    // Only a refusal for lack of permission is told here; after any other failure the file counts
    // as File and the open reports it.
    if (::access(path.constData(), R_OK) != 0 && errno == EACCES)
        return Found::NoPermission;
    return Found::File;
}

QString SettingsPlatform::cannotOpenText() {
    return QStringLiteral(
        "não pode ser aberto para leitura: o sistema recusou a abertura. Confira o caminho e o "
        "disco e tente de novo");
}

bool SettingsPlatform::othersMayChange(const QString& file) {
    return QFileInfo(file).permissions() & (QFile::WriteGroup | QFile::WriteOther);
}

bool SettingsPlatform::othersMayRead(const QString& file) {
    // Mode 0640 gives true here through the group's bit, 0600 false.
    return QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther);
}

QString SettingsPlatform::databaseFolderFromEnvironment() {
    return qEnvironmentVariable("PREPARA_BD_COPIA_DIR");
}
