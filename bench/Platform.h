#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the benchmark needs of the system it runs on, each system's half in a file of its own
// (Platform_unix.cpp, Platform_win.cpp), chosen by CMake.

// Monotonic wall time and this thread's CPU time, in nanoseconds.
qint64 wallNs();
qint64 threadCpuNs();

// This process's CPU time so far (user and system), and its own peak resident set (Linux
// VmHWM; Windows PeakWorkingSetSize, which Wine takes from the same VmHWM).
double processCpuMs();
long peakResidentKb();
// Whether the CPU times of whole processes (this one's, and the children's in ChildResult)
// mean what they say: under Wine a process's times leave out most of its threads' work (a
// run's thread alone counted more than its whole process), so they are not shown there.
// Threads' own times (threadCpuNs) hold everywhere.
bool processCpuKnown();

// Firebird's own programs as a user starts them here: isql-fb, gbak and gfix from Debian's
// packages on Linux; isql.exe, gbak.exe and gfix.exe found on the PATH on Windows.
struct FirebirdPrograms {
    QString isql, gbak, gfix;
};
FirebirdPrograms firebirdPrograms();

// A folder the server's own user may write too, as /tmp: on POSIX systems with the sticky bit,
// without which the tool refuses a folder others may write (its file could be swapped).
bool openFolderToServer(const QString& folder);

// The new file takes the old one's name, replacing it, as `mv` or `move /y` does.
bool replaceFile(const QString& from, const QString& to);

// The environment entries ("NAME=value") under which every side's embedded runs find a
// Firebird configuration that asks the embedded engine only, so that none of them reaches
// a local server by the way; the configuration is made inside `workFolder`. Empty where the
// client reaches no server for a plain path anyway; `note` says what was done.
QStringList embeddedOnlyEnvironment(const QString& workFolder, QString* note);
