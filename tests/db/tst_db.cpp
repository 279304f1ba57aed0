/*
 * Checks the database layer against real Firebird files, through the embedded engine and, in some
 * tests, through the local server. A database test creates a file from a script in its own folder,
 * points a Database at it with connectTo, and runs statements in a Transaction, whose first
 * statement opens the database if it is still closed. Errors come as exceptions: RUN_OR_FAIL turns
 * an unwanted one into a test failure, while failureOf turns an expected one into text to compare.
 * Where a commit matters, the rows are counted again from a second attachment. Library loading,
 * service output, WIN1252 conversion and script splitting are checked without attaching to a
 * database.
 */
#include "ClientLibrary.h"
#include "Cp1252.h"
#include "Database.h"
#include "DatabaseAdmin.h"
#include "Error.h"
#include "Query.h"
#include "Select.h"
#include "ServiceLines.h"
#include "TestDatabase.h"
#include "Transaction.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <chrono>
#include <optional>
#include <thread>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

// Runs a statement and fails the test with the server's message instead of an exception.
#define RUN_OR_FAIL(expression)             \
    try {                                   \
        expression;                         \
    } catch (const Error& error) {          \
        QFAIL(qPrintable(error.message())); \
    }

namespace {

// A file held the way an engine holds a database it has open: on Unix an exclusive flock
// (the engine's own lock), on Windows a handle that shares nothing.
class ExclusiveHold {
public:
    // Never throws and never waits: a file that cannot be opened or locked leaves the object
    // empty, so a test has to ask holding() before relying on the lock.
    explicit ExclusiveHold(const QString& path) {
#ifdef Q_OS_WIN
        // The share mode of 0 makes other opens of the file fail while this handle lives.
        // OPEN_EXISTING keeps a wrong path from creating an empty file.
        handle_ = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ, 0,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        // O_CLOEXEC keeps a child process from inheriting the descriptor, which would keep the
        // lock alive after let() closed it here.
        descriptor_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        // LOCK_NB makes a refused lock return at once instead of blocking the test. The descriptor
        // is then closed, so that holding() reports false although the open itself worked.
        if (descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX | LOCK_NB) != 0)
            let();
#endif
    }
    ~ExclusiveHold() {
        let();
    }
    // A copy would close the same handle a second time, so the hold stays with one object.
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

