/*
 * Keeps, beside the database file, a small text journal of the settings a run has changed, so that
 * they can be put back if the run dies. The journal opens with three header lines (a fixed first
 * line, the file, its identity), and each record appends one "changes" line holding the full
 * state, not a difference. Decoding reads the same text back, and the last whole line wins. The
 * process id in the name gives each running process its own journal and rewrite folder.
 */
#include "RunJournal.h"

#include "Error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>

namespace {

// Decoding compares this line exactly, so changing its text makes journals already on disk
// unreadable.
const QByteArray firstLine = "# PreparaBDCopia: settings to put back if this run does not end";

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

// "forced_writes=on shutdown_mode=online", or nothing for no change.
std::optional<RunJournal::Changes> changesFrom(const QByteArray& words) {
    RunJournal::Changes changes;
    for (const QByteArray& word : words.split(' ')) {
        if (word.isEmpty())
            continue;
        // A word without '=' gives -1 here and fails both tests below, which refuses the whole
        // line rather than skipping the word.
        const qsizetype equals = word.indexOf('=');
        const QByteArray key = word.left(equals), value = word.mid(equals + 1);
        if (equals > 0 && key == "forced_writes" && (value == "on" || value == "off"))
            changes.forcedWrites = value == "on";
        else if (equals > 0 && key == "shutdown_mode" && modeFrom(value))
            changes.shutdownMode = modeFrom(value);
        else
            return std::nullopt;
    }
    return changes;
}

}  // namespace

// The path is built from the member, since the parameter has been moved from; databaseFile_ must
// therefore stay declared before path_.
RunJournal::RunJournal(QString databaseFile)
    : databaseFile_(std::move(databaseFile)),
      path_(prefixOf(databaseFile_) + QString::number(QCoreApplication::applicationPid()) +
            QStringLiteral(".journal")) {}

RunJournal::~RunJournal() = default;

// For /dados/copia.fdb and process 42 the journal is /dados/.copia.fdb.prepara-42.journal.
QString RunJournal::prefixOf(const QString& databaseFile) {
    const QFileInfo file(databaseFile);
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() +
           QStringLiteral(".prepara-");
}

QString RunJournal::rewriteFolder() const {
    return prefixOf(databaseFile_) + QString::number(QCoreApplication::applicationPid()) +
           QStringLiteral(".rewrite");
}

QByteArray RunJournal::header(const QString& databaseFile, const QString& identity) {
    return firstLine + "\nfile=" + databaseFile.toUtf8() + "\nidentity=" + identity.toUtf8() + '\n';
}

// With neither setting present the line is a bare "changes", which decodes as nothing to put back.
QByteArray RunJournal::encode(const Changes& changes) {
    QByteArray line = "changes";
    if (changes.forcedWrites)
        line += QByteArray(" forced_writes=") + (*changes.forcedWrites ? "on" : "off");
    if (changes.shutdownMode)
        line += QByteArray(" shutdown_mode=") + modeName(*changes.shutdownMode);
    return line + '\n';
}

std::optional<RunJournal::Contents> RunJournal::decode(const QByteArray& text) {
    // Every line but the last complete one must be whole and known; a last line cut short by
    // a crash (no line feed) is what was being written when the run died, and the change it
    // announced had not been made yet.
    QList<QByteArray> lines = text.split('\n');
    // Text ending in a line feed splits into a last empty piece, so this drops either that or the
    // cut line.
    lines.removeLast();
    if (lines.size() < 3 || lines[0] != firstLine || !lines[1].startsWith("file=") ||
        !lines[2].startsWith("identity="))
        return std::nullopt;
    Contents contents;
    contents.file = QString::fromUtf8(lines[1].mid(5));
    contents.identity = QString::fromUtf8(lines[2].mid(9));
    for (qsizetype i = 3; i < lines.size(); ++i) {
        if (lines[i] != "changes" && !lines[i].startsWith("changes "))
            return std::nullopt;
        const std::optional<Changes> changes = changesFrom(lines[i].mid(7));
        if (!changes)
            return std::nullopt;
        contents.changes = *changes;
    }
    return contents;
}

void RunJournal::claim() {
    if (held_)
        return;
    held_ = std::make_unique<LocalFile::HeldFile>(path_);
    // A journal without its header would not decode, so a failure here removes it and lets a later
    // claim start afresh.
    try {
        held_->append(header(databaseFile_, LocalFile::identityOf(databaseFile_)));
    } catch (...) {
        held_->remove();
        held_.reset();
        throw;
    }
}

void RunJournal::record(const Changes& changes) {
    claim();
    held_->append(encode(changes));
    // Reached only once the line is appended; if that throws, the previous state stands.
    changes_ = changes;
}

void RunJournal::remove() {
    if (held_) {
        held_->remove();
        held_.reset();
    }
    changes_ = {};
}
