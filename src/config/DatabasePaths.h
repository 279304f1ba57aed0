#pragma once

#include <QString>

// The two kinds of database the tool prepares, in the order of the window's radio group.
enum class DatabaseKind { Zolmar, Pdv };

// The file a run opens for each database kind.
//
// On Windows the paths are fixed. Elsewhere the environment variable PREPARA_BD_COPIA_DIR,
// when set, names the folder that takes the place of C:\ZENK\PREPARA_BD_COPIA (a server
// connection string such as "localhost:/srv/copias" works too); unset, the Windows text
// stands as it is.
QString databasePath(DatabaseKind kind);

// For the tests and the benchmark, never called by the program: every later databasePath()
// names the file in this folder, on every platform and whatever the environment says; an
// empty folder goes back to the paths above.
void overrideDatabaseFolderForTests(const QString& folder);
