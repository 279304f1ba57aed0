#include "FileRewrite.h"

#include "BackupPipe.h"
#include "Cancellation.h"
#include "ClientLibrary.h"
#include "Database.h"
#include "Error.h"
#include "FileRelease.h"
#include "FileSettings.h"
#include "FreeSpace.h"
#include "Leftovers.h"
#include "OwnAttachment.h"
#include "Patience.h"
#include "ResidueScan.h"
#include "RunJournal.h"
#include "RunTexts.h"
#include "RunView.h"
#include "Select.h"
#include "Stages.h"
#include "Transaction.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

const QString crlf = QStringLiteral("\r\n");

CopyLimits& copyLimits() {
    static CopyLimits limits;
    return limits;
}

using Counted = FileRewrite::Counted;

// The database's folder and the stage as they were when the stage was made: nobody may have put
// another folder, or a link, at either name since.
struct Places {
    LocalFile::Entry folder, stage;
    static Places of(const QString& file, const QString& stage) {
        return {LocalFile::entryAt(QFileInfo(file).absolutePath()), LocalFile::entryAt(stage)};
    }
    static bool same(const LocalFile::Entry& was, const LocalFile::Entry& is) {
        return is.type == LocalFile::Entry::Type::Folder && is.device == was.device &&
               is.index == was.index;
    }
    void require(const QString& file, const QString& stagePath) const {
        const QString folderPath = QFileInfo(file).absolutePath();
        if (!same(folder, LocalFile::entryAt(folderPath)))
            throw refusal(RewriteTexts::folderSwapped(QDir::toNativeSeparators(folderPath)));
        if (!same(stage, LocalFile::entryAt(stagePath)))
            throw refusal(RewriteTexts::folderSwapped(QDir::toNativeSeparators(stagePath)));
    }
};

Counted countedRows(const Database& run, const QString& connectionString,
                    Cancellation& cancellation, const QStringList* tables = nullptr) {
    Counted counted;
    onOwnAttachment(
        run, connectionString, cancellation, [&](Database& database, Transaction& transaction) {
            if (!tables || !tables->isEmpty()) {
                counted.rows = countRows(transaction, tables ? *tables : userTables(transaction));
                transaction.commit();
            }
            counted.nextTransaction = database.nextTransaction();
        });
    return counted;
}

// The restore's workers: where the engine has them, one for each processor this process may use
// (the server is this machine's), within what the engine lets an attachment have.
int restoreWorkers(const DatabaseFacts& engine) {
    if (!engine.parallelRestore())
        return 1;
    return std::clamp(QThread::idealThreadCount(), 1, engine.maxParallelWorkers);
}

// Every table of the original holds as many rows in the new file.
void checkRewritten(const RowCounts& expected, const RowCounts& found) {
    for (const auto& [table, rows] : expected) {
        qint64 foundRows = -1;
        for (const auto& [foundTable, count] : found)
            if (foundTable == table)
                foundRows = count;
        if (foundRows < 0)
            throw refusal(RewriteTexts::missingTable(table));
        if (foundRows != rows)
            throw refusal(RewriteTexts::rowsDiffer(table, foundRows, rows));
    }
}

// The folder goes, with whatever is still in it: an abandoned restore may hold its file a
// moment longer (on Windows it can't be removed meanwhile). False when it stayed.
bool removeFolder(const QString& folder) {
    return retryUntil(Patiences::abandonedCopyReleased, [&folder] {
        return LocalFile::removeTree(folder) ||
               LocalFile::entryAt(folder).type == LocalFile::Entry::Type::Missing;
    });
}

}  // namespace

FileRewrite::FileRewrite(RunView& view, Database& database, Transaction& transaction,
                         Context context)
    : view_(view), database_(database), transaction_(transaction), context_(context) {}

void FileRewrite::setCopyLimitsForTests(const CopyLimits& limits) {
    copyLimits() = limits;
}

