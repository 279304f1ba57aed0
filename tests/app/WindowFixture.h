#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// The settings file of a test, in a private XDG_CONFIG_HOME, and the folder that takes the
// place of C:\ZENK\PREPARA_BD_COPIA. QSettings fixes its folders at its first use, so the
// configuration home is one per process; each test starts without a settings file.
class SettingsHome {
public:
    SettingsHome() {
        qputenv("XDG_CONFIG_HOME", configHome().path().toLocal8Bit());
        qputenv("PREPARA_BD_COPIA_DIR", data_.path().toLocal8Bit());
        QFile::remove(file());
    }
    ~SettingsHome() {
        QFile::remove(file());
        qunsetenv("PREPARA_BD_COPIA_DIR");
    }

    QString file() const {
        return configHome().filePath(QStringLiteral("Quintalvora/PreparaBDCopia.ini"));
    }
    QString dataFolder() const { return data_.path(); }

    void write(const QByteArray& ini,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) const {
        QDir().mkpath(configHome().filePath(QStringLiteral("Quintalvora")));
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
    static QTemporaryDir& configHome() {
        static QTemporaryDir home;
        return home;
    }
    QTemporaryDir data_;
};
