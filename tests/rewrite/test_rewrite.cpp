// The rewrite after the statements, over real sample databases: what the handed-over file
// still holds in its bytes, what it must keep, and what a failed rewrite leaves behind.
#include "Cp1252.h"
#include "Database.h"
#include "DatabaseAdmin.h"
#include "DatabaseLocation.h"
#include "DatabaseState.h"
#include "Error.h"
#include "FileBytes.h"
#include "FileRewrite.h"
#include "LogCompare.h"
#include "PdvScript.h"
#include "PreparationRun.h"
#include "Query.h"
#include "RecordingView.h"
#include "RunJournal.h"
#include "RunTexts.h"
#include "SampleData.h"
#include "Select.h"
#include "TestDatabase.h"
#include "TestRuns.h"
#include "Transaction.h"
#include "ZolmarScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(SampleKind)

namespace {

const SampleOptions sampleOptions{200, 11};

Script scriptFor(SampleKind kind) {
    if (kind == SampleKind::Pdv)
        return pdvScript(QStringLiteral("123"));
    // A fixed clock, so two runs send the very same statements.
    const RunClock clock{[] { return QDate(2024, 5, 6); }, [] { return QTime(7, 8, 9); },
                         [] { return QStringLiteral(":"); }};
    return zolmarScript(QStringLiteral("ABC"), clock);
}

// A whole run answered yes: the statements, then the rewrite.
RecordingView runAnsweredYes(const QString& path, const Script& script) {
    RecordingView view(path);
    view.answers = {true};
    runThrough(view, script, serverPassword());
    return view;
}

// The statements alone, each committed, as the tool ran them before it rewrote the file, and
// the log the step runner writes for them when they all succeed.
QStringList statementsOnly(const QString& path, const Script& script) {
    Database database(testLibrary());
    connectTo(database, path);
    database.open();
    Transaction transaction(database);
    Query query(database, transaction);
    QStringList log;
    for (const PreparationStep& step : script) {
        if (isTitled(step.title))
            log << RunTexts::separator << step.title;
        query.setSql(step.statement());
        query.execute();
        transaction.commit();
    }
    database.close();
    return log;
}

// Every value of every table, row by row.
QStringList contents(const QString& path, SampleKind kind) {
    Database database(testLibrary());
    connectTo(database, path);
    database.open();
    Transaction transaction(database);
    QStringList values;
    for (const QString& table : sampleTableNames(kind)) {
        const auto rows =
            selectRows(transaction, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
        values.append(QStringLiteral("%1: %2 rows").arg(table).arg(rows.size()));
        for (const Row& row : rows)
            for (const QVariant& value : row)
                values.append(value.isValid() ? value.toString() : QStringLiteral("<null>"));
    }
    transaction.commit();
    database.close();
    return values;
}

QStringList folderEntries(const QString& folder) {
    QStringList entries = QDir(folder).entryList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
#ifdef Q_OS_WIN
    // Names are case-insensitive there, and the engine upper-cases the ones it expands.
    for (QString& entry : entries) entry = entry.toLower();
#endif
    return entries;
}

// What closes a run whose file was not rewritten.
const QStringList notRewrittenSummary = {
    RunTexts::separator, RunTexts::personalDataSummary({RunTexts::leftNotRewritten})};

}  // namespace

class TestRewrite : public QObject {
    Q_OBJECT

private slots:
    void locations_data() {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("service");
        QTest::newRow("local") << "/a/b.fdb"
                               << ""
                               << "/a/b.fdb" << true << "service_mgr";
        QTest::newRow("drive") << "C:\\ZENK\\B.FDB"
                               << ""
                               << "C:\\ZENK\\B.FDB" << true << "service_mgr";
        QTest::newRow("host") << "srv:C:\\ZENK\\B.FDB"
                              << "srv"
                              << "C:\\ZENK\\B.FDB" << true << "srv:service_mgr";
        QTest::newRow("port") << "10.0.0.2/3051:/d/b.fdb"
                              << "10.0.0.2/3051"
                              << "/d/b.fdb" << true << "10.0.0.2/3051:service_mgr";
        QTest::newRow("url") << "inet://srv/d/b.fdb"
                             << ""
                             << "inet://srv/d/b.fdb" << false << "service_mgr";
        QTest::newRow("unc") << "\\\\srv\\d\\b.fdb"
                             << ""
                             << "\\\\srv\\d\\b.fdb" << false << "service_mgr";
    }
    void locations() {
        QFETCH(QString, connection);
        const DatabaseLocation location = DatabaseLocation::parse(connection);
        QTEST(location.server, "server");
        QTEST(location.file, "file");
        QTEST(location.plain, "plain");
        QTEST(location.serviceName(), "service");
    }