    bool holding() const {
#ifdef Q_OS_WIN
        return handle_ != INVALID_HANDLE_VALUE;
#else
        return descriptor_ >= 0;
#endif
    }
    // Gives the file up early, or at destruction. It may be called more than once: the member goes
    // back to its empty value, so a second call does not close a descriptor number the system may
    // have handed out again.
    void let() {
#ifdef Q_OS_WIN
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
#else
        // Closing is enough to unlock: an flock belongs to the open file and ends with its last
        // descriptor.
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int descriptor_ = -1;
#endif
};

// Ends in its semicolon so that tests can append further statements to the script. The primary key
// on ID is what the duplicate insert runs into later.
const QString kTable =
    QStringLiteral("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(40));");

// Runs one statement and leaves the transaction open. Committing is up to the caller, and errors
// pass through to RUN_OR_FAIL or failureOf.
void execute(Database& database, Transaction& transaction, const QString& sql) {
    Query query(database, transaction);
    query.setSql(sql);
    query.execute();
}

// Counts over an attachment of its own, which sees only committed rows. A count inside the writing
// transaction would also include its uncommitted changes and prove nothing about the commit.
qint64 countFromFreshConnection(const QString& path, const QString& sql) {
    Database database(testLibrary());
    connectTo(database, path);
    Transaction transaction(database);
    const qint64 count = selectCount(transaction, sql);
    database.close();
    return count;
}

// Gives the message of the Error thrown by the action. If nothing is thrown, the fixed text makes
// the comparison fail with a readable reason. Exceptions of other types are not caught.
QString failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

// Adds the two ways of reaching a file: the embedded engine and the local server.
void addModes() {
    QTest::addColumn<bool>("server");
    QTest::newRow("embedded") << false;
    QTest::newRow("server") << true;
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. init() and cleanup() run around each row, but the _data slot runs before the first
// init(), so it cannot use folder_. That is why expected texts carry %1 or %2 for paths, filled in
// by the test itself.
class DatabaseTest : public QObject {
    Q_OBJECT

private:
    // The file to use in this mode, in the test's own folder.
    QString pathFor(bool server, const QString& name) {
        // The file lies in the local folder in both modes; server mode only changes the way it is
        // addressed. Checks on the disk itself must therefore use the local name.
        const QString local = folder_->filePath(name);
        return server ? serverPath(local) : local;
    }
    // Made anew for each test row, so rows can reuse a name such as db.fdb without meeting the
    // file of the row before.
    std::unique_ptr<TestFolder> folder_;

private slots:
    void init() { folder_ = std::make_unique<TestFolder>(); }
    void cleanup() { folder_.reset(); }

    void missingLibraryIsNamed() {
        // The name must come back in the message exactly as it was asked for, suffix included, on
        // every platform.
        const QString name = QStringLiteral("libprepara_sem_cliente.so.9");
        QCOMPARE(failureOf([&] { ClientLibrary::load(name); }),
                 QStringLiteral("InterBase library libprepara_sem_cliente.so.9 not found in the "
                                "path. Please install InterBase to use this functionality"));
    }

    void libraryIsSharedPerName() {
        // Compares the raw pointers: both calls must give the very same object, not two that
        // merely loaded the same library.
        QCOMPARE(ClientLibrary::load(ClientLibrary::defaultName()).get(), testLibrary().get());
    }

    // Once held, the engine inside the process stays loaded past the minute after which the
    // client unloads an engine nobody uses (an attachment made at that moment would be shut
    // down under it), and takes the next attachment as ever. Linux: the mapping is read from
    // /proc/self/maps.
    void engineStaysLoadedOnceHeld() {
#ifndef Q_OS_LINUX
        QSKIP("the engine's mapping is read from /proc/self/maps");
#else
        const QString file = folder_->filePath(QStringLiteral("held.fdb"));
        RUN_OR_FAIL(createFromScript(file, kTable));
        testLibrary()->holdEngine(QStringLiteral("service_mgr"), QStringLiteral("SYSDBA"),
                                  serverPassword());
        // Reads the map anew at each call. A map that cannot be opened counts as not mapped, so a
        // read problem fails the test instead of passing it.
        const auto engineMapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libEngine");
        };
        // Establishes that the engine is there before the wait, so that a failure afterwards can
        // only mean it went away in between.
        QVERIFY(engineMapped());
        // The client's own delay (a minute) and some more: what is measured is the engine's
        // timer, not a wait for something of the tool's.
        std::this_thread::sleep_for(std::chrono::seconds(75));
        QVERIFY2(engineMapped(), "the engine was unloaded although held");
        Database database(testLibrary());
        connectTo(database, file);
        database.open();
        Transaction transaction(database);
        // COUNT(*) gives one row even for an empty table. The size of 1 shows that the new
        // attachment answers; the number of records is not looked at.
        QCOMPARE(selectRows(transaction, QStringLiteral("SELECT COUNT(*) FROM T")).size(),
                 std::size_t(1));
#endif
    }

    // A backup's verbose output comes in pieces that may end inside a line (a busy machine
    // answers between the engine's writes of one line): every line comes whole, once, and the
    // last one without its line feed comes at the end. A restore's output comes a line at a
    // time, each without its line feed.
    void serviceOutputInWholeLines_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("oneLineEach");
        QTest::addColumn<QStringList>("lines");
        const QStringList counted{QStringLiteral("gbak:writing data for table T"),
                                  QStringLiteral("gbak:   30000 records written")};
        // Both lines end in a line feed, so nothing is left over, and rest() must not add an empty
        // line at the end.
        QTest::newRow("whole lines")
            << QList<QByteArray>{"gbak:writing data for table T\ngbak:   30000 records written\n"}
            << false << counted;
        // The cut falls inside a number: "300" and "00 records wri" and "tten" must join into
        // "30000 records written". Taking the first piece as a finished line would report 300
        // records.
        QTest::newRow("a line cut inside its count")
            << QList<QByteArray>{"gbak:writing data for table T\ngbak:   300", "00 records wri",
                                 "tten\n"}
            << false << counted;
        // The line feed that ends the first line opens the third piece, and the empty piece
        // between must not end anything. The second line has no line feed at all, so it can only
        // come from rest().
        QTest::newRow("cut at its line feed, an empty answer between")
            << QList<QByteArray>{"gbak:writing data for table T", "",
                                 "\ngbak:   30000 records written"}
            << false << counted;
        // The restore's form: no piece has a line feed, yet each is a complete line. Read as
        // pieces of a backup, the two would run together into one.
        QTest::newRow("a line an answer")
            << QList<QByteArray>{"gbak:writing data for table T", "gbak:   30000 records written"}
            << true << counted;
    }
    void serviceOutputInWholeLines() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, oneLineEach);
        QFETCH(QStringList, lines);
        // One object for the whole row, as an unfinished line has to be carried from one piece to
        // the next.
        ServiceLines output;
        QStringList found;
        for (const QByteArray& piece : pieces)
            found += oneLineEach ? output.fromLine(piece) : output.fromPiece(piece);
        // Asked once, after the last piece: earlier it would give out half a line as if it were
        // whole.
        found += output.rest();
        QCOMPARE(found, lines);
    }

    // An empty password means that the one set by connectTo stays in use. Only the wrong password
    // row replaces it, and it names a file that exists, so the login is the one thing that can
    // fail.
    void attachFailureMessages_data() {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");  // %1, if there: the file name as given
#ifdef Q_OS_WIN
        // The engine's call and the system's own words (last line, the system's) differ there,
        // and a name the engine has expanded reads upper case with backslashes (%2).
        QTest::newRow("missing file")
            << false << QStringLiteral("missing.fdb") << QString()
            << QStringLiteral(
                   "I/O error during \"CreateFile (open)\" operation for file \"%1\"\r\n"
                   "Error while trying to open file\r\n");
        QTest::newRow("not a database") << false << QStringLiteral("texto.fdb") << QString()
                                        << QStringLiteral("file %2 is not a valid database");
#else
        QTest::newRow("missing file")
            << false << QStringLiteral("missing.fdb") << QString()
            << QStringLiteral(
                   "I/O error during \"open\" operation for file \"%1\"\r\n"
                   "Error while trying to open file\r\nNo such file or directory");
        // The server names the file in UTF-8, the rest of the message stays readable.
        QTest::newRow("missing file, accented folder")
            << false << QStringLiteral("cópias São João/missing.fdb") << QString()
            << QStringLiteral(
                   "I/O error during \"open\" operation for file \"%1\"\r\n"
                   "Error while trying to open file\r\nNo such file or directory");
        QTest::newRow("missing file, accented folder, server")
            << true << QStringLiteral("cópias São João/missing.fdb") << QString()
            << QStringLiteral(
                   "I/O error during \"open\" operation for file \"%1\"\r\n"
                   "Error while trying to open file\r\nNo such file or directory");
        QTest::newRow("not a database") << false << QStringLiteral("texto.fdb") << QString()
                                        << QStringLiteral("file %1 is not a valid database");
#endif
        QTest::newRow("wrong password")
            << true << QStringLiteral("db.fdb") << QStringLiteral("senha-errada")
            << QStringLiteral(
                   "Your user name and password are not defined. Ask your database "
                   "administrator to set up a Firebird login");
    }
    // Prepares the same files for each row, a text file posing as a database and a real one, then
    // opens the file the row names and compares the whole message.
    void attachFailureMessages() {
        QFETCH(bool, server);
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        if (server) {
            PREPARA_REQUIRE_SERVER();
        }
        QFile text(folder_->filePath(QStringLiteral("texto.fdb")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(8192, 'x'));
        text.close();
        RUN_OR_FAIL(createFromScript(pathFor(server, QStringLiteral("db.fdb")), kTable));
        // Creates the parent folder, accented or not, so that the file itself is the only thing
        // missing. Without it, the failure would be about the folder.
        QVERIFY(QDir().mkpath(QFileInfo(folder_->filePath(file)).path()));

        Database database(testLibrary());
        connectTo(database, pathFor(server, file));
        if (!password.isEmpty()) {
            database.setPassword(password);
        }
        // The local path goes in for server rows too: the message is expected to name the file as
        // the server sees it, not the way the client addressed it.
        if (expected.contains(QStringLiteral("%1"))) {
            expected = expected.arg(folder_->filePath(file));
        }
        // arg() fills the lowest numbered marker it finds, so a text with %2 and no %1 is filled
        // by this single call.
        if (expected.contains(QStringLiteral("%2"))) {
            expected = expected.arg(QDir::toNativeSeparators(folder_->filePath(file)).toUpper());
        }
        const QString failure = failureOf([&] { database.open(); });
        // An expected text ending in a line break is only the start of the message. The other
        // texts must match to the last character.
        if (expected.endsWith(QStringLiteral("\r\n"))) {
            // Then one more line, the system's text for the failure.
            QVERIFY2(failure.startsWith(expected), qPrintable(failure));
            // What follows the known start must be one line that is not blank; its wording is left
            // open because the system supplies it.
            const QString system = failure.mid(expected.size());
            QVERIFY2(!system.trimmed().isEmpty() && !system.contains(QLatin1Char('\n')),
                     qPrintable(failure));
        } else {
            QCOMPARE(failure, expected);
        }
        // A failed open must not leave the object looking connected.
        QVERIFY(!database.connected());
    }

    // What a failure means travels with it, besides its text: the kind, and where the server
    // reported it, its own codes.
    void failuresCarryKindAndCodes() {
        RUN_OR_FAIL(createFromScript(folder_->filePath(QStringLiteral("db.fdb")), kTable));
        Database database(testLibrary());
        connectTo(database, folder_->filePath(QStringLiteral("db.fdb")));
        Transaction transaction(database);
        try {
            // The database is still closed here, so this call also opens it. The error checked
            // must come from the statement, not from the attachment.
            execute(database, transaction, QStringLiteral("DELETE FROM SEM_TABELA"));
            QFAIL("a statement on a missing table ran");
        } catch (const Error& error) {
            QCOMPARE(error.kind(), Error::Kind::Database);
            QCOMPARE(error.iscCode(), 335544569L);  // isc_dsql_error, "Dynamic SQL Error"
            // The first code only says that the SQL failed; -204 is the narrower one, reported for
            // an unknown table.
            QCOMPARE(error.sqlCode(), -204);
        }
        database.close();
        try {
            ClientLibrary::load(QStringLiteral("libprepara_sem_cliente.so.9"));
            QFAIL("a missing library loaded");
        } catch (const Error& error) {
            QCOMPARE(error.kind(), Error::Kind::Library);
            // The failure happens before any server is involved, so there is no server code to
            // carry and the value is 0.
            QCOMPARE(error.iscCode(), 0L);
        }
        Database missing(testLibrary());
        connectTo(missing, folder_->filePath(QStringLiteral("nenhum.fdb")));
        try {
            missing.open();
            QFAIL("a missing file opened");
        } catch (const Error& error) {
            QCOMPARE(error.iscCode(), 335544344L);  // isc_io_error
            // The path normally comes back as one argument of its own. Where the engine has
            // expanded and upper-cased it, the exact match fails and the file name alone is
            // searched for, ignoring case.
            QVERIFY2(error.arguments().contains(folder_->filePath(QStringLiteral("nenhum.fdb"))) ||
                         error.arguments()
                             .join(QLatin1Char(' '))
                             .contains(QStringLiteral("NENHUM.FDB"), Qt::CaseInsensitive),
                     qPrintable(error.arguments().join(QStringLiteral(" | "))));
        }
    }

    // A file locked the way the engine locks it (another engine instance has it, or this
    // process's engine has not let go of it yet): the attachment is tried again for a while,
    // opens once the lock is gone, and otherwise fails with the engine's own refusal.
    void fileHeldByAnotherEngineIsWaitedFor() {
        const QString path = folder_->filePath(QStringLiteral("db.fdb"));
        RUN_OR_FAIL(createFromScript(path, kTable));
        // The first round keeps the lock throughout and expects the refusal, the second releases
        // it after one second and expects the attachment to succeed. Each round takes a new lock
        // on the same file, as the previous one ended with its ExclusiveHold.
        for (const bool released : {false, true}) {
            ExclusiveHold held(path);
            // Without this check, a lock that was never obtained would make the second round pass
            // without testing the wait.
            QVERIFY(held.holding());
            std::thread release;
            if (released)
                release = std::thread([&held] {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    held.let();
                });
            Database database(testLibrary());
            connectTo(database, path);
            // Keeps a copy of the error beyond the catch block, because the thread has to be
            // joined before any check can leave the function.
            std::optional<Error> refusal;
            try {
                database.open();
            } catch (const Error& error) {
                refusal = error;
            }
            // The thread refers to held, and destroying a std::thread that is still joinable ends
            // the program. The join therefore comes before the checks, which return on failure. In
            // the first round no thread was started.
            if (release.joinable())
                release.join();
            if (released) {
                QVERIFY2(!refusal, qPrintable(refusal ? refusal->message() : QString()));
                continue;
            }
            QVERIFY2(refusal, "opened a file another engine holds");
#ifdef Q_OS_WIN
            QVERIFY2(refusal->holdsSystemError(32), qPrintable(refusal->message()));  // sharing
#else
            QVERIFY(refusal->holds(335545107L));  // isc_already_opened
            QVERIFY(refusal->message().contains(QStringLiteral("already opened")));
#endif
        }
    }

    void dialectIsLoweredToTheDatabases_data() {
        QTest::addColumn<unsigned short>("dialect");
        // The cast matters: Qt Test wants the value's type to match the column's exactly, and a
        // plain 1 would be an int.
        QTest::newRow("dialect 1") << static_cast<unsigned short>(1);
        QTest::newRow("dialect 3") << static_cast<unsigned short>(3);
    }
    void dialectIsLoweredToTheDatabases() {
        QFETCH(unsigned short, dialect);
        const QString path = folder_->filePath(QStringLiteral("d.fdb"));
        RUN_OR_FAIL(createFromScript(path, kTable, dialect));
        Database database(testLibrary());
        connectTo(database, path);
        RUN_OR_FAIL(database.open());
        QCOMPARE(database.sqlDialect(), dialect);
        // Dialect 1 reads double quotes as string delimiters: the statement must still run.
        Transaction transaction(database);
        // Each statement works only in its own dialect. In dialect 3 "um" would be read as a
        // column name, and in dialect 1 "T" would be a string where a table name belongs.
        RUN_OR_FAIL(execute(database, transaction,
                            dialect == 1 ? QStringLiteral("INSERT INTO T VALUES (1, \"um\")")
                                         : QStringLiteral("INSERT INTO \"T\" VALUES (1, 'um')")));
    }

    void transactionParametersAsTheServerSeesThem_data() {
        addModes();
    }
    void transactionParametersAsTheServerSeesThem() {
        QFETCH(bool, server);
        if (server) {
            PREPARA_REQUIRE_SERVER();
        }
        const QString path = pathFor(server, QStringLiteral("t.fdb"));
        RUN_OR_FAIL(createFromScript(path, kTable));
        Database database(testLibrary());
        connectTo(database, path);
        Transaction transaction(database);
        // Declared outside RUN_OR_FAIL, whose try block would otherwise end the variable's life
        // before the checks.
        std::vector<Row> rows;
        // CURRENT_TRANSACTION narrows the monitoring table to the transaction running this query,
        // so the row shows the settings the server received and not what the client meant to send.
        RUN_OR_FAIL(
            rows = selectRows(transaction,
                              QStringLiteral("SELECT MON$ISOLATION_MODE, MON$LOCK_TIMEOUT, "
                                             "MON$READ_ONLY FROM MON$TRANSACTIONS "
                                             "WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION")));
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0][0].toInt(), 2);  // read committed, record version
        QCOMPARE(rows[0][1].toInt(), 0);  // no wait
        QCOMPARE(rows[0][2].toInt(), 0);  // read-write
    }

    // The attachment that counts a file about to be rewritten asks the engine to leave old
    // record versions alone; every other attachment keeps the engine's garbage collection.
    void garbageCollectionAsTheServerSeesIt_data() {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("default") << true;
        QTest::newRow("off") << false;
    }
    void garbageCollectionAsTheServerSeesIt() {
        QFETCH(bool, enabled);
        const QString path = folder_->filePath(QStringLiteral("gc.fdb"));
        RUN_OR_FAIL(createFromScript(path, kTable));
        Database database(testLibrary());
        connectTo(database, path);
        // Set while the database is still closed; the query below opens it, and the option is part
        // of what is asked for when attaching.
        if (!enabled) {
            database.setGarbageCollection(false);
        }
        Transaction transaction(database);
        qint64 collects = -1;
        RUN_OR_FAIL(collects = selectCount(
                        transaction, QStringLiteral("SELECT MON$GARBAGE_COLLECTION FROM "
                                                    "MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = "
                                                    "CURRENT_CONNECTION")));
        // selectCount serves here to read a single number, the flag of this very attachment: 1
        // with garbage collection, 0 without.
        QCOMPARE(collects, qint64(enabled ? 1 : 0));
    }

    void lockedRecordFailsAtOnce() {
        const QString path = folder_->filePath(QStringLiteral("l.fdb"));
        RUN_OR_FAIL(
            createFromScript(path, kTable + QStringLiteral("INSERT INTO T VALUES (1, 'a');")));
        // Two Database objects on one file give two attachments, so the transactions compete as
        // those of two programs would.
        Database first(testLibrary()), second(testLibrary());
        connectTo(first, path);
        connectTo(second, path);
        Transaction firstTransaction(first), secondTransaction(second);
        // Left uncommitted on purpose: the open change to the record is what the second update
        // runs into.
        RUN_OR_FAIL(execute(first, firstTransaction, QStringLiteral("UPDATE T SET V = 'b'")));
        // The first transaction is still open: a waiting transaction would block here until it
        // ended, and never return this conflict (a hang is the test's time-out).
        const QString message = failureOf(
            [&] { execute(second, secondTransaction, QStringLiteral("UPDATE T SET V = 'c'")); });
        // Only the start is compared, since the engine may add details after it, such as the
        // number of the other transaction.
        QVERIFY2(message.startsWith(
                     QStringLiteral("deadlock\r\nupdate conflicts with concurrent update\r\n")),
                 qPrintable(message));
        // The loser's failure must not end the transaction that holds the record.
        QVERIFY(firstTransaction.active());
    }

    void failedStatementLeavesTheTransactionActive_data() {
        addModes();
    }
    void failedStatementLeavesTheTransactionActive() {
        QFETCH(bool, server);
        if (server) {
            PREPARA_REQUIRE_SERVER();
        }
        const QString path = pathFor(server, QStringLiteral("f.fdb"));
        RUN_OR_FAIL(createFromScript(path, kTable));
        Database database(testLibrary());
        connectTo(database, path);  // left closed: the statement opens it
        Transaction transaction(database);
        RUN_OR_FAIL(
            execute(database, transaction, QStringLiteral("INSERT INTO T VALUES (1, 'a')")));
        // ID 1 is already taken by the first insert, so the primary key refuses this row.
        const QString message = failureOf([&] {
            execute(database, transaction, QStringLiteral("INSERT INTO T VALUES (1, 'b')"));
        });
        QVERIFY2(
            message.startsWith(QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint")),
            qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("\r\n")));
        // No line break may be followed directly by another, which would show as a blank line in
        // the message.
        QVERIFY(!message.contains(QLatin1Char('\n') + QStringLiteral("\r\n")));
        QVERIFY(!message.endsWith(QLatin1Char('.')));
        QVERIFY(transaction.active());
        // A third statement in the same transaction proves it is usable after the failure, beyond
        // merely being reported as active.
        RUN_OR_FAIL(
            execute(database, transaction, QStringLiteral("INSERT INTO T VALUES (2, 'c')")));
        RUN_OR_FAIL(transaction.commit());
        QVERIFY(!transaction.active());
        // Rows 1 and 2 must both be there. A count of 1 would mean that the failed insert had also
        // undone the first one.
        QCOMPARE(countFromFreshConnection(path, QStringLiteral("SELECT COUNT(*) FROM T")), 2);
    }

    void activeTransactionIsCommittedAtTheEnd_data() {
        QTest::addColumn<bool>("byClose");
        QTest::newRow("close") << true;
        QTest::newRow("destructor") << false;
    }
    void activeTransactionIsCommittedAtTheEnd() {
        QFETCH(bool, byClose);
        const QString path = folder_->filePath(QStringLiteral("c.fdb"));
        RUN_OR_FAIL(createFromScript(path, kTable));
        {
            Database database(testLibrary());
            connectTo(database, path);
            // Declared after the database and so destroyed before it: in the destructor case the
            // transaction ends while its attachment still exists.
            Transaction transaction(database);
            RUN_OR_FAIL(
                execute(database, transaction, QStringLiteral("INSERT INTO T VALUES (1, 'a')")));
            // Here the database is closed while the transaction object lives on, and close() has
            // to commit the open work and leave the transaction inactive.
            if (byClose) {
                RUN_OR_FAIL(database.close());
                QVERIFY(!transaction.active());
                QVERIFY(!database.connected());
            }
        }
        // Counted after the block, when both objects are gone. A rollback in either case would
        // give 0.
        QCOMPARE(countFromFreshConnection(path, QStringLiteral("SELECT COUNT(*) FROM T")), 1);
    }

    void accentedTextRoundTripsThroughWin1252() {
        const QString path = folder_->filePath(QStringLiteral("a.fdb"));
        RUN_OR_FAIL(createFromScript(path, kTable));
        // Mixes accented letters with characters such as the euro sign and curly quotes, which
        // WIN1252 keeps between 0x80 and 0x9F where Latin-1 has control codes. The apostrophe at
        // the end tests the quoting.
        const QString text = QStringLiteral("ãé çô € ŠœŸ “aspas” – ¿ÇÃÕ'");
        Database database(testLibrary());
        connectTo(database, path);
        Transaction transaction(database);
        QString quoted = text;
        // SQL writes an apostrophe inside a string as two, so the final ' becomes '' and the
        // stored text has one again.
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        RUN_OR_FAIL(execute(database, transaction,
                            QStringLiteral("INSERT INTO T VALUES (1, '%1')").arg(quoted)));
        RUN_OR_FAIL(transaction.commit());
        std::vector<Row> rows;
        RUN_OR_FAIL(
            rows = selectRows(transaction, QStringLiteral("SELECT V, OCTET_LENGTH(V) FROM T")));
        QCOMPARE(rows.at(0).at(0).toString(), text);
        // In UTF-8 the count would be higher, as an accented letter takes two bytes there and the
        // euro sign three.
        QCOMPARE(rows.at(0).at(1).toLongLong(), text.size());  // one byte a character: WIN1252
    }

    void unmappableCharacterIsAnError() {
        const QString message = failureOf([] { toCp1252(QStringLiteral("ok 中")); });
        QCOMPARE(
            message,
            QStringLiteral("O caractere \"中\" (U+4E2D) não existe no código de página WIN1252"));
        // This character lies beyond U+FFFF and takes two UTF-16 units. It must be reported as one
        // character with its full code, not as two halves.
        QCOMPARE(
            failureOf([] { toCp1252(QString::fromUcs4(U"\U0001F600")); }),
            QStringLiteral("O caractere \"%1\" (U+1F600) não existe no código de página WIN1252")
                .arg(QString::fromUcs4(U"\U0001F600")));
        // WIN1252 assigns no character to 0x81, so it is refused instead of being passed on as the
        // same byte. The code is padded to four digits.
        QVERIFY(
            failureOf([] { toCp1252(QString(QChar(0x81))); }).contains(QStringLiteral("U+0081")));
        // Covers both ends of the upper half: the euro sign becomes 80, Ÿ 9F and ÿ FF. The
        // expected literal is split before A because A is also a hex digit and would be read as
        // part of \xFF.
        QCOMPARE(toCp1252(QStringLiteral("€ŸÿA")), QByteArray("\x80\x9F\xFF"
                                                              "A"));
    }

    void accentedFolderOpens_data() {
        addModes();
    }
    void accentedFolderOpens() {
        QFETCH(bool, server);
        if (server) {
            PREPARA_REQUIRE_SERVER();
        }
        const QString folder = folder_->filePath(QStringLiteral("Cópia São João"));
        QVERIFY(QDir().mkpath(folder));
        // Gives the new folder the permissions of the test folder, so that a server running as
        // another user can reach into it just as well.
        QFile::setPermissions(folder, QFile::permissions(folder_->path()));
        const QString local = folder + QStringLiteral("/Cópia.fdb");
        const QString path = server ? serverPath(local) : local;
        RUN_OR_FAIL(
            createFromScript(path, kTable + QStringLiteral("INSERT INTO T VALUES (1, 'a');")));
        // Looks under the local name: an accent encoded wrongly on the way would have created the
        // file under some other name, and opening it again the same way would not show that.
        QVERIFY(QFile::exists(local));
        QCOMPARE(countFromFreshConnection(path, QStringLiteral("SELECT COUNT(*) FROM T")), 1);
    }

    // The database's own texts come back in WIN1252, beside the engine's plain ones.
    void accentedExceptionTextIsReadable() {
        const QString path = folder_->filePath(QStringLiteral("e.fdb"));
        RUN_OR_FAIL(createFromScript(
            path, QStringLiteral("CREATE EXCEPTION E_ACENTO 'Alteração não permitida: João';")));
        Database database(testLibrary());
        connectTo(database, path);
        Transaction transaction(database);
        // The block does nothing but raise the exception, so its text travels the same way as that
        // of one raised in a trigger or procedure.
        const QString message = failureOf([&] {
            execute(database, transaction,
                    QStringLiteral("EXECUTE BLOCK AS BEGIN EXCEPTION E_ACENTO; END"));
        });
        // The file is new and has a single exception, hence number 1. The name and the text follow
        // on lines of their own, and further lines may come after them.
        QVERIFY2(message.startsWith(QStringLiteral(
                     "exception 1\r\nE_ACENTO\r\nAlteração não permitida: João\r\n")),
                 qPrintable(message));
    }

    void selectConvertsColumnTypes() {
        const QString path = folder_->filePath(QStringLiteral("s.fdb"));
        RUN_OR_FAIL(createFromScript(path, kTable));
        Database database(testLibrary());
        connectTo(database, path);
        Transaction transaction(database);
        std::vector<Row> rows;
        RUN_OR_FAIL(
            rows = selectRows(
                transaction,
                QStringLiteral("SELECT CAST(12.5 AS NUMERIC(9,2)), CAST('ab' AS CHAR(4)), "
                               "CAST(7 AS SMALLINT), CAST(9000000000 AS BIGINT), "
                               "DATE '2024-02-29', TIME '13:45:07.123', "
                               "TIMESTAMP '2001-02-03 04:05:06', TRUE, NULL, "
                               "CAST('ção' AS BLOB SUB_TYPE 1), CAST(0.5 AS DOUBLE PRECISION) "
                               "FROM RDB$DATABASE")));
        // Reading rows must leave the transaction open, like any other statement.
        QVERIFY(transaction.active());
        // Whole numbers arrive as qint64 whatever their column's size, and NUMERIC as a double.
        // CHAR(4) keeps its padding, so 'ab' comes back with two spaces, and NULL is an invalid
        // QVariant. 12.5 and 0.5 are exact in binary, so they can be compared with ==.
        const Row expected = {12.5,
                              QStringLiteral("ab  "),
                              qint64(7),
                              qint64(9000000000),
                              QDate(2024, 2, 29),
                              QTime(13, 45, 7, 123),
                              QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)),
                              true,
                              QVariant(),
                              QStringLiteral("ção"),
                              0.5};
        QCOMPARE(rows.size(), std::size_t(1));
        // Checked before the loop, which indexes both rows by the expected size.
        QCOMPARE(rows[0].size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Validity is compared as well as the value, so that a NULL cannot pass for an empty
            // or zero value or the other way round.
            QVERIFY2(rows[0][i] == expected[i] && rows[0][i].isValid() == expected[i].isValid(),
                     qPrintable(QStringLiteral("column %1: %2").arg(i).arg(rows[0][i].toString())));
        }
    }

    void splitStatements_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        // Blanks around a statement are trimmed, and the last one counts even without a semicolon.
        QTest::newRow("plain") << QStringLiteral("A;\n B ;\n\nC")
                               << QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                              QStringLiteral("C")};
        // Semicolons inside either kind of quotes do not split, and the doubled apostrophe in
        // 'it''s;' does not end the string.
        QTest::newRow("quotes") << QStringLiteral("X ';' \"a;b\" 'it''s;';Y;")
                                << QStringList{QStringLiteral("X ';' \"a;b\" 'it''s;'"),
                                               QStringLiteral("Y")};
        // Comments stay with their statement and hide their semicolons. A stretch holding only a
        // comment, or nothing, gives no statement: of the four ended here, two remain.
        QTest::newRow("comments") << QStringLiteral("-- c;\nA /* ; */;\n/* only */;B -- x;\n;")
                                  << QStringList{QStringLiteral("-- c;\nA /* ; */"),
                                                 QStringLiteral("B -- x;")};
        // SET TERM makes ^ the terminator, so the semicolons in the trigger body do not split it.
        // The SET TERM lines direct the splitting and are not statements themselves.
        QTest::newRow("set term")
            << QStringLiteral(
                   "SET TERM ^ ;\nCREATE TRIGGER X AS BEGIN A; B; END^\nSET TERM ; ^\nC;")
            << QStringList{QStringLiteral("CREATE TRIGGER X AS BEGIN A; B; END"),
                           QStringLiteral("C")};
    }
    void splitStatements() {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        // The leading :: reaches the free function under test; without it the name would mean this
        // slot, which hides it.
        QCOMPARE(::splitStatements(script), statements);
    }

    void scriptRunsTriggers() {
        const QString path = folder_->filePath(QStringLiteral("g.fdb"));
        // The insert gives only ID, so V can get its value from nowhere but the trigger, and the
        // trigger arrives whole only if SET TERM was obeyed.
        RUN_OR_FAIL(createFromScript(
            path,
            kTable + QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER T_BI FOR T BEFORE INSERT AS\n"
                                    "BEGIN NEW.V = 'via ' || 'gatilho'; END^\nSET TERM ; ^\n"
                                    "INSERT INTO T (ID) VALUES (1);\nCOMMIT;")));
        // Filtering on the trigger's text makes the count 1 only if it was created before the
        // insert and fired; a bare count would be 1 without it.
        QCOMPARE(countFromFreshConnection(
                     path, QStringLiteral("SELECT COUNT(*) FROM T WHERE V = 'via gatilho'")),
                 1);
    }
};

// Provides main() with a QCoreApplication, so no display is needed. The moc file is included
// afterwards because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_db.moc"
