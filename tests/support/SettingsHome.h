#pragma once

#include "DatabasePaths.h"
#include "Isolation.h"
#include "Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A test's own settings file and the folder that takes the place of C:\ZENK\PREPARA_BD_COPIA,
// both in temporary folders and handed to the tool through its test-only overrides (on every
// platform: the program itself has none on Windows). Each test starts without a settings file;
// when the object goes, the tool points at the process's isolated folders again.
class SettingsHome {
public:
    SettingsHome() {
        QDir().mkpath(config_.filePath(QStringLiteral("Quintalvora")));
        Settings::overrideFileForTests(file());
        overrideDatabaseFolderForTests(data_.path());
    }
    ~SettingsHome() { restoreIsolation(); }
    SettingsHome(const SettingsHome&) = delete;
    SettingsHome& operator=(const SettingsHome&) = delete;

    QString file() const {
        return QDir::toNativeSeparators(
            config_.filePath(QStringLiteral("Quintalvora/PreparaBDCopia.ini")));
    }
    // The configuration home holding Quintalvora/PreparaBDCopia.ini: what a child process of
    // the real program (off Windows) is given as XDG_CONFIG_HOME.
    QString folder() const { return config_.path(); }
    QString dataFolder() const { return data_.path(); }
    // Another folder for the databases, as the path box then shows it.
    void useDataFolder(const QString& folder) const { overrideDatabaseFolderForTests(folder); }

    void write(const QByteArray& ini,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) const {
        QFile out(file());
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(ini);
        out.close();
        QFile::setPermissions(file(), permissions);
    }

    static QByteArray valid() {
        return "[Database]\nUserName=SYSDBA\n[Reset]\nUserPassword=ABC\nPdvPassword=123\n";
    }

private:
    QTemporaryDir config_;
    QTemporaryDir data_;
};