    void fullRun_data() {
        QTest::addColumn<SampleKind>("kind");
        QTest::addColumn<bool>("server");
        QTest::newRow("zolmar embedded") << SampleKind::Zolmar << false;
        QTest::newRow("pdv embedded") << SampleKind::Pdv << false;
        QTest::newRow("zolmar server") << SampleKind::Zolmar << true;
        QTest::newRow("pdv server") << SampleKind::Pdv << true;
    }
    void fullRun() {
        QFETCH(SampleKind, kind);
        QFETCH(bool, server);
        if (server)
            PREPARA_REQUIRE_SERVER();
        TestFolder folder;
        const QString reference = folder.filePath(QStringLiteral("statements.fdb"));
        const QString rewritten = folder.filePath(QStringLiteral("rewritten.fdb"));
        const auto at = [server](const QString& file) { return server ? serverPath(file) : file; };
        for (const QString& file : {reference, rewritten})
            createSample(testLibrary(), at(file), kind, sampleOptions, QStringLiteral("SYSDBA"),
                         serverPassword());
        const Script script = scriptFor(kind);

        const QFile::Permissions permissions = QFile::permissions(rewritten);
        const QStringList referenceLog = statementsOnly(at(reference), script);
        const RecordingView view = runAnsweredYes(at(rewritten), script);
        QCOMPARE(QFile::permissions(rewritten), permissions);

        PREPARA_COMPARE_LOG(
            view.logLines,
            (referenceLog + QStringList{RunTexts::separator, RewriteTexts::title, readyLine()}));
        QCOMPARE(view.statusLine, RunTexts::finished);
        QCOMPARE(folderEntries(folder.path()),
                 (QStringList{QStringLiteral("rewritten.fdb"), QStringLiteral("statements.fdb")}));

        const QStringList personal = generatedPersonalValues(kind, sampleOptions);
        const QStringList before = valuesIn(fileBytes(reference), personal);
        const QStringList after = valuesIn(fileBytes(rewritten), personal);
        qInfo(
            "%d personal values; original values left in the file: before %d, after %d; "
            "file size before %lld, after %lld",
            int(personal.size()), int(before.size()), int(after.size()),
            QFileInfo(reference).size(), QFileInfo(rewritten).size());
        QVERIFY2(before.size() >= personal.size() / 4, "the byte search finds too little");
        QVERIFY2(after.isEmpty(), qPrintable(after.mid(0, 10).join(QStringLiteral(" | "))));
        QCOMPARE(contents(at(rewritten), kind), contents(at(reference), kind));
        PREPARA_VERIFY_VALID(at(rewritten));
    }

    // No room for the new file when the stage starts: refused before anything changes.
    void refusedWithoutRoom() {
        SmallDisk disk(24 * 1024 * 1024);
        if (!disk.available())
            QSKIP("cannot mount a small tmpfs here (root only)");
        const QString file = disk.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        const QStringList entry =
            requireFailedRewrite(file, file, disk.path(), scriptFor(SampleKind::Pdv),
                                 [&] { disk.fill(QFileInfo(file).size() / 2); });
        QVERIFY2(entry.join(QLatin1Char('\n')).contains(QStringLiteral("Libere espaço no disco")),
                 qPrintable(entry.join(QLatin1Char('\n'))));
    }

