#pragma once

#include <QSettings>
#include <QString>
#include <stdexcept>

// A setting that is missing, malformed or kept unsafely. The message names the key or the
// file and says how to put it right.
class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString& message);
};

// The tool's four settings, read (never written) from
// ~/.config/Quintalvora/PreparaBDCopia.ini ($XDG_CONFIG_HOME honoured) or
// %APPDATA%\Quintalvora\PreparaBDCopia.ini:
//
//     [Database]
//     UserName=SYSDBA      ; the default
//     Password=...         ; none when absent; the file must then be private to its owner
//     [Reset]
//     UserPassword=ABC     ; three upper-case letters, for the ZOLMAR user accounts
//     PdvPassword=123      ; three digits, for the PDV user accounts
//
// Each object reads the file as it is at that moment.
class Settings {
public:
    Settings();

    QString fileName() const { return settings_.fileName(); }
    QString userName() const;
    // Empty when the file holds none. Refused when the file can be read by others.
    QString databasePassword() const;
    QString userResetPassword() const;
    QString pdvResetPassword() const;

private:
    QString text(const QString& key) const;
    QSettings settings_;
};