FileRewrite::Outcome FileRewrite::run() {
    view_.setStatusLine(RunTexts::stepStatusPrefix + RewriteTexts::title);
    view_.AdicionaLog(RunTexts::separator);
    view_.AdicionaLog(RewriteTexts::title);
    view_.AtualizaTela();
    if (!context_.target.local() || !context_.journal || !context_.settings) {
        view_.AdicionaLog(RewriteTexts::notReachable);
        view_.AdicionaLog(RewriteTexts::originalsNotReachable);
        originalsUnsearched_ = true;
        return Outcome::Skipped;
    }
    const QString folder = context_.journal->rewriteFolder();
    const QString newFile =
        folder + QLatin1Char('/') + QFileInfo(context_.target.localFile).fileName();
    // Where the backup can't tell how many records it copied, the original is counted first,
    // while nobody else can change it; either way the stage learns the number the backup's
    // transaction will get.
    const bool throughPipe =
        BackupPipe::available() && (!context_.engine.served || BackupPipe::availableToServers());
    QStringList notes;
    Original original;
    Counted counted;
    CopyReport report;
    std::vector<std::unique_ptr<LocalFile::FolderHold>> holds;
    Places places;
    const StagesOutcome outcome = walkStages(
        {
            {QStringLiteral("original"),
             [&] {
                 original = readOriginal();
                 // The run's connection is closed and the statements' work is all in the file.
                 view_.AtualizaTela();
                 return true;
             }},
            {QStringLiteral("check the file"),
             [&] {
                 notes = checkFile();
                 return true;
             }},
            {QStringLiteral("take the file"),
             [&] {
                 takeFile();
                 return true;
             }},
            {QStringLiteral("count"),
             [&] {
                 counted = countOriginal(throughPipe ? QStringList() : original.tables);
                 return true;
             }},
            {QStringLiteral("private folder"),
             [&] {
                 // The database's folder and the stage are the run's from here to the rename:
                 // held where the system can (Windows), and checked to be the same folders
                 // before the copy and before the rename everywhere.
                 holds.push_back(std::make_unique<LocalFile::FolderHold>(
                     QFileInfo(context_.target.localFile).absolutePath()));
                 LocalFile::createPrivateFolder(folder);
                 holds.push_back(std::make_unique<LocalFile::FolderHold>(folder));
                 places = Places::of(context_.target.localFile, folder);
                 return true;
             },
             [&] {
                 holds.clear();
                 if (!removeFolder(folder))
                     view_.AdicionaLog(RunTexts::folderLeft(folder));
             }},
            {QStringLiteral("copy"),
             [&] {
                 places.require(context_.target.localFile, folder);
                 bool again = false;
                 retryWhile(
                     Patiences::newFileReleasedByRestore,
                     [&] {
                         if (std::exchange(again, true)) {
                             startCopyAgain(newFile);
                             counted = countOriginal(throughPipe ? QStringList() : original.tables);
                         }
                         report = copy(original, newFile, throughPipe);
                     },
                     heldByAnEngine);
                 return true;
             }},
            {QStringLiteral("verify"),
             [&] {
                 verify(original, expectedRows(original, counted, report), counted.nextTransaction,
                        newFile);
                 return true;
             }},
            {QStringLiteral("search"),
             [&] {
                 notes += searchForOriginals(newFile);
                 return true;
             }},
            {QStringLiteral("replace"),
             [&] {
                 requireSameFile();
                 places.require(context_.target.localFile, folder);
                 // The last look at the file is over: its hold would keep Windows from
                 // replacing it.
                 if (context_.witness)
                     context_.witness->letGo();
                 notes += replace(original, newFile);
                 holds.clear();
                 if (!removeFolder(folder))
                     notes.append(RunTexts::folderLeft(folder));
                 return true;
             }},
        },
        [&](const StagesOutcome& failed) {
            for (const QString& note : notes) view_.AdicionaLog(note);
            view_.AdicionaLog(RewriteTexts::failure + crlf + failureText(failed.failure) + crlf +
                              RewriteTexts::keptAsIs);
        });
    if (outcome.end == StagesOutcome::End::Failed) {
        // The mode only: forced writes are put back, and any refusal said, at the run's end.
        const QString refusal = giveFileBack();
        if (!refusal.isEmpty())
            view_.AdicionaLog(RewriteTexts::modeNotPutBack(refusal));
        view_.showProgress({});
        return Outcome::Failed;
    }
    for (const QString& note : notes) view_.AdicionaLog(note);
    view_.showProgress({});
    return Outcome::Rewritten;
}

