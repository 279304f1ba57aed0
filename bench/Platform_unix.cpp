#include "Platform.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <ctime>

qint64 wallNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// VmHWM, this process's own peak: ru_maxrss would also count the parent's resident set at
// the moment it spawned this process.
long peakResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

bool processCpuKnown() {
    return true;
}

FirebirdPrograms firebirdPrograms() {
    return {QStringLiteral("isql-fb"), QStringLiteral("gbak"), QStringLiteral("gfix")};
}

bool replaceFile(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QStringList embeddedOnlyEnvironment(const QString& workFolder, QString* note) {
    // Firebird's root: where the client finds firebird.conf, its plug-ins and messages.
    QString root = qEnvironmentVariable("FIREBIRD");
    if (root.isEmpty())
        root = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
    const QDir system(root);
    QFile conf(system.filePath(QStringLiteral("firebird.conf")));
    if (!system.exists(QStringLiteral("firebird.msg")) || !conf.open(QIODevice::ReadOnly)) {
        *note = QStringLiteral("no Firebird root at %1: the default configuration").arg(root);
        return {};
    }
    // A root of the benchmark's own: every entry of the system's, linked, but for intl/, copied
    // (fbintl.conf names its module through $(root), and the engine looks the module up again
    // by the name it loaded it under, which a linked folder changes), and a firebird.conf that
    // is the system's with one line more.
    QDir own(QDir(workFolder).filePath(QStringLiteral("firebird-root")));
    own.removeRecursively();
    QDir().mkpath(own.filePath(QStringLiteral("intl")));
    const auto failed = [note](const QString& what) {
        *note = QStringLiteral("could not make %1: the default configuration").arg(what);
        return QStringList();
    };
    const QDir::Filters everything =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : system.entryInfoList(everything)) {
        const QString name = entry.fileName();
        if (name == QLatin1String("intl")) {
            for (const QFileInfo& file : QDir(entry.absoluteFilePath()).entryInfoList(everything))
                if (!QFile::copy(file.canonicalFilePath(),
                                 own.filePath(QStringLiteral("intl/") + file.fileName())))
                    return failed(own.filePath(QStringLiteral("intl/") + file.fileName()));
        } else if (name != QLatin1String("firebird.conf") &&
                   !QFile::link(entry.absoluteFilePath(), own.filePath(name))) {
            return failed(own.filePath(name));
        }
    }
    QFile ownConf(own.filePath(QStringLiteral("firebird.conf")));
    if (!ownConf.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        ownConf.write(conf.readAll() + "\n# The benchmark: the embedded engine only.\n"
                                       "Providers = Engine12\n") < 0) {
        return failed(ownConf.fileName());
    }
    *note = QStringLiteral("%1's configuration with Providers = Engine12 (FIREBIRD=%2)")
                .arg(root, own.path());
    return {QStringLiteral("FIREBIRD=") + own.path()};
}

bool openFolderToServer(const QString& folder) {
    return ::chmod(QFile::encodeName(folder).constData(), 01777) == 0;
}
