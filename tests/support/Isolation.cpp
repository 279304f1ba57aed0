#include "Isolation.h"

#include "DatabasePaths.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

struct ProcessIsolation {
    ProcessIsolation() {
        if (!folder.isValid()) {
            std::fprintf(stderr,
                         "Refusing to run: no temporary folder for the tool's database files and "
                         "settings (%s), so a test could reach the real ones.\n",
                         qPrintable(folder.errorString()));
            std::exit(1);
        }
        QDir(folder.path()).mkpath(QStringLiteral("data"));
        QDir(folder.path()).mkpath(QStringLiteral("config/Quintalvora"));
#ifndef Q_OS_WIN
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
#endif
#if defined(Q_OS_WIN) && defined(Q_CC_MINGW)
        // As PreparaBDCopia's main() does, for the same reason: no PCRE2 JIT stack, whose
        // thread_local destructor crashes or hangs threads and exits under MinGW.
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
        apply();
    }
    QString databaseFolder() const {
        return folder.filePath(QStringLiteral("data"));
    }
    QString settingsFile() const {
        return folder.filePath(QStringLiteral("config/Quintalvora/PreparaBDCopia.ini"));
    }
    void apply() const {
        overrideDatabaseFolderForTests(databaseFolder());
        Settings::overrideFileForTests(settingsFile());
    }
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/prepara-test-XXXXXX")};
};

ProcessIsolation& isolation() {
    static ProcessIsolation instance;
    return instance;
}

// Made before main(), so before any test or fixture can look at a path.
const ProcessIsolation& madeEarly = isolation();

}  // namespace

QString isolatedDatabaseFolder() {
    return isolation().databaseFolder();
}

QString isolatedSettingsFile() {
    return isolation().settingsFile();
}

void restoreIsolation() {
    isolation().apply();
}
