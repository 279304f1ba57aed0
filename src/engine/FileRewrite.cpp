#include "FileRewrite.h"

#include "BackupRestore.h"
#include "ClientLibrary.h"
#include "Database.h"
#include "DatabaseError.h"
#include "DatabaseLocation.h"
#include "RunTexts.h"
#include "RunView.h"
#include "Select.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX  // Qt's MinGW build defines it already
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#endif

namespace {

const QString crlf = QStringLiteral("\r\n");

using RowCounts = std::vector<std::pair<QString, qint64>>;

// The file the connection string names, when this machine can reach it as a local file: a
// local path, or "HOST:path" with a server on this machine (or sharing the folder under the
// same path).
bool reachableHere(const DatabaseLocation& location) {
    return location.plain && QFileInfo(location.file).isFile();
}

// A table name as it may be written in a statement of the database's dialect.
QString tableReference(const QString& name, unsigned short dialect) {
    static const QRegularExpression regular(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    if (dialect < 3 || regular.match(name).hasMatch()) {
        return name;
    }
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Every user table with its row count. Views hold no rows of their own, and the rows of global
// temporary tables (types 4 and 5) are never in a backup.
RowCounts countRows(Database& database, Transaction& transaction) {
    RowCounts counts;
    const auto tables =
        selectRows(transaction, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                               "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                                               "AND RDB$VIEW_BLR IS NULL "
                                               "AND COALESCE(RDB$RELATION_TYPE, 0) NOT IN (4, 5) "
                                               "ORDER BY 1"));
    for (const Row& table : tables) {
        const QString name = table.at(0).toString();
        counts.emplace_back(
            name, selectCount(transaction, QStringLiteral("SELECT COUNT(*) FROM ") +
                                               tableReference(name, database.sqlDialect())));
    }
    if (transaction.active()) {
        transaction.commit();
    }
    return counts;
}

// Runs `work` on an attachment of its own, with the run's login. It collects no garbage: the
// statements left an old version behind for nearly every row they touched, and the file is
// about to be written without them, so collecting them while reading would only cost time.
void onOwnAttachment(const Database& run, const QString& connectionString,
                     const std::function<void(Database&, Transaction&)>& work) {
    Database database(ClientLibrary::load(run.library().name()));
    database.setDatabaseName(connectionString);
    database.setUserName(run.userName());
    database.setPassword(run.password());
    database.setGarbageCollection(false);
    database.open();
    Transaction transaction(database);
    work(database, transaction);
    database.close();
}

RowCounts countRowsIn(const Database& run, const QString& connectionString) {
    RowCounts counts;
    onOwnAttachment(run, connectionString, [&counts](Database& database, Transaction& transaction) {
        counts = countRows(database, transaction);
    });
    return counts;
}

// The new file opens, and each table holds as many rows as in the original.
void checkRewritten(const Database& run, const QString& connectionString,
                    const RowCounts& expected) {
    const RowCounts found = countRowsIn(run, connectionString);
    for (const auto& [table, rows] : expected) {
        qint64 foundRows = -1;
        for (const auto& [foundTable, count] : found) {
            if (foundTable == table) {
                foundRows = count;
            }
        }
        if (foundRows < 0) {
            throw DatabaseError(
                QStringLiteral("A tabela %1 não existe no arquivo regravado").arg(table));
        }
        if (foundRows != rows) {
            throw DatabaseError(QStringLiteral("A tabela %1 tem %2 registros no arquivo "
                                               "regravado e %3 no original")
                                    .arg(table)
                                    .arg(foundRows)
                                    .arg(rows));
        }
    }
}

// Another attachment keeps working on the old file after the new one takes its name, so all it
// commits from then on would be lost: the file is rewritten only when the run is alone on it.
void requireSoleAttachment(Transaction& transaction) {
    const qint64 others =
        selectCount(transaction, QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE "
                                                "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                                                "COALESCE(MON$SYSTEM_FLAG, 0) = 0"));
    if (transaction.active()) {
        transaction.commit();
    }
    if (others > 0) {
        throw DatabaseError(
            QStringLiteral("Há %1 outra(s) conexão(ões) abertas com o banco de dados. Feche-as "
                           "e execute o processo de novo")
                .arg(others));
    }
}

// The service writes its files on its own machine; they must be here too before the tool
// goes on with them.
void requireVisibleHere(const QString& file) {
    if (!QFileInfo(file).isFile()) {
        throw DatabaseError(
            QStringLiteral("O arquivo %1, gravado pelo servidor, não está visível nesta estação")
                .arg(file));
    }
}

// The two temporary files, beside the original so the last move stays within one folder
// (and so on one file system); whatever is left of them goes with this object.
class RewriteFiles {
public:
    explicit RewriteFiles(const QString& original) {
        qsizetype cut = original.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
        // Windows only: both separators name folders there.
        cut = qMax(cut, original.lastIndexOf(QLatin1Char('\\')));
#endif
        const QString stem = original.left(cut + 1) + QLatin1Char('.') + original.mid(cut + 1) +
                             QStringLiteral(".rewrite-%1").arg(QCoreApplication::applicationPid());
        backup = stem + QStringLiteral(".fbk");
        database = stem + QStringLiteral(".fdb");
        // Names with this process's id can only be left over from an earlier process that
        // had the same id and ended before removing them.
        removeBoth();
    }
    ~RewriteFiles() {
        removeBoth();
    }
    RewriteFiles(const RewriteFiles&) = delete;
    RewriteFiles& operator=(const RewriteFiles&) = delete;

    QString backup, database;

private:
    void removeBoth() {
        QFile::remove(backup);
        QFile::remove(database);
    }
};

// The restored file takes the original's permissions, so a server-made file is not left
// more or less open than the one it replaces. Best effort: the owner alone may change them.
void keepPermissions(const QString& original, const QString& rewritten) {
    QFile::setPermissions(rewritten, QFile::permissions(original));
}

#ifndef Q_OS_WIN
// A file the tool may not open (one the server made under its own user) is left to the
// server's own writing; a failing flush, though, means the disk did not take the data.
void syncToDisk(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (descriptor < 0) {
        return;
    }
    const int result = ::fsync(descriptor);
    const int fsyncError = errno;
    ::close(descriptor);
    if (result != 0) {
        throw DatabaseError(QStringLiteral("Não foi possível gravar %1 no disco: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(fsyncError))));
    }
}
#endif

// Puts the new file in place of the original in one step: at any moment the original's name
// holds either the whole old file or the whole new one.
void replaceFile(const QString& replacement, const QString& original) {
#ifdef Q_OS_WIN
    // Windows only: rename refuses to replace an existing file there.
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(replacement.utf16()),
                     reinterpret_cast<LPCWSTR>(original.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw DatabaseError(
            QStringLiteral("Não foi possível substituir o arquivo original (erro %1 do Windows)")
                .arg(GetLastError()));
    }
#else
    // The new file's pages reach the disk before its name replaces the old one's, and the
    // folder's new entry right after: a crash then leaves one whole file or the other.
    syncToDisk(replacement);
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(replacement).toStdString(),
                            QFile::encodeName(original).toStdString(), error);
    if (error) {
        throw DatabaseError(QStringLiteral("Não foi possível substituir o arquivo original: %1")
                                .arg(QString::fromLocal8Bit(error.message().c_str())));
    }
    syncToDisk(QFileInfo(original).absolutePath());
#endif
}

}  // namespace

FileRewrite::FileRewrite(RunView& view, Database& database, Transaction& transaction)
    : view_(view), database_(database), transaction_(transaction) {}

void FileRewrite::run() {
    view_.setStatusLine(RunTexts::stepStatusPrefix + RewriteTexts::title);
    view_.AdicionaLog(RunTexts::separator);
    view_.AdicionaLog(RewriteTexts::title);
    view_.AtualizaTela();
    if (!reachableHere(DatabaseLocation::parse(database_.databaseName()))) {
        view_.AdicionaLog(RewriteTexts::notReachable);
        return;
    }
    try {
        rewrite();
    } catch (const std::exception& error) {
        view_.AdicionaLog(RewriteTexts::failure + crlf + QString::fromUtf8(error.what()) + crlf +
                          RewriteTexts::keptAsIs);
    }
}

void FileRewrite::rewrite() {
    const DatabaseLocation location = DatabaseLocation::parse(database_.databaseName());
    const QString original = location.file;

    if (transaction_.active()) {
        transaction_.commit();
    }
    database_.close();
    view_.AtualizaTela();
    RowCounts counts;
    onOwnAttachment(database_, database_.databaseName(),
                    [&counts](Database& database, Transaction& transaction) {
                        requireSoleAttachment(transaction);
                        counts = countRows(database, transaction);
                    });

    const ServiceLogin login{location.serviceName(), database_.userName(), database_.password()};
    const auto keepAlive = [this] { view_.AtualizaTela(); };
    RewriteFiles files(original);
    backupDatabase(database_.library(), login, original, files.backup, keepAlive);
    requireVisibleHere(files.backup);
    view_.AtualizaTela();
    restoreDatabase(database_.library(), login, files.backup, files.database, keepAlive);
    requireVisibleHere(files.database);
    checkRewritten(database_, location.connectionStringFor(files.database), counts);
    // Whoever attached while the service worked would lose what they commit from here on.
    onOwnAttachment(database_, database_.databaseName(), [](Database&, Transaction& transaction) {
        requireSoleAttachment(transaction);
    });
    keepPermissions(original, files.database);
    replaceFile(files.database, original);
}