RowCounts FileRewrite::expectedRows(const Original& original, const Counted& counted,
                                    const CopyReport& report) {
    RowCounts expected = counted.rows;
    if (report.counted) {
        for (const QString& table : original.tables) {
            if (!report.recordsByTable.contains(table))
                throw refusal(RewriteTexts::notInBackup(table));
            expected.emplace_back(table, report.recordsByTable.value(table));
        }
    }
    return expected;
}

QString FileRewrite::failureText(const std::exception_ptr& failure) {
    // However the stop reached the stage (its own check, a cancelled or refused call), the
    // operator reads why it ended.
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.kind() == Error::Kind::Cancelled ? RewriteTexts::stopped : error.message();
    } catch (const std::exception& error) {
        return messageOf(error);
    }
}

FileRewrite::Original FileRewrite::readOriginal() {
    if (transaction_.active())
        transaction_.commit();
    Original original;
    // Firebird 2.5's monitoring tables name neither the owner nor the engine's own
    // attachments (it has none of those): the owner is the one of RDB$DATABASE.
    const QString facts =
        context_.engine.newMonitoring()
            ? QStringLiteral(
                  "SELECT TRIM(MON$OWNER), MON$SHUTDOWN_MODE, (SELECT COUNT(*) FROM "
                  "MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                  "COALESCE(MON$SYSTEM_FLAG, 0) = 0) FROM MON$DATABASE")
            : QStringLiteral(
                  "SELECT (SELECT TRIM(RDB$OWNER_NAME) FROM RDB$RELATIONS WHERE "
                  "RDB$RELATION_NAME = 'RDB$DATABASE'), MON$SHUTDOWN_MODE, (SELECT COUNT(*) "
                  "FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION) FROM "
                  "MON$DATABASE");
    {
        Transaction reading(database_);
        const auto rows = selectRows(reading, facts);
        original.tables = userTables(reading);
        reading.commit();
        if (rows.empty())
            throw databaseError(
                QStringLiteral("O servidor não informou os dados do banco de dados"));
        original.owner = rows.front().at(0).toString();
        original.mode = shutdownModeOf(rows.front().at(1).toLongLong());
        original.othersAttached = rows.front().at(2).toLongLong();
    }
    database_.close();
    if (original.othersAttached > 0)
        throw refusal(RewriteTexts::othersAttached(original.othersAttached));
    return original;
}

void FileRewrite::requireSameFile() {
    const LocalFile::Witness* witness = context_.witness;
    if (!witness || !witness->valid() || witness->isAt(context_.target.localFile))
        return;
    const QString now = witness->currentPath();
    if (!now.isEmpty())
        context_.settings->moveTo(now);
    else if (witness->removed())
        context_.settings->removed();
    throw refusal(RewriteTexts::fileSwapped(QDir::toNativeSeparators(context_.target.localFile),
                                            QDir::toNativeSeparators(now)));
}

QStringList FileRewrite::checkFile() {
    // What would make the rewrite wrong or impossible, before anything is changed.
    requireSameFile();
    QStringList notes;
    if (context_.witness && !context_.witness->valid())
        notes.append(RewriteTexts::fileNotHeld);
    const QString file = context_.target.localFile;
    const QString folder = QFileInfo(file).absolutePath();
    const int names = LocalFile::nameCount(file);
    if (names > 1)
        throw refusal(RewriteTexts::severalNames(file, names));
    if (!LocalFile::replaceable(file))
        throw refusal(RewriteTexts::notReplaceable(folder));
    const Leftovers leftovers = Leftovers::of(file);
    if (const int removed = leftovers.removeAll(); removed > 0)
        notes.append(RewriteTexts::leftoversRemoved(removed));
    if (const QString shortage = roomShortage(file); !shortage.isEmpty())
        throw refusal(shortage);
    return notes;
}