    // The disk fills while the restore writes: the copy fails half-way and leaves nothing.
    void restoreFailsHalfWay() {
        SmallDisk disk(40 * 1024 * 1024);
        if (!disk.available())
            QSKIP("cannot mount a small tmpfs here (root only)");
        const QString file = disk.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {2000, 3});
        bool filled = false;
        const QStringList entry =
            requireFailedRewrite(file, file, disk.path(), scriptFor(SampleKind::Pdv), {},
                                 [&](RecordingView& view, RunSession&) {
                                     view.onProgress = [&](const RunProgress& progress) {
                                         // Before the restore has begun to write the new file.
                                         if (!filled && progress.text == RewriteTexts::copying) {
                                             disk.fill(64 * 1024);
                                             filled = true;
                                         }
                                     };
                                 });
        QVERIFY(filled);
        qInfo("%s", qPrintable(entry.join(QStringLiteral(" / "))));
    }

    // Whoever tries to work on the file while the stage rewrites it: the stage keeps them
    // out or gives up, and whatever they committed is in the file that is handed over.
    void nothingCommittedIsLost_data() {
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("fromTheCopyOn");
        QTest::newRow("embedded, from the start") << false << false;
        QTest::newRow("server, from the start") << true << false;
        QTest::newRow("embedded, during the copy") << false << true;
        QTest::newRow("server, during the copy") << true << true;
    }
    void nothingCommittedIsLost() {
        QFETCH(bool, server);
        QFETCH(bool, fromTheCopyOn);
        if (server)
            PREPARA_REQUIRE_SERVER();
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        const QString path = server ? serverPath(file) : file;
        createSample(testLibrary(), path, SampleKind::Pdv, {500, 3}, QStringLiteral("SYSDBA"),
                     serverPassword());
        runScriptOn(path, QStringLiteral("CREATE TABLE OUTRA (N INTEGER);"));
        RecordingView view(path);
        view.answers = {true};
        QList<int> committed;
        int attempts = 0;
        BackgroundRun run(view, scriptFor(SampleKind::Pdv), serverPassword());
        QVERIFY(view.waitUntil([](const RecordingView::Records& records) {
            return records.logLines.contains(RewriteTexts::title) || records.runReturned;
        }));
        if (fromTheCopyOn)
            QVERIFY(view.waitForProgress(QStringLiteral("Copiando")));
        {
            while (!view.snapshot().runReturned) {
                ++attempts;
                try {
                    Database other(testLibrary());
                    connectTo(other, path);
                    other.open();
                    Transaction transaction(other);
                    Query insert(other, transaction);
                    insert.setSql(QStringLiteral("INSERT INTO OUTRA VALUES (%1)").arg(attempts));
                    insert.execute();
                    transaction.commit();
                    committed.append(attempts);
                    other.close();
                } catch (const Error&) {
                }
                // Another program's pace, not a loop as fast as the engine refuses.
                QThread::msleep(20);
            }
        }
        QCOMPARE(run.join(), QString());
        qInfo("%d attempts, %d committed: %s", attempts, int(committed.size()),
              qPrintable(view.logLines.mid(view.logLines.indexOf(RewriteTexts::title))
                             .join(QStringLiteral(" / "))));
        QVERIFY(attempts > 0);
        QList<int> found;
        ShutdownMode mode = ShutdownMode::Full;
        try {
            for (const Row& row : rowsOf(path, QStringLiteral("SELECT N FROM OUTRA")))
                found.append(int(row.at(0).toLongLong()));
            whileEngineLetsGo([&] { mode = headerOf(path).shutdownMode; });
        } catch (const Error& error) {
            QFAIL(qPrintable(QStringLiteral("reading the file afterwards: ") + error.message()));
        }
        for (const int n : committed)
            QVERIFY2(found.contains(n), qPrintable(QStringLiteral("commit %1 lost").arg(n)));
        QCOMPARE(mode, ShutdownMode::Online);
        // Forced writes are changed only while nobody else is on the file: with the other
        // connection still there at the end, they stay off, as the log says, and the journal
        // stays for the next run.
        const bool forcedWritesLeft = view.logLines.contains(
            RunTexts::forcedWritesNotPutBack(QString()).section(QStringLiteral("\r\n"), 0, 0));
        QStringList entries{QStringLiteral("pdv.fdb")};
        if (forcedWritesLeft)
            entries.prepend(QFileInfo(RunJournal(LocalFile::resolved(file)).path()).fileName());
        QCOMPARE(folderEntries(folder.path()), entries);
        // Either the file was rewritten, or the stage saw someone come in (in the moment
        // between the end of the backup and the full shutdown) and kept the original; on
        // Windows the rename may also be refused while a refused attachment still holds the
        // original, which is then kept too.
        const QStringList entry = failureEntryOf(view.logLines);
        if (entry.isEmpty()) {
            PREPARA_COMPARE_LOG(
                view.logLines.mid(view.logLines.size() - 3),
                (QStringList{RunTexts::separator, RewriteTexts::title, readyLine()}));
        } else {
            PREPARA_COMPARE_LOG(view.logLines.mid(view.logLines.size() - 2), notRewrittenSummary);
        }
    }

