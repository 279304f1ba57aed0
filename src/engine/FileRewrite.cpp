#include "FileRewrite.h"

#include "Cancellation.h"
#include "ClientLibrary.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "DatabaseServices.h"
#include "Error.h"
#include "LocalFile.h"
#include "RunTexts.h"
#include "RunView.h"
#include "Select.h"
#include "SqlText.h"
#include "Transaction.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QString crlf = QStringLiteral("\r\n");

using RowCounts = std::vector<std::pair<QString, qint64>>;

// Every user table with its row count, counted by a few statements of many tables each.
// Views hold no rows of their own, and the rows of global temporary tables (types 4 and 5)
// are never in a backup.
RowCounts countRows(Database& database, Transaction& transaction) {
    const auto tables =
        selectRows(transaction, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                               "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                                               "AND RDB$VIEW_BLR IS NULL "
                                               "AND COALESCE(RDB$RELATION_TYPE, 0) NOT IN (4, 5) "
                                               "ORDER BY 1"));
    RowCounts counts;
    for (const Row& table : tables) counts.emplace_back(table.at(0).toString(), 0);
    // A statement holds at most 255 streams; each table is one.
    constexpr std::size_t perStatement = 100;
    for (std::size_t first = 0; first < counts.size(); first += perStatement) {
        QStringList parts;
        for (std::size_t i = first; i < std::min(counts.size(), first + perStatement); ++i)
            parts.append(QStringLiteral("SELECT %1, COUNT(*) FROM %2")
                             .arg(i)
                             .arg(sqlIdentifier(counts[i].first, database.sqlDialect())));
        for (const Row& row : selectRows(transaction, parts.join(QStringLiteral(" UNION ALL "))))
            counts.at(static_cast<std::size_t>(row.at(0).toLongLong())).second =
                row.at(1).toLongLong();
    }
    if (transaction.active())
        transaction.commit();
    return counts;
}

// Runs `work` on an attachment of its own, with the run's login. It collects no garbage (the
// file is about to be written without the old versions, so collecting them would only cost
// time) and fires no ON CONNECT trigger (which could write to the file it looks at).
void onOwnAttachment(const Database& run, const QString& connectionString,
                     Cancellation* cancellation,
                     const std::function<void(Database&, Transaction&)>& work) {
    Database database(ClientLibrary::load(run.library().name()));
    database.setCancellation(cancellation);
    database.setDatabaseName(connectionString);
    database.setUserName(run.userName());
    database.setPassword(run.password());
    database.setGarbageCollection(false);
    database.setDatabaseTriggers(false);
    database.open();
    Transaction transaction(database);
    work(database, transaction);
    database.close();
}

// The new file opens, and each table holds as many rows as in the original.
void checkRewritten(const RowCounts& expected, const RowCounts& found) {
    for (const auto& [table, rows] : expected) {
        qint64 foundRows = -1;
        for (const auto& [foundTable, count] : found)
            if (foundTable == table)
                foundRows = count;
        if (foundRows < 0)
            throw databaseError(
                QStringLiteral("A tabela %1 não existe no arquivo regravado").arg(table));
        if (foundRows != rows)
            throw databaseError(QStringLiteral("A tabela %1 tem %2 registros no arquivo "
                                               "regravado e %3 no original")
                                    .arg(table)
                                    .arg(foundRows)
                                    .arg(rows));
    }
}

ShutdownMode shutdownModeOf(qint64 code) {
    switch (code) {
        case 1:
            return ShutdownMode::Multi;
        case 2:
            return ShutdownMode::Single;
        case 3:
            return ShutdownMode::Full;
        default:
            return ShutdownMode::Online;
    }
}

}  // namespace

// What the run's own attachment tells before it goes.
struct FileRewrite::Original {
    qint64 othersAttached = 0;
    QString owner;
    ShutdownMode mode = ShutdownMode::Online;
    bool forcedWrites = true;
};