void FileRewrite::takeFile() {
    // Nobody but the stage's own attachments from here on: one attachment at a time, refused
    // while anyone else is on the database.
    context_.settings->setMode(ShutdownMode::Single);
    context_.stop.check(RewriteTexts::stopped);
}

FileRewrite::Counted FileRewrite::countOriginal(const QStringList& tables) {
    // The engine that holds the file tells the next transaction's number (the header on the
    // disk may lag behind a server's memory); an attachment that only asks starts none.
    if (!tables.isEmpty())
        view_.showProgress({RewriteTexts::counting});
    const Counted counted =
        countedRows(database_, context_.target.connectionStringFor(context_.target.localFile),
                    context_.stop, &tables);
    context_.stop.check(RewriteTexts::stopped);
    return counted;
}

void FileRewrite::startCopyAgain(const QString& newFile) {
    // The restore's last step closes the new file and opens it again to put it online; an
    // engine that had not let go of it yet refuses that, and the restore fails with all the
    // data in. The copy starts again from the backup, the original back in single-user
    // shutdown for the backup's attachment; the count gives the next transaction's number
    // anew, since the first backup took one.
    if (!LocalFile::removeEntry(newFile))
        throw fileError(
            QStringLiteral("Não foi possível remover a cópia incompleta %1").arg(newFile));
    context_.settings->setMode(ShutdownMode::Single);
    context_.stop.check(RewriteTexts::stopped);
}

CopyReport FileRewrite::copy(const Original& original, const QString& newFile, bool throughPipe) {
    const Target& target = context_.target;
    const int tables = int(original.tables.size());
    view_.showProgress({RewriteTexts::copying, 0, tables});
    // The embedded engine restores in the owner's name, but Firebird 2.5's checks passwords
    // and takes the run's own login, as a server does.
    const bool namedOwner = !context_.engine.served && context_.engine.newMonitoring();
    const ServiceLogin restoreLogin =
        namedOwner ? ServiceLogin{target.login.serviceName, original.owner, QString()}
                   : target.login;
    const QString folder = QFileInfo(newFile).absolutePath();
    // A server writes the new file as its own user: the folder is that user's too. Where the
    // server's process can't be told, its user is the one its database files belong to.
    LocalFile::Account server;
    if (context_.engine.served) {
        server = LocalFile::accountOfProcess(context_.engine.serverPid);
        if (!server.known)
            server = LocalFile::ownerOf(LocalFile::ownershipOf(target.localFile));
        LocalFile::shareWith(folder, server);
    }

    QSet<QString> seen;
    bool newFilePrivate = false;
    CopyHooks hooks;
    // The full shutdown, and the next transaction number the stage checks at the end, live in
    // the header page, which reaches the disk as it changes only with forced writes: without
    // them an engine opening the file meanwhile could find the older mode there. They come
    // with the full shutdown, in the same request.
    hooks.backupFinished = [this] { context_.settings->setMode(ShutdownMode::Full, true); };
    hooks.tableStarted = [&](const QString& table) {
        // The restore makes the new file as the data begins to come, the backup's report of
        // a table maybe just before.
        if (!newFilePrivate)
            newFilePrivate = LocalFile::makePrivate(newFile);
        seen.insert(table);
        view_.showProgress({RewriteTexts::copyingTable(table), int(seen.size()), tables});
    };
    hooks.pipeMade = [&](const QString& pipe) { LocalFile::shareWith(pipe, server); };
    hooks.waiting = [this] { context_.stop.check(RewriteTexts::stopped); };
    const CopyReport report = copyThroughBackup(
        database_.library(), target.login, restoreLogin, target.serviceFile(), newFile,
        throughPipe ? folder + QStringLiteral("/backup.pipe") : QString(), hooks, copyLimits(),
        {restoreWorkers(context_.engine)});
    // A server's new file is its own user's, in a folder shared with that user alone.
    if (!newFilePrivate && !context_.engine.served && !LocalFile::makePrivate(newFile))
        throw fileError(
            QStringLiteral("O arquivo regravado %1 não pôde ficar só deste usuário").arg(newFile));
    return report;
}