    // A name that is a link: the file it points to is rewritten in its own folder and the link
    // stays; a file with a second name (a hard link) is refused, since that name would keep
    // the old data.
    void links() {
#ifdef Q_OS_WIN
        QSKIP("POSIX links");
#else
        TestFolder folder;
        QDir(folder.path()).mkdir(QStringLiteral("real"));
        const QString real = folder.filePath(QStringLiteral("real/pdv.fdb"));
        const QString link = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), real, SampleKind::Pdv, {200, 3});
        QVERIFY(QFile::link(real, link));
        const RecordingView view = runAnsweredYes(link, scriptFor(SampleKind::Pdv));
        PREPARA_COMPARE_LOG(view.logLines.mid(view.logLines.size() - 3),
                            (QStringList{RunTexts::separator, RewriteTexts::title, readyLine()}));
        QCOMPARE(QFileInfo(link).symLinkTarget(), real);
        QVERIFY(valuesIn(fileBytes(real), generatedPersonalValues(SampleKind::Pdv, {200, 3}))
                    .isEmpty());
        QCOMPARE(folderEntries(folder.filePath(QStringLiteral("real"))),
                 (QStringList{QStringLiteral("pdv.fdb")}));

        const QString second = folder.filePath(QStringLiteral("segundo.fdb"));
        QVERIFY(::link(QFile::encodeName(real).constData(),
                       QFile::encodeName(second).constData()) == 0);
        const QStringList entry = requireFailedRewrite(
            real, real, folder.filePath(QStringLiteral("real")), scriptFor(SampleKind::Pdv));
        QVERIFY2(entry.value(1).contains(QStringLiteral("2 nomes (links)")),
                 qPrintable(entry.value(1)));
