#pragma once

#include <QString>

// Every test executable links Isolation.cpp, which, before main() runs (and before Qt is
// used: under MinGW it turns Qt's regular-expression JIT off, as the program does), points the
// tool's database folder and settings file into a temporary folder of the process's own (and, off
// Windows, XDG_CONFIG_HOME too, for whatever Qt itself reads there). So no test, whatever it
// does or forgets, opens C:\ZENK\PREPARA_BD_COPIA or the user's settings; a process that
// can't make that folder refuses to run. Fixtures that want folders of their own point the
// tool at them and come back here with restoreIsolation().
QString isolatedDatabaseFolder();
QString isolatedSettingsFile();
void restoreIsolation();