namespace {

FileRewrite::Original originalFrom(Database& database, Transaction& transaction) {
    FileRewrite::Original original;
    original.forcedWrites = database.forcedWrites();
    const auto rows = selectRows(
        transaction,
        QStringLiteral("SELECT TRIM(MON$OWNER), MON$SHUTDOWN_MODE, (SELECT COUNT(*) FROM "
                       "MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                       "COALESCE(MON$SYSTEM_FLAG, 0) = 0) FROM MON$DATABASE"));
    if (transaction.active())
        transaction.commit();
    if (rows.empty())
        throw databaseError(QStringLiteral("O servidor não informou os dados do banco de dados"));
    original.owner = rows.front().at(0).toString();
    original.mode = shutdownModeOf(rows.front().at(1).toLongLong());
    original.othersAttached = rows.front().at(2).toLongLong();
    return original;
}

// The mode the stage gave the original, put back however the stage ends before the new file
// has taken the name; the journal says it meanwhile.
class ModeKeeper {
public:
    ModeKeeper(const ClientLibrary& library, ServiceLogin login, QString file,
               const FileRewrite::Original& original, RunJournal& journal,
               RunJournal::Changes& changes)
        : library_(library),
          login_(std::move(login)),
          file_(std::move(file)),
          before_(original.mode),
          now_(original.mode),
          forcedWrites_(original.forcedWrites),
          journal_(journal),
          changes_(changes) {}
    ~ModeKeeper() {
        // A backup abandoned half-way holds the one attachment a single-user shutdown lets
        // in until its service notices that nobody reads it any more.
        for (QDeadlineTimer deadline(15000);;) {
            try {
                set(before_);
                break;
            } catch (const std::exception&) {
                if (deadline.hasExpired())
                    return;  // the journal stays, so the next run puts it back
                QThread::msleep(100);
            }
        }
        changes_.shutdownMode.reset();
        if (changes_.forcedWrites)
            journal_.record(changes_);
        else
            journal_.remove();
    }
    ModeKeeper(const ModeKeeper&) = delete;
    ModeKeeper& operator=(const ModeKeeper&) = delete;

    // With `forcedWrites`, the same request turns forced writes on.
    void set(ShutdownMode mode, bool forcedWrites = false) {
        const bool newShutdown = mode != before_ && !changes_.shutdownMode;
        const bool newWrites = forcedWrites && !changes_.forcedWrites && !forcedWrites_;
        if (newShutdown)
            changes_.shutdownMode = before_;
        if (newWrites)
            changes_.forcedWrites = forcedWrites_;
        if ((newShutdown || newWrites) && !journal_.record(changes_))
            throw databaseError(
                QStringLiteral("Não foi possível gravar o arquivo %1").arg(journal_.path()));
        changeShutdownMode(library_, login_, file_, now_, mode,
                           forcedWrites ? std::optional<bool>(true) : std::nullopt);
        now_ = mode;
    }
    // The new file has taken the name: the old one, and its mode, are gone.
    void replaced() { now_ = before_; }

private:
    const ClientLibrary& library_;
    ServiceLogin login_;
    QString file_;
    ShutdownMode before_, now_;
    bool forcedWrites_;  // the file's own setting
    RunJournal& journal_;
    RunJournal::Changes& changes_;
};

// The folder of the new file, with whatever is still in it, goes with the stage.
class FolderKeeper {
public:
    FolderKeeper(const QString& folder, const QString& like) : folder_(folder) {
        LocalFile::createPrivateFolder(folder, like);
    }
    ~FolderKeeper() {
        // A restore abandoned half-way may hold its file a moment longer (on Windows such a
        // file can't be removed meanwhile).
        for (QDeadlineTimer deadline(10000);
             !LocalFile::removeTree(folder_) && !deadline.hasExpired();)
            QThread::msleep(100);
    }
    FolderKeeper(const FolderKeeper&) = delete;
    FolderKeeper& operator=(const FolderKeeper&) = delete;

private:
    QString folder_;
};

// Names of the tables the backup or the restore reports as it starts their data.
QString restoredTable(const QString& line) {
    static const QRegularExpression pattern(
        QStringLiteral("(?:writing|restoring) data for table (\\S+)"));
    const QRegularExpressionMatch match = pattern.match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

FileRewrite::FileRewrite(RunView& view, Database& database, Transaction& transaction,
                         Context context)
    : view_(view), database_(database), transaction_(transaction), context_(context) {}

void FileRewrite::run() {
    view_.setStatusLine(RunTexts::stepStatusPrefix + RewriteTexts::title);
    view_.AdicionaLog(RunTexts::separator);
    view_.AdicionaLog(RewriteTexts::title);
    view_.AtualizaTela();
    const DatabaseLocation location = DatabaseLocation::parse(database_.databaseName());
    if (context_.localFile.isEmpty() || !location.plain || !context_.journal) {
        view_.AdicionaLog(RewriteTexts::notReachable);
        return;
    }
    QStringList notes;
    try {
        const Original original = readOriginal();
        // The run's connection is closed and the statements' work is all in the file.
        view_.AtualizaTela();
        notes = rewrite(original);
        for (const QString& note : notes) view_.AdicionaLog(note);
    } catch (const std::exception& error) {
        for (const QString& note : notes) view_.AdicionaLog(note);
        // However the stop reached the stage (its own check, a cancelled or refused call),
        // the operator reads why it ended.
        const auto* own = dynamic_cast<const Error*>(&error);
        const bool stopped = own && own->kind() == Error::Kind::Cancelled;
        view_.AdicionaLog(RewriteTexts::failure + crlf +
                          (stopped ? RewriteTexts::stopped : messageOf(error)) + crlf +
                          RewriteTexts::keptAsIs);
    }
    view_.showProgress({});
}

FileRewrite::Original FileRewrite::readOriginal() {
    Original original;
    if (transaction_.active())
        transaction_.commit();
    original = originalFrom(database_, transaction_);
    database_.close();
    if (context_.changes->forcedWrites)
        original.forcedWrites = *context_.changes->forcedWrites;
    if (original.othersAttached > 0)
        throw databaseError(RewriteTexts::othersAttached(original.othersAttached));
    return original;
}

QStringList FileRewrite::rewrite(const Original& original) {
    QStringList notes;
    const DatabaseLocation location = DatabaseLocation::parse(database_.databaseName());
    const QString file = context_.localFile;
    const QString folder = QFileInfo(file).absolutePath();
    const bool embedded = location.server.isEmpty();
    const auto stopCheck = [this] { context_.stop->check(RewriteTexts::stopped); };

    // What would make the rewrite wrong or impossible, before anything is changed.
    const int names = LocalFile::nameCount(file);
    if (names > 1)
        throw databaseError(RewriteTexts::severalNames(file, names));
    if (!LocalFile::replaceable(file))
        throw databaseError(RewriteTexts::notReplaceable(folder));
    int removed = 0;
    for (const RunJournal::Leftover& leftover : RunJournal::leftoversOf(file))
        for (const QString& entry : leftover.entries)
            if ((QFileInfo(entry).isDir() ? LocalFile::removeTree(entry) : QFile::remove(entry)))
                ++removed;
    if (removed > 0)
        notes.append(RewriteTexts::leftoversRemoved(removed));
    const qint64 size = QFileInfo(file).size();
    const std::int64_t free = LocalFile::freeSpace(folder);
    if (free >= 0 && free < size)
        throw databaseError(
            RewriteTexts::notEnoughRoom(folder, readableSize(free), readableSize(size)));

    const ClientLibrary& library = database_.library();
    const ServiceLogin login = serviceLoginFor(database_, location);
    ModeKeeper mode(library, login, file, original, *context_.journal, *context_.changes);

    // Nobody but the stage's own attachment from here on: one attachment at a time, refused
    // while anyone else is on the database.
    mode.set(ShutdownMode::Single);
    view_.showProgress({QStringLiteral("Contando os registros do arquivo original")});
    RowCounts counts;
    std::uint64_t nextTransaction = 0;
    onOwnAttachment(database_, location.connectionStringFor(file), context_.stop,
                    [&](Database& database, Transaction& transaction) {
                        counts = countRows(database, transaction);
                        nextTransaction = database.nextTransaction();
                    });
    stopCheck();

    const QString newFile =
        context_.journal->rewriteFolder() + QLatin1Char('/') + QFileInfo(file).fileName();
    const FolderKeeper newFolder(context_.journal->rewriteFolder(), file);
    // The embedded engine restores in the owner's name; a server, in its login's.
    const ServiceLogin restoreLogin =
        embedded ? ServiceLogin{login.serviceName, original.owner, QString()} : login;
    QSet<QString> tablesSeen;
    std::mutex seen;  // the backup's lines come from the copy's own thread
    CopyHooks hooks;
    // The full shutdown, and the next transaction number the stage checks at the end, live in
    // the header page, which reaches the disk as it changes only with forced writes: without
    // them an engine opening the file meanwhile could find the older mode there. They come
    // with the full shutdown, in the same request; the run puts the file's own setting back
    // once the stage has ended.
    hooks.backupFinished = [&] { mode.set(ShutdownMode::Full, true); };
    hooks.says = [&](const QString& line) {
        const QString table = restoredTable(line);
        if (table.isEmpty())
            return;
        const std::lock_guard<std::mutex> lock(seen);
        tablesSeen.insert(table);
        view_.showProgress({QStringLiteral("Copiando a tabela %1").arg(table),
                            int(tablesSeen.size()), int(counts.size())});
    };
    hooks.waiting = stopCheck;
    copyThroughBackup(library, login, restoreLogin, file, newFile,
                      context_.journal->rewriteFolder() + QStringLiteral("/backup.pipe"), hooks);

    // The original is shut to everyone, and the backup's transaction is the only one it has
    // seen since it was counted: any other would be work that the new file does not hold.
    // Both are read from the header page on the disk, where an engine opening the file
    // would read them.
    const DatabaseHeader header = readHeader(library, login, file);
    if (header.shutdownMode != ShutdownMode::Full || header.nextTransaction != nextTransaction + 1)
        throw databaseError(RewriteTexts::writtenMeanwhile);

    view_.showProgress({QStringLiteral("Conferindo o arquivo regravado")});
    setForcedWrites(library, login, newFile, original.forcedWrites);
    RowCounts found;
    onOwnAttachment(database_, location.connectionStringFor(newFile), context_.stop,
                    [&](Database& database, Transaction& transaction) {
                        found = countRows(database, transaction);
                    });
    checkRewritten(counts, found);
    changeShutdownMode(library, login, newFile, ShutdownMode::Online, original.mode);
    stopCheck();

    if (!embedded && original.owner.compare(login.userName, Qt::CaseInsensitive) != 0)
        notes.append(RewriteTexts::ownerChanged(original.owner, login.userName.toUpper()));
    const QString ownerNote = LocalFile::takeOwnershipOf(newFile, LocalFile::ownershipOf(file));
    if (!ownerNote.isEmpty())
        notes.append(ownerNote + QLatin1Char('.'));
    view_.showProgress({QStringLiteral("Substituindo o arquivo original")});
    LocalFile::replace(newFile, file);
    mode.replaced();
    return notes;
}