#endif
    }

    // What runs that died left beside the file: their temporary files go when the stage
    // starts, and their journal's settings before the next run connects.
    void leftoversOfDeadRuns() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        const QString dead = QString::number(deadProcessId());
        const QString prefix = folder.filePath(QStringLiteral(".pdv.fdb.prepara-") + dead);
        QVERIFY(QDir().mkpath(prefix + QStringLiteral(".rewrite")));
        QFile(prefix + QStringLiteral(".rewrite/pdv.fdb")).open(QIODevice::WriteOnly);
        QFile(folder.filePath(QStringLiteral(".pdv.fdb.rewrite-") + dead + QStringLiteral(".fbk")))
            .open(QIODevice::WriteOnly);
        // That run had turned forced writes off and put the file in full shutdown.
        plantJournal(file, deadProcessId(), "changes forced_writes=on shutdown_mode=online");
        setForcedWritesOf(file, false);
        setShutdownModeOf(file, ShutdownMode::Online, ShutdownMode::Full);

        const RecordingView view = runAnsweredYes(file, scriptFor(SampleKind::Pdv));
        QCOMPARE(view.logLines.value(0), RunTexts::settingsPutBack);
        const qsizetype stage = view.logLines.indexOf(RewriteTexts::title);
        PREPARA_COMPARE_LOG(view.logLines.mid(stage + 1),
                            (QStringList{RewriteTexts::leftoversRemoved(2), readyLine()}));
        QCOMPARE(folderEntries(folder.path()), (QStringList{QStringLiteral("pdv.fdb")}));
        const DatabaseHeader header = headerOf(file);
        QVERIFY(header.forcedWrites);
        QCOMPARE(header.shutdownMode, ShutdownMode::Online);
    }

    // While the stage works: its journal says what to put back, and its folder lets in no one
    // who may not read the original. The new file has the original's permissions and owner.
    void journalAndPermissionsDuringTheStage() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {2000, 3}, QStringLiteral("MARIA"));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        RecordingView view(file);
        view.answers = {true};
        QByteArray journal;
        QFile::Permissions folderPermissions;
        view.onProgress = [&](const RunProgress& progress) {
            if (!progress.text.startsWith(QStringLiteral("Copiando")) || !journal.isEmpty())
                return;
            const QString prefix = folder.filePath(
                QStringLiteral(".pdv.fdb.prepara-%1").arg(QCoreApplication::applicationPid()));
            journal = fileBytes(prefix + QStringLiteral(".journal"));
            folderPermissions = QFile::permissions(prefix + QStringLiteral(".rewrite"));
        };
        runThrough(view, scriptFor(SampleKind::Pdv), serverPassword());
        QVERIFY2(journal.contains("forced_writes=on") && journal.contains("shutdown_mode=online"),
                 journal.constData());
#ifndef Q_OS_WIN
        QCOMPARE(folderPermissions & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
#endif
        QCOMPARE(folderEntries(folder.path()), (QStringList{QStringLiteral("pdv.fdb")}));
        QVERIFY(!view.progress.isEmpty());
        // The embedded engine restores in the owner's name.
        QCOMPARE(ownerOf(file), QStringLiteral("MARIA"));
    }

    // A file of another user (root prepares it): the new file gets its owner and group.
    void fileOwnerKept() {
#ifdef Q_OS_WIN
        QSKIP("POSIX owners");
#else
        if (::geteuid() != 0)
            QSKIP("only root may give a file to another user");
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
        const RecordingView view = runAnsweredYes(file, scriptFor(SampleKind::Pdv));
        PREPARA_COMPARE_LOG(view.logLines.mid(view.logLines.size() - 3),
                            (QStringList{RunTexts::separator, RewriteTexts::title, readyLine()}));
        QCOMPARE(QFileInfo(file).ownerId(), 65534u);
        QCOMPARE(QFileInfo(file).groupId(), 65534u);
#endif
    }

    // A folder where this user may change the file but not replace it (immutable, so even
    // root can't): refused when the stage starts, before the backup.
    void folderNotReplaceable() {
#ifdef Q_OS_WIN
        QSKIP("POSIX folders");
#else
        TestFolder folder;
        QDir(folder.path()).mkdir(QStringLiteral("fixa"));
        const QString fixed = folder.filePath(QStringLiteral("fixa"));
        const QString file = fixed + QStringLiteral("/pdv.fdb");
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), fixed}) != 0)
            QSKIP("chattr +i is not possible here");
        struct Mutable {
            QString folder;
            ~Mutable() {
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
            }
        } mutableAgain{fixed};
        const QStringList entry =
            requireFailedRewrite(file, file, fixed, scriptFor(SampleKind::Pdv));
        QCOMPARE(entry.value(1), RewriteTexts::notReplaceable(fixed));
