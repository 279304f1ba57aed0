// Bad input before any step can run: files that are missing or no database, files the run
// may not write or can't lock, refused logins and refused settings. Each ends in a clear
// entry or box, changes nothing, and leaves the window ready for the next click.
#include "ApplicationSetup.h"
#include "Database.h"
#include "DatabaseState.h"
#include "FaultFixture.h"
#include "LogCompare.h"
#include "RadioGroup.h"
#include "RunTexts.h"
#include "TestDatabase.h"
#include "Transaction.h"
#include "WindowParts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

const QString pdvName = QStringLiteral("COPIA-BD-PDV.FDB");

enum class Content { None, Database, RandomBytes, Text, Empty, CutOff };

void writeFile(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
}

QByteArray randomBytes(int size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(42);
    for (char& byte : bytes) byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QByteArray textFile() {
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += "Relatório de vendas, linha " + QByteArray::number(i) + "\n";
    return text;
}

}  // namespace

class TestFaultsInput : public FaultTestBase {
    Q_OBJECT

    QString file() const { return folder->filePath(pdvName); }

    // The log holds the connection failure entry alone, with a message naming the fault and,
    // when given, the plain line that says what to do; no box but the first question; the
    // window is idle and answers the next click.
    void checkConnectionFailure(const QList<SeenBox>& seen, const QString& fragment,
                                const QString& advice = QString()) {
        QVERIFY2(seen.size() == 1, qPrintable(window->log().join(QLatin1Char('\n')) +
                                              seen.value(seen.size() - 1).text));
        const QStringList lines = window->log();
        QCOMPARE(lines.value(0), connectionFailureFirst);
        QCOMPARE(lines.value(1), QStringLiteral("Verifique se o Caminho está Correto."));
        const QString message = lines.mid(2).join(QLatin1Char('\n'));
        QVERIFY2(message.contains(fragment, Qt::CaseInsensitive), qPrintable(message));
        if (!advice.isEmpty())
            QCOMPARE(lines.last(), advice);
        QVERIFY(!lines.contains(separator));
        QCOMPARE(ui(window->w).statusLine(), finished);
        QVERIFY(window->usable());
    }

private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startCase(Watchdog::notHungSeconds); }
    void cleanup() { endCase(); }

    // The embedded engine on a file that is missing or is no database: the file is left
    // exactly as it was (or still missing), and no folder or file appears.
    void notADatabase_data() {
        QTest::addColumn<int>("content");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("advice");
        // The system's own words for a missing file and a short read differ on Windows.
#ifdef Q_OS_WIN
        const QString missing = QStringLiteral("Error while trying to open file");
        const QString shortRead = QStringLiteral("Error while trying to read from file");
#else
        const QString missing = QStringLiteral("No such file or directory");
        const QString shortRead = QStringLiteral("less than expected");
#endif
        QTest::newRow("file missing")
            << int(Content::None) << true << missing << RunTexts::missingFile;
        QTest::newRow("folder missing")
            << int(Content::None) << false << missing << RunTexts::missingFile;
        QTest::newRow("random bytes") << int(Content::RandomBytes) << true << "not a valid database"
                                      << RunTexts::notADatabase;
        QTest::newRow("text file")
            << int(Content::Text) << true << "not a valid database" << RunTexts::notADatabase;
        QTest::newRow("empty file")
            << int(Content::Empty) << true << shortRead << RunTexts::incompleteFile;
        QTest::newRow("copy cut off")
            << int(Content::CutOff) << true << shortRead << RunTexts::incompleteFile;
    }
    void notADatabase() {
        QFETCH(int, content);
        QFETCH(bool, folderExists);
        QFETCH(QString, fragment);
        QFETCH(QString, advice);
        const QString where =
            folderExists ? folder->path() : folder->filePath(QStringLiteral("ausente"));
        window->useFolder(where);
        const QString target = where + QLatin1Char('/') + pdvName;
        QByteArray bytes;
        if (content == int(Content::RandomBytes))
            bytes = randomBytes(3 * 8192 + 100);
        else if (content == int(Content::Text))
            bytes = textFile();
        else if (content == int(Content::CutOff)) {
            // A copy that stopped half-way: a real database's first pages only.
            createPdv(target);
            bytes = fileBytes(target).left(20000);
        }
        if (content != int(Content::None))
            writeFile(target, bytes);

        checkConnectionFailure(window->run({QStringLiteral("&Sim")}), fragment, advice);
        QVERIFY(mentionsFile(window->log().join(QLatin1Char('\n')), target));
        if (content == int(Content::None))
            QVERIFY(!QFile::exists(target));
        else
            QCOMPARE(fileBytes(target), bytes);
        QCOMPARE(QDir(where).exists(), folderExists);
    }

    // Through the server, whose user may only read the file: refused at the connection, the
    // file unchanged and still valid.
    void readOnlyFile() {
        PREPARA_REQUIRE_SERVER();
        createPdv(file());
        QFile::setPermissions(file(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const QByteArray before = fileBytes(file());
        window->useFolder(serverPath(folder->path()));
        checkConnectionFailure(window->run({QStringLiteral("&Sim")}),
                               QStringLiteral("no permission for read-write access"),
                               RunTexts::readOnlyFile);
        QCOMPARE(fileBytes(file()), before);
        openToServer(file());
        PREPARA_VERIFY_VALID(file());
    }

    // The copy lies on a medium mounted for reading only (a CD, a write-protected drive).
    void readOnlyMedium() {
        SmallDisk disk(16 * 1024 * 1024);
        if (!disk.available())
            QSKIP("cannot mount a small tmpfs here (root only)");
        createPdv(disk.filePath(pdvName));
        const QByteArray before = fileBytes(disk.filePath(pdvName));
        QVERIFY(disk.makeReadOnly());
        window->useFolder(disk.path());
        checkConnectionFailure(window->run({QStringLiteral("&Sim")}),
                               QStringLiteral("no permission for read-write access"),
                               RunTexts::readOnlyMedium);
        QCOMPARE(fileBytes(disk.filePath(pdvName)), before);
    }

    // A file the user that opens it may neither read nor write: this one's, or the server's,
    // whose refusal carries no system error number.
    void noPermission_data() {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("advice");
        QTest::newRow("embedded") << false << RunTexts::fileNotAccessible;
        QTest::newRow("through the server") << true << RunTexts::serverCannotOpen;
    }
    void noPermission() {
        QFETCH(bool, server);
        QFETCH(QString, advice);
        if (server)
            PREPARA_REQUIRE_SERVER();
#ifndef Q_OS_WIN
        else if (::geteuid() == 0)
            QSKIP("root opens any file: this row runs as another user");
#else
        else
            QSKIP("file modes mean nothing to Windows: this row runs on Linux");
#endif
        createPdv(file());
        QFile::setPermissions(file(), {});
        window->useFolder(server ? serverPath(folder->path()) : folder->path());
        checkConnectionFailure(window->run({QStringLiteral("&Sim")}),
                               QStringLiteral("Permission denied"), advice);
        openToServer(file());
        PREPARA_VERIFY_VALID(file());
    }

    // A database marked read-only attaches, and then every step fails with the server's
    // message; no row changes. (The engine still updates the header page on attaching.)
    void readOnlyDatabase() {
#ifdef Q_OS_WIN
        QSKIP("marking a database read-only takes the host's gfix: this case runs on Linux");
#endif
        createPdv(file());
        QProcess gfix;
        gfix.start(QStringLiteral("gfix"),
                   {QStringLiteral("-mode"), QStringLiteral("read_only"), file()});
        QVERIFY(gfix.waitForFinished(30000));
        QCOMPARE(gfix.exitCode(), 0);
        const QStringList before = contentsOf(file());

        QCOMPARE(window->run({QStringLiteral("&Sim"), QStringLiteral("&Sim")}).size(), 2);
        const StepLog log = readStepLog(window->log());
        QVERIFY2(log.mismatch.isEmpty(), qPrintable(log.mismatch));
        QCOMPARE(log.failures.size(), pdvSteps().size());
        for (const QString& message : log.failures)
            QVERIFY2(message.contains(QStringLiteral("read-only database")), qPrintable(message));
        QCOMPARE(ui(window->w).statusLine(), finished);
        QVERIFY(window->usable());
        QCOMPARE(contentsOf(file()), before);
        PREPARA_VERIFY_VALID(file());
    }

    // A refused login through the server: the entry carries the server's text, the
    // database is untouched.
    void loginRefused_data() {
        QTest::addColumn<QByteArray>("database");
        QTest::newRow("wrong password") << QByteArray("UserName=SYSDBA\nPassword=errada\n");
        QTest::newRow("unknown user") << QByteArray("UserName=NINGUEM\nPassword=qualquer\n");
    }
    void loginRefused() {
        PREPARA_REQUIRE_SERVER();
        QFETCH(QByteArray, database);
        createPdv(file());
        const QStringList before = contentsOf(file());
        window->home.write("[Database]\n" + database +
                           "[Reset]\nUserPassword=ABC\nPdvPassword=123\n");
        window->useFolder(serverPath(folder->path()));
        checkConnectionFailure(window->run({QStringLiteral("&Sim")}),
                               QStringLiteral("user name and password are not defined"));
        QVERIFY(!window->log().join(QLatin1Char('\n')).contains(QStringLiteral("errada")));
        QCOMPARE(contentsOf(file()), before);
        PREPARA_VERIFY_VALID(file());
    }

    // The file is held open by the server while the run uses the embedded engine. The
    // engine can't lock it; the client then tries the same path through the local server
    // (its loopback provider), which succeeds with a login the server accepts and fails
    // without one. Either way only one engine ever writes the file, and the holder's
    // attachment goes on undisturbed.
    void heldByServer_data() {
        QTest::addColumn<bool>("withPassword");
        QTest::newRow("no password: refused") << false;
        QTest::newRow("password: through the server") << true;
    }
    void heldByServer() {
        PREPARA_REQUIRE_SERVER();
        QFETCH(bool, withPassword);
        createPdvThroughServer(file());
        if (!withPassword)
            window->home.write("[Reset]\nUserPassword=ABC\nPdvPassword=123\n");
        {
            Database holder(testLibrary());
            connectTo(holder, serverPath(file()));
            holder.open();
            Transaction transaction(holder);
            if (withPassword) {
                QCOMPARE(window->run({QStringLiteral("&Sim"), QStringLiteral("&Sim")}).size(), 2);
                const StepLog log = readStepLog(window->log());
                QVERIFY2(log.mismatch.isEmpty(), qPrintable(log.mismatch));
                QVERIFY(log.failures.isEmpty());
                // The rewrite needs the file to itself, which the holder's attachment denies
                // it: the statements' work stays.
                PREPARA_COMPARE_LOG(
                    log.tail.mid(0, 3),
                    QStringList(
                        {separator, rewriteTitle,
                         QStringLiteral("Falha ao regravar o arquivo do banco de dados:")}));
                QVERIFY(window->usable());
                QCOMPARE(selectCount(transaction, QStringLiteral("SELECT COUNT(*) FROM PDV_LOG")),
                         qint64(0));
            } else {
                checkConnectionFailure(window->run({QStringLiteral("&Sim")}),
                                       QStringLiteral("lock"));
                QCOMPARE(selectCount(transaction, QStringLiteral("SELECT COUNT(*) FROM PDV_LOG")),
                         qint64(20));
            }
            transaction.commit();
            holder.close();
        }
        PREPARA_VERIFY_VALID(file());
    }

    // The same with another process holding it through its own embedded engine.
    void heldByAnotherProcess() {
        PREPARA_REQUIRE_SERVER();
        createPdvThroughServer(file());
        const QStringList before = contentsOf(serverPath(file()));
        QProcess isql;
        isql.setProcessChannelMode(QProcess::MergedChannels);
        // Line-buffered, so its answer shows that it is attached.
        isql.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("isql-fb"),
                                              QStringLiteral("-q"), file()});
        QVERIFY(isql.waitForStarted(10000));
        isql.write("SELECT 'attached' FROM RDB$DATABASE;\n");
        QVERIFY(QTest::qWaitFor(
            [&] {
                isql.waitForReadyRead(100);
                return isql.peek(4096).contains("attached") || isql.state() == QProcess::NotRunning;
            },
            20000));
        QCOMPARE(isql.state(), QProcess::Running);

        // While the run waits for the file, the progress panel says so.
        QStringList shown;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const auto* phase = window->w->findChild<QLabel*>(QStringLiteral("lbl_Progresso_Fase"));
            if (phase && phase->isVisible() && !shown.contains(phase->text()))
                shown.append(phase->text());
        });
        watch.start(10);
        checkConnectionFailure(window->run({QStringLiteral("&Sim")}), QStringLiteral("lock"),
                               RunTexts::fileInUse);
        watch.stop();
        QCOMPARE(shown, QStringList{RunTexts::waitingForFile});

        isql.write("QUIT;\n");
        isql.closeWriteChannel();
        QVERIFY(isql.waitForFinished(20000));
        QCOMPARE(contentsOf(file()), before);
        PREPARA_VERIFY_VALID(file());
    }

    // Each refused setting: the error box names the key (or the file to make private) and
    // how to put it right; no question is asked, the log and the status line keep what they
    // held, and the database file is not opened: its bytes are those of before.
    void settingsRefused_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("reset");
        QTest::addColumn<bool>("groupReadable");
        QTest::addColumn<QString>("named");
        const QString user = QStringLiteral("Reset/UserPassword");
        const QString pdv = QStringLiteral("Reset/PdvPassword");
        QTest::newRow("user missing") << 0 << QByteArray("PdvPassword=123\n") << false << user;
        QTest::newRow("user too short") << 0 << QByteArray("UserPassword=AB\n") << false << user;
        QTest::newRow("user too long") << 0 << QByteArray("UserPassword=ABCD\n") << false << user;
        QTest::newRow("user digits") << 0 << QByteArray("UserPassword=123\n") << false << user;
        QTest::newRow("user quote") << 0 << QByteArray("UserPassword=AB'\n") << false << user;
        QTest::newRow("user SQL")
            << 0 << QByteArray("UserPassword=\"A' || (SELECT 1 FROM RDB$DATABASE) || '\"\n")
            << false << user;
        QTest::newRow("pdv missing") << 1 << QByteArray("UserPassword=ABC\n") << false << pdv;
        QTest::newRow("pdv too short") << 1 << QByteArray("PdvPassword=12\n") << false << pdv;
        QTest::newRow("pdv too long") << 1 << QByteArray("PdvPassword=1234\n") << false << pdv;
        QTest::newRow("pdv letters") << 1 << QByteArray("PdvPassword=ABC\n") << false << pdv;
        QTest::newRow("pdv quote") << 1 << QByteArray("PdvPassword=1'2\n") << false << pdv;
        QTest::newRow("pdv SQL") << 1 << QByteArray("PdvPassword=\"1'; DELETE FROM PDV_LOG; --\"\n")
                                 << false << pdv;
        QTest::newRow("password group-readable")
            << 1 << QByteArray("UserPassword=ABC\nPdvPassword=123\n") << true << "chmod 600";
    }
    void settingsRefused() {
        QFETCH(int, kind);
        QFETCH(QByteArray, reset);
        QFETCH(bool, groupReadable);
        QFETCH(QString, named);
        createPdv(file());
        const QString zolmarFile = folder->filePath(QStringLiteral("COPIA-BD-ZOLMAR.FDB"));
        QVERIFY(QFile::copy(file(), zolmarFile));
        const QByteArray before = fileBytes(file());
        window->home.write("[Database]\nUserName=SYSDBA\nPassword=segredo\n[Reset]\n" + reset,
                           groupReadable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                         : QFile::ReadOwner | QFile::WriteOwner);
        ui(window->w).rg_Banco->setItemIndex(kind);
        ui(window->w).reselect();
        ui(window->w).mmo_Log->setPlainText(QStringLiteral("antes"));
        window->w->findChild<QLabel*>(QStringLiteral("sbr_Msg_Panel"))
            ->setText(QStringLiteral("antes"));
#ifdef Q_OS_WIN
        // File modes mean nothing there (the profile folder's ACL keeps the file the user's
        // own): the settings are taken, the first question comes and is refused.
        if (groupReadable) {
            const QList<SeenBox> asked = window->run({QStringLiteral("&Não")});
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked[0].caption, QStringLiteral("Confirma"));
            QCOMPARE(fileBytes(file()), before);
            return;
        }
#endif

        const QList<SeenBox> seen = window->run({QStringLiteral("OK")});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].caption, applicationTitle);
        QCOMPARE(seen[0].icon, QMessageBox::Critical);
        QVERIFY2(seen[0].text.contains(named), qPrintable(seen[0].text));
        QVERIFY2(seen[0].text.contains(window->home.file()), qPrintable(seen[0].text));
        QVERIFY(!seen[0].text.contains(QStringLiteral("segredo")));
        QCOMPARE(ui(window->w).mmo_Log->toPlainText(), QStringLiteral("antes"));
        QCOMPARE(ui(window->w).statusLine(), QStringLiteral("antes"));
        QVERIFY(window->idle());
        QCOMPARE(fileBytes(file()), before);
        QCOMPARE(fileBytes(zolmarFile), before);
    }
};

QTEST_MAIN(TestFaultsInput)
#include "test_faults_input.moc"
