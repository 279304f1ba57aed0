#pragma once

#include <QMap>
#include <QString>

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
// The file is read the way Notepad may have saved it: UTF-8 with or without a byte-order
// mark, UTF-16 with one, anything else as Windows-1252. Section and key names match in any
// case. A value is taken as written, blanks at either end aside; one that INI readers would
// cut or change (a ";" or "#", a backslash, a double quote, or "@" first) must be written in
// double quotes, which keep everything between them literally ("" stands for one quote).
// Anything else is refused rather than read differently: an Error of kind Settings, whose
// message names the file, the key where there is one, and says how to put it right; it never
// holds a value.
class Settings {
public:
    // Reads the file as it is now; a missing file gives the defaults. Throws the Settings error
    // when the file can't be read as meant, holds one of the four keys twice, can be changed
    // by other users, or holds a password that they can read.
    Settings();

    // Where the tool looks for its settings, in the platform's notation.
    static QString defaultFileName();

    // For tests only, never called by the program: every later Settings reads this file
    // instead of the user's own; an empty name goes back to the default.
    static void overrideFileForTests(const QString& file);

    QString fileName() const { return fileName_; }
    QString userName() const;
    // Empty when the file holds none.
    QString databasePassword() const;
    QString userResetPassword() const;
    QString pdvResetPassword() const;

private:
    QString fileName_;
    QMap<QString, QString> values_;  // by "Section/Key" as spelled above
};