#endif
    }

    // Schemas the stage must handle: a database trigger that writes at every connection, and
    // a table named by a reserved word.
    void oddSchemas_data() {
        QTest::addColumn<QString>("schema");
        QTest::newRow("ON CONNECT trigger") << QStringLiteral(
            "CREATE TABLE PDV_ACESSOS (QUANDO TIMESTAMP);"
            "SET TERM ^ ;"
            "CREATE TRIGGER REGISTRA_ACESSO ON CONNECT AS BEGIN "
            "INSERT INTO PDV_ACESSOS VALUES (CURRENT_TIMESTAMP); END^"
            "SET TERM ; ^");
        QTest::newRow("reserved word") << QStringLiteral(
            "CREATE TABLE \"OFFSET\" (N INTEGER); INSERT INTO \"OFFSET\" VALUES (1);");
    }
    void oddSchemas() {
        QFETCH(QString, schema);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        runScriptOn(file, schema);
        const RecordingView view = runAnsweredYes(file, scriptFor(SampleKind::Pdv));
        PREPARA_COMPARE_LOG(view.logLines.mid(view.logLines.size() - 3),
                            (QStringList{RunTexts::separator, RewriteTexts::title, readyLine()}));
    }

    // A stop asked for while the stage copies: it gives up at once and keeps the original.
    void stoppedDuringTheStage() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {2000, 3});
        const QStringList entry =
            requireFailedRewrite(file, file, folder.path(), scriptFor(SampleKind::Pdv), {},
                                 [&](RecordingView& view, RunSession& session) {
                                     view.onProgress = [&session](const RunProgress& progress) {
                                         if (progress.text.startsWith(QStringLiteral("Copiando")))
                                             session.requestStop();
                                     };
                                 });
        QCOMPARE(entry.value(1), RewriteTexts::stopped);
    }

    // The forced-writes setting of the file handed over is the original's in every outcome.
    void forcedWritesKept_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("forced");
        for (const bool forced : {true, false}) {
            const char* setting = forced ? "on" : "off";
            for (const char* outcome :
                 {"completed", "refused", "failed", "skipped", "connection failure"})
                QTest::addRow("%s, %s", outcome, setting) << QString::fromLatin1(outcome) << forced;
        }
    }
    void forcedWritesKept() {
        QFETCH(QString, outcome);
        QFETCH(bool, forced);
        const bool server = outcome == QStringLiteral("skipped");
        if (server)
            PREPARA_REQUIRE_SERVER();
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), server ? serverPath(file) : file, SampleKind::Pdv, {20, 3},
                     QStringLiteral("SYSDBA"), serverPassword());
        setForcedWritesOf(server ? serverPath(file) : file, forced);
        std::unique_ptr<Database> holder;
        if (outcome == QStringLiteral("failed")) {
            holder = std::make_unique<Database>(testLibrary());
            connectTo(*holder, file);
            holder->open();
        }
        // Another process's engine holds the file: the run can't attach.
        QProcess otherEngine;
        if (outcome == QStringLiteral("connection failure")) {
#ifdef Q_OS_WIN
            QSKIP("another engine on the file takes the host's isql-fb: this case runs on Linux");
#endif
            otherEngine.start(
                QStringLiteral("isql-fb"),
                {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), file});
            QVERIFY(otherEngine.waitForStarted());
            otherEngine.write("SELECT 1 FROM RDB$DATABASE;\n");
            QVERIFY(otherEngine.waitForReadyRead(10000));
        }
        RecordingView view(server ? serverUrl(file) : file);
        view.answers = {outcome != QStringLiteral("refused")};
        runThrough(view, scriptFor(SampleKind::Pdv), serverPassword());
        if (otherEngine.state() != QProcess::NotRunning) {
            otherEngine.write("QUIT;\n");
            otherEngine.waitForFinished();
        }
        const qsizetype stage = view.logLines.indexOf(RewriteTexts::title);
        if (outcome == QStringLiteral("refused"))
            QVERIFY(view.logLines.isEmpty());
        else if (outcome == QStringLiteral("connection failure"))
            QCOMPARE(view.logLines.value(0),
                     RunTexts::connectionFailure.split(QStringLiteral("\r\n")).value(0));
        else if (outcome == QStringLiteral("failed"))
            QCOMPARE(view.logLines.value(stage + 1), RewriteTexts::failure);
        else if (outcome == QStringLiteral("skipped"))
            QCOMPARE(view.logLines.value(stage + 1),
                     RewriteTexts::notReachable.split(QStringLiteral("\r\n")).value(0));
        else
            PREPARA_COMPARE_LOG(view.logLines.mid(stage + 1), QStringList{readyLine()});
        holder.reset();
        QCOMPARE(headerOf(server ? serverPath(file) : file).forcedWrites, forced);
        QCOMPARE(folderEntries(folder.path()), (QStringList{QStringLiteral("pdv.fdb")}));
    }

    // While the statements run a read-only snapshot of the run's own keeps the engine from
    // collecting the old versions the rewrite throws away; it is gone before the rewrite's
    // checks. Where there is no rewrite (a server the tool can't reach as a file) there is no
    // snapshot either, and the old versions are collected as the statements go, as always.
    void snapshotDuringTheStatements_data() {
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("local file") << true;
        QTest::newRow("through a URL, no rewrite") << false;
    }
    void snapshotDuringTheStatements() {
        QFETCH(bool, rewritten);
        if (!rewritten)
            PREPARA_REQUIRE_SERVER();
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        const QString path = rewritten ? file : serverPath(file);
        createSample(testLibrary(), path, SampleKind::Pdv, {20, 3}, QStringLiteral("SYSDBA"),
                     serverPassword());
        RecordingView view(rewritten ? file : serverUrl(file));
        view.answers = {true};
        // Read-only concurrency transactions of attachments other than the one looking.
        const QString snapshots = QStringLiteral(
            "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$READ_ONLY = 1 AND "
            "MON$ISOLATION_MODE = 1 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        QList<qint64> betweenSteps;
        qint64 atTheRewrite = -1;
        view.onAtualizaTela = [&] {
            const qint64 found = rowsOf(path, snapshots).front().front().toLongLong();
            if (view.logLines.value(view.logLines.size() - 1) == RewriteTexts::title)
                atTheRewrite = found;
            else
                betweenSteps.append(found);
        };
        runThrough(view, scriptFor(SampleKind::Pdv), serverPassword());
        QCOMPARE(betweenSteps.size(), 9);
        for (const qint64 found : betweenSteps) QCOMPARE(found, rewritten ? 1 : 0);
        QCOMPARE(atTheRewrite, 0);
    }

    // The rows of the new file are checked against what the backup says it copied of each
    // table: a restore that lost rows is caught and the original kept.
    void lostRowsAreCaught() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {200, 3});
        const QString newFile = RunJournal(file).rewriteFolder() + QStringLiteral("/pdv.fdb");
        const QStringList entry = requireFailedRewrite(
            file, file, folder.path(), scriptFor(SampleKind::Pdv), {},
            [&](RecordingView& view, RunSession&) {
                view.onProgress = [&](const RunProgress& progress) {
                    if (progress.text == RewriteTexts::verifying)
                        runScriptOn(newFile,
                                    QStringLiteral("DELETE FROM PDV_EMPRESA WHERE EMP_ID = "
                                                   "(SELECT MIN(EMP_ID) FROM PDV_EMPRESA);"));
                };
            });
        QCOMPARE(entry.value(1), RewriteTexts::rowsDiffer(QStringLiteral("PDV_EMPRESA"), 199, 200));
    }

    // A connection string the tool cannot take apart: the statements run, the rewrite is not
    // tried and the log says why.
    void notReachableHere() {
        PREPARA_REQUIRE_SERVER();
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), serverPath(file), SampleKind::Pdv, {20, 3},
                     QStringLiteral("SYSDBA"), serverPassword());
        const QByteArray before = fileBytes(file);
        const RecordingView view = runAnsweredYes(serverUrl(file), scriptFor(SampleKind::Pdv));
        // Nor can the file be searched for the values the statements replaced.
        const QStringList note = RewriteTexts::notReachable.split(QStringLiteral("\r\n")) +
                                 QStringList{RewriteTexts::originalsNotReachable};
        PREPARA_COMPARE_LOG(
            view.logLines.mid(view.logLines.size() - note.size() - 4),
            (QStringList{RunTexts::separator, RewriteTexts::title} + note + notRewrittenSummary));
        QVERIFY(!view.logLines.contains(RunTexts::statementFailure));
        QVERIFY(fileBytes(file) != before);  // the statements did run
        QCOMPARE(folderEntries(folder.path()), (QStringList{QStringLiteral("pdv.fdb")}));
    }

