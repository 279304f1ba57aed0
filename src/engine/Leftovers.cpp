/*
 * Sorts what earlier runs left beside a database file and decides which settings a leftover
 * journal justifies restoring. of() lists the folder, groups the matching names by the run number
 * in them, skips the groups whose journal is locked, and puts each remaining entry among the
 * journals, the removable or the refused. removeAll() then works from the removable list alone,
 * while changesToPutBack() weighs one journal's values against a header. liveRunsOn() applies the
 * same name pattern and lock test to find the runs still at work.
 */
#include "Leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

namespace {

using Entry = LocalFile::Entry;

// A journal holds a few lines; anything much longer is no journal of this tool's.
constexpr qint64 journalLimit = 16 * 1024;

// For "dados.fdb" both ".dados.fdb.prepara-4711" and ".dados.fdb.prepara-4711.journal" match and
// capture 4711; "-47a" does not. The name is escaped so that its dots match only dots.
QRegularExpression namesOf(const QString& fileName) {
    // Also the names the rewrite used before it kept them all under one prefix.
    const QString pattern = QStringLiteral("^\\.%1\\.(?:prepara|rewrite)-(\\d+)(?:\\..*)?$")
                                .arg(QRegularExpression::escape(fileName));
#ifdef Q_OS_WIN
    // Names match whatever their case there.
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
#else
    return QRegularExpression(pattern);
#endif
}

// Compares text alone: "/a//b/../c" equals "/a/c", but links are not resolved.
bool sameFileName(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
#else
    return QDir::cleanPath(a) == QDir::cleanPath(b);
#endif
}

}  // namespace

Leftovers Leftovers::of(const QString& databaseFile) {
    Leftovers found;
    const QFileInfo file(databaseFile);
    const QDir folder = file.absoluteDir();
    const QRegularExpression pattern = namesOf(file.fileName());
    // Hidden is needed because the names start with a dot; System adds pipes and dangling links.
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    // A run is alive while its journal is held, whatever became of its process id.
    QMap<QString, QStringList> byRun;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            byRun[match.captured(1)].append(name);
    }
    const QString identity = LocalFile::identityOf(databaseFile);
    for (auto run = byRun.cbegin(); run != byRun.cend(); ++run) {
        const QString journalName =
            QStringLiteral(".%1.prepara-%2.journal").arg(file.fileName(), run.key());
        // A group without a journal of this name stays false and is sorted as a gone run's.
        bool alive = false;
        for (const QString& name : run.value())
            if (name.compare(journalName, Qt::CaseInsensitive) == 0)
                alive = LocalFile::lockOf(folder.filePath(name)) == LocalFile::Lock::Held;
        if (alive)
            continue;
        for (const QString& name : run.value()) {
            const QString path = folder.filePath(name);
            const Entry entry = LocalFile::entryAt(path);
            const auto refuse = [&](const QString& reason) {
                found.refused.append({path, reason});
            };
            // Tested before the owner, since entryAt describes the link itself and a link made by
            // this user would pass that test.
            if (entry.type == Entry::Type::Link) {
                refuse(QStringLiteral("é um link, que o processo não segue nem remove"));
                continue;
            }
            if (!entry.ownedByMe) {
                refuse(QStringLiteral("não pertence a este usuário"));
                continue;
            }
            const bool journal = name.endsWith(QStringLiteral(".journal"), Qt::CaseInsensitive);
            if (!journal) {
                if (entry.type == Entry::Type::Folder || entry.type == Entry::Type::File ||
                    entry.type == Entry::Type::Pipe)
                    found.removable.append(path);
                else
                    refuse(QStringLiteral("não é um arquivo nem uma pasta comum"));
                continue;
            }
            if (entry.type != Entry::Type::File || !entry.privateToOwner) {
                refuse(QStringLiteral("não é um arquivo que só este usuário pode ler"));
                continue;
            }
            const std::optional<RunJournal::Contents> contents =
                RunJournal::decode(LocalFile::readNoFollow(path, journalLimit));
            if (!contents) {
                // Path and identity must both match: another file put at the same name since has a
                // different identity, and the old journal says nothing about its header.
                refuse(QStringLiteral("não é um registro de execução deste programa"));
            } else if (!sameFileName(contents->file, databaseFile) ||
                       contents->identity != identity) {
                refuse(QStringLiteral("foi gravado para outro arquivo"));
            } else {
                found.journals.append({path, *contents});
            }
        }
    }
    return found;
}

int Leftovers::removeAll() const {
    int removed = 0;
    for (const QString& path : removable) {
        // of() keeps only paths, so the type is looked up again here to choose between the two
        // removals.
        const bool folder = LocalFile::entryAt(path).type == Entry::Type::Folder;
        if (folder ? LocalFile::removeTree(path) : LocalFile::removeEntry(path))
            ++removed;
    }
    return removed;
}

std::optional<RunJournal::Changes> changesToPutBack(const RunJournal::Changes& journal,
                                                    const DatabaseHeader& header) {
    RunJournal::Changes back;
    const bool shutByTool =
        header.shutdownMode == ShutdownMode::Single || header.shutdownMode == ShutdownMode::Full;
    // The comparison relies on ShutdownMode's values growing stricter. An equal mode needs no
    // change and is left unset in the result.
    if (journal.shutdownMode && *journal.shutdownMode != header.shutdownMode) {
        // The tool takes a file only to single-user or full shutdown, from a laxer mode.
        if (!shutByTool || *journal.shutdownMode >= header.shutdownMode)
            return std::nullopt;
        back.shutdownMode = journal.shutdownMode;
    }
    if (journal.forcedWrites && *journal.forcedWrites != header.forcedWrites) {
        // It turns forced writes off for the statements, and on only with the full shutdown.
        const bool onWithFullShutdown = header.forcedWrites &&
                                        header.shutdownMode == ShutdownMode::Full &&
                                        journal.shutdownMode;
        // A journal saying on against a header saying off passes directly. Off against on passes
        // only under full shutdown with a shutdown mode in the journal; otherwise the whole
        // journal is rejected, including any mode accepted above.
        if (!*journal.forcedWrites && !onWithFullShutdown)
            return std::nullopt;
        back.forcedWrites = journal.forcedWrites;
    }
    return back;
}

QString leftAloneText(const Leftovers::Refused& refused) {
    return QStringLiteral(
               "O arquivo %1, com o nome dos que o processo deixa junto ao banco de dados, "
               "não foi usado nem removido: %2.")
        .arg(QDir::toNativeSeparators(refused.path), refused.reason);
}

QStringList liveRunsOn(const QString& databaseFile, const QString& own) {
    const QFileInfo file(databaseFile);
    const QDir folder = file.absoluteDir();
    const QRegularExpression pattern = namesOf(file.fileName());
    QStringList live;
    for (const QString& name :
         folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = folder.filePath(name);
        // Without the test against own, the caller's journal, locked by its own process, would be
        // reported as another run.
        if (!pattern.match(name).hasMatch() ||
            !name.endsWith(QStringLiteral(".journal"), Qt::CaseInsensitive) ||
            (!own.isEmpty() && sameFileName(path, own)))
            continue;
        if (LocalFile::lockOf(path) == LocalFile::Lock::Held)
            live.append(path);
    }
    return live;
}
