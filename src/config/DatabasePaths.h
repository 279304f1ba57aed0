#pragma once

#include <QString>

// The file a run opens for each database kind: 0 is ZOLMAR, every other index PDV.
//
// On Windows the paths are fixed. Elsewhere the environment variable PREPARA_BD_COPIA_DIR,
// when set, names the folder that takes the place of C:\ZENK\PREPARA_BD_COPIA (a server
// connection string such as "localhost:/srv/copias" works too); unset, the Windows text
// stands as it is.
QString databasePath(int kind);

// For tests only, never called by the program: every later databasePath() names the file in
// this folder, on every platform and whatever the environment says; an empty folder goes back
// to the paths above.
void overrideDatabaseFolderForTests(const QString& folder);