private:
    // A run whose rewrite fails: the failure entry closes the log, the file is the one the
    // statements left (seen right after the run's connection was closed), online as it was,
    // and no temporary file is left. `atStageStart` runs at that moment; `prepare` may set
    // the view's hooks; the entry is returned.
    QStringList requireFailedRewrite(
        const QString& connection, const QString& file, const QString& folder, const Script& script,
        const std::function<void()>& atStageStart = {},
        const std::function<void(RecordingView&, RunSession&)>& prepare = {}) {
        const QStringList entriesBefore = folderEntries(folder);
        RecordingView view(connection);
        view.answers = {true};
        RunSession session(testLibrary());
        QByteArray asTheStatementsLeftIt;
        // The rewrite logs its title and refreshes the window, closes the run's connection
        // and refreshes it again.
        const QStringList connectionClosed{
            QStringLiteral("AdicionaLog(") + RewriteTexts::title + QLatin1Char(')'),
            QStringLiteral("AtualizaTela()"), QStringLiteral("AtualizaTela()")};
        view.onAtualizaTela = [&] {
            if (asTheStatementsLeftIt.isEmpty() &&
                view.calls.mid(view.calls.size() - 3) == connectionClosed) {
                asTheStatementsLeftIt = fileBytes(file);
                if (atStageStart)
                    atStageStart();
            }
        };
        if (prepare)
            prepare(view, session);
        const RunEnd end =
            session.run({script, QStringLiteral("SYSDBA"), serverPassword(), borrowed(view)});
        const QStringList entry = failureEntryOf(view.logLines);
        [&] {
            QVERIFY2(entry.size() >= 3, qPrintable(view.logLines.join(QLatin1Char('\n'))));
            QVERIFY(!entry[1].isEmpty());
            const qsizetype at = view.logLines.indexOf(RewriteTexts::failure);
            PREPARA_COMPARE_LOG(view.logLines.mid(at - 2, 2),
                                (QStringList{RunTexts::separator, RewriteTexts::title}));
            PREPARA_COMPARE_LOG(view.logLines.mid(at + entry.size()), notRewrittenSummary);
            QVERIFY(!asTheStatementsLeftIt.isEmpty());
            requireSamePages(asTheStatementsLeftIt, fileBytes(file));
            QCOMPARE(folderEntries(folder), entriesBefore);
            QVERIFY(!end.connected);
            QCOMPARE(headerOf(connection).shutdownMode, ShutdownMode::Online);
        }();
        return entry;
    }

    static QString ownerOf(const QString& path) {
        Database database(testLibrary());
        connectTo(database, path);
        Transaction transaction(database);
        const auto rows =
            selectRows(transaction, QStringLiteral("SELECT TRIM(MON$OWNER) FROM MON$DATABASE"));
        transaction.commit();
        database.close();
        return rows.empty() ? QString() : rows.front().front().toString();
    }
};

QTEST_GUILESS_MAIN(TestRewrite)
#include "test_rewrite.moc"
