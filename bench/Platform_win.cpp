#include "Platform.h"

#include <QFile>

#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <chrono>

namespace {

qint64 nsOf(const FILETIME& time) {  // FILETIME counts 100 ns
    return ((qint64(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 100;
}

}  // namespace

qint64 wallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 threadCpuNs() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    return nsOf(kernel) + nsOf(user);
}

double processCpuMs() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    return (nsOf(kernel) + nsOf(user)) / 1e6;
}

long peakResidentKb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return long(counters.PeakWorkingSetSize / 1024);
}

bool processCpuKnown() {
    // Wine's ntdll has this export; Windows' has not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

FirebirdPrograms firebirdPrograms() {
    return {QStringLiteral("isql.exe"), QStringLiteral("gbak.exe"), QStringLiteral("gfix.exe")};
}

bool openFolderToServer(const QString& folder) {
    return QFile::setPermissions(folder, QFile::Permissions(0x7777));
}

bool replaceFile(const QString& from, const QString& to) {
    return MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                       reinterpret_cast<const wchar_t*>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

QStringList embeddedOnlyEnvironment(const QString&, QString* note) {
    // For a plain path the Windows client tries the local protocol (XNET), which finds no
    // server under the benchmark, and then its embedded engine: it opens no network
    // connection that a server could answer slowly.
    *note = QStringLiteral("the client's own configuration");
    return {};
}