void FileRewrite::verify(const Original& original, const RowCounts& expected,
                         std::uint64_t nextTransaction, const QString& newFile) {
    const Target& target = context_.target;
    const ClientLibrary& library = database_.library();
    // The original is shut to everyone, and the backup's transaction is the only one it has
    // seen since the stage took it: any other would be work that the new file does not hold.
    // Both are read from the header page on the disk, where an engine opening the file would
    // read them.
    const DatabaseHeader header = readHeader(library, target.login, target.serviceFile());
    if (header.shutdownMode != ShutdownMode::Full || header.nextTransaction != nextTransaction + 1)
        throw refusal(RewriteTexts::writtenMeanwhile);

    view_.showProgress({RewriteTexts::verifying});
    setForcedWrites(library, target.login, newFile, context_.settings->ownForcedWrites());
    checkRewritten(expected,
                   countedRows(database_, target.connectionStringFor(newFile), context_.stop).rows);
    changeShutdownMode(library, target.login, newFile, ShutdownMode::Online, original.mode);
    context_.stop.check(RewriteTexts::stopped);
}

QStringList FileRewrite::replace(const Original& original, const QString& newFile) {
    const QString file = context_.target.localFile;
    QStringList notes;
    const QString login = context_.target.login.userName;
    const bool restoredAsLogin = context_.engine.served || !context_.engine.newMonitoring();
    if (restoredAsLogin && original.owner.compare(login, Qt::CaseInsensitive) != 0)
        notes.append(RewriteTexts::ownerChanged(original.owner, login.toUpper()));
    const LocalFile::Ownership ownership = LocalFile::ownershipOf(file);
    if (const QString kept = LocalFile::takeOwnershipOf(newFile, ownership); !kept.isEmpty())
        notes.append(kept + QLatin1Char('.'));
    view_.showProgress({RewriteTexts::replacing});
    LocalFile::replace(newFile, file);
    // The new file carries the original's forced writes and mode: nothing is left to put back,
    // and the old file, with the modes the stage gave it, is gone.
    context_.settings->replaced();
    if (const QString kept = LocalFile::applySecurity(file, ownership); !kept.isEmpty())
        notes.append(kept + QLatin1Char('.'));
    return notes;
}

QStringList FileRewrite::searchForOriginals(const QString& newFile) {
    QStringList lines;
    const OriginalValues* originals = context_.originals;
    if (!originals)
        return lines;
    if (!originals->unread().isEmpty()) {
        lines.append(RewriteTexts::originalsNotRead(originals->unread().join(crlf)));
        originalsUnsearched_ = true;
    }
    if (originals->empty())
        return lines;
    view_.showProgress({RewriteTexts::searching});
    try {
        const Residue residue = ::searchForOriginals(newFile, *originals);
        if (residue.found > 0) {
            originalsLeft_ = true;
            lines.append(RewriteTexts::originalsFound);
            for (std::size_t i = 0; i < originals->sources().size(); ++i) {
                const OriginalValues::Source& source = originals->sources()[i];
                if (residue.foundBySource[i] > 0)
                    lines.append(RewriteTexts::originalsIn(source.table, source.column,
                                                           residue.foundBySource[i], source.values,
                                                           source.sampled));
            }
        }
    } catch (const Error& error) {
        lines.append(RewriteTexts::originalsNotSearched(error.message()));
        originalsUnsearched_ = true;
    }
    context_.stop.check(RewriteTexts::stopped);
    return lines;
}

QString FileRewrite::giveFileBack() {
    return context_.settings->putBackMode(Patiences::abandonedCopyReleased);
}
