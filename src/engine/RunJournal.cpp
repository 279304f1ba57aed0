#include "RunJournal.h"

#include "LocalFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

namespace {

const char* modeName(ShutdownMode mode) {
    switch (mode) {
        case ShutdownMode::Online:
            return "online";
        case ShutdownMode::Multi:
            return "multi";
        case ShutdownMode::Single:
            return "single";
        case ShutdownMode::Full:
            return "full";
    }
    return "online";
}

std::optional<ShutdownMode> modeFrom(const QByteArray& name) {
    for (const ShutdownMode mode :
         {ShutdownMode::Online, ShutdownMode::Multi, ShutdownMode::Single, ShutdownMode::Full})
        if (name == modeName(mode))
            return mode;
    return std::nullopt;
}

QString prefixOf(const QString& databaseFile) {
    const QFileInfo file(databaseFile);
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() +
           QStringLiteral(".prepara-");
}

}  // namespace

RunJournal::RunJournal(QString databaseFile)
    : databaseFile_(std::move(databaseFile)),
      path_(prefixOf(databaseFile_) + QString::number(QCoreApplication::applicationPid()) +
            QStringLiteral(".journal")) {}

QString RunJournal::rewriteFolder() const {
    return prefixOf(databaseFile_) + QString::number(QCoreApplication::applicationPid()) +
           QStringLiteral(".rewrite");
}

QByteArray RunJournal::encode(const Changes& changes) {
    QByteArray text = "# PreparaBDCopia: settings to put back if this run does not end\n";
    if (changes.forcedWrites)
        text += QByteArray("forced_writes=") + (*changes.forcedWrites ? "on" : "off") + '\n';
    if (changes.shutdownMode)
        text += QByteArray("shutdown_mode=") + modeName(*changes.shutdownMode) + '\n';
    return text;
}

std::optional<RunJournal::Changes> RunJournal::decode(const QByteArray& text) {
    Changes changes;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return std::nullopt;
        const QByteArray key = line.left(equals), value = line.mid(equals + 1);
        if (key == "forced_writes" && (value == "on" || value == "off"))
            changes.forcedWrites = value == "on";
        else if (key == "shutdown_mode" && modeFrom(value))
            changes.shutdownMode = modeFrom(value);
        else
            return std::nullopt;
    }
    return changes;
}

bool RunJournal::record(const Changes& changes) {
    // Written under another name and renamed, so a journal is never found half written.
    const QString partial = path_ + QStringLiteral(".new");
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = encode(changes);
    const bool written = out.write(text) == text.size() && out.flush();
    out.close();
    try {
        if (written) {
            LocalFile::syncToDisk(partial);
            LocalFile::replace(partial, path_);
            return true;
        }
    } catch (const std::exception&) {
    }
    QFile::remove(partial);
    return false;
}

void RunJournal::remove() {
    QFile::remove(path_);
}

QList<RunJournal::Leftover> RunJournal::leftoversOf(const QString& databaseFile) {
    const QFileInfo file(databaseFile);
    const QDir folder = file.absoluteDir();
    // Also the names the rewrite used before it kept them all under one prefix.
    const QRegularExpression pattern(
        QStringLiteral("^\\.%1\\.(?:prepara|rewrite)-(\\d+)(?:\\..*)?$")
            .arg(QRegularExpression::escape(file.fileName())),
#ifdef Q_OS_WIN
        // Windows only: names match whatever their case.
        QRegularExpression::CaseInsensitiveOption
#else
        QRegularExpression::NoPatternOption
#endif
    );
    QMap<qint64, Leftover> byProcess;
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        // This process's own names can only be from an earlier process with the same id.
        if (pid != QCoreApplication::applicationPid() && LocalFile::processAlive(pid))
            continue;
        Leftover& leftover = byProcess[pid];
        const QString path = folder.filePath(name);
        if (name.endsWith(QStringLiteral(".journal"))) {
            QFile in(path);
            if (in.open(QIODevice::ReadOnly)) {
                if (const auto changes = decode(in.read(4096))) {
                    leftover.journal = path;
                    leftover.changes = *changes;
                    continue;
                }
            }
        }
        leftover.entries.append(path);
    }
    return byProcess.values();
}
