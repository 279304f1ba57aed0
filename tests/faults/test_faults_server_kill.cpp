// The server process dies while a long step runs, and a new one is started: the step's entry
// carries the client's message of the lost link, the later steps fail at once, the window is ready
// again, the steps before stay committed, the interrupted one left nothing, and a run after the
// restart completes on a file the server validates. Whichever commit meets the dead link first (the
// rewrite's or the clean-up's) says so: the rewrite's in its log entry, the clean-up's in the error
// box.
#include "ApplicationSetup.h"
#include "Error.h"
#include "FaultFixture.h"
#include "FileRewrite.h"
#include "LogCompare.h"
#include "RadioGroup.h"
#include "RunTexts.h"
#include "ScriptCheck.h"
#include "StatementLatch.h"
#include "TestDatabase.h"
#include "WindowParts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace {

const QString pdvName = QStringLiteral("COPIA-BD-PDV.FDB");
constexpr int stepEmpresa = 3;  // "Ofuscando empresa", the fourth step
const QString empresaStatus = QStringLiteral("Executando Processo : Ofuscando empresa");

const QString empresaRunning = QStringLiteral(
    "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 "
    "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
    "AND MON$SQL_TEXT STARTING WITH 'UPDATE PDV_EMPRESA'");

// What the client says when the link to a dead server breaks, or is found broken.
bool tellsOfLostLink(const QString& message) {
    static const QRegularExpression lost(
        QStringLiteral("Error (reading|writing) data (from|to) the connection|connection lost|"
                       "connection shutdown|network error|Connection reset by peer"));
    return lost.match(message).hasMatch();
}

// A private server of this test's own, the only kind it may kill: the test run's server serves
// the tests that run beside this one. Each start makes a fresh one in a folder of its own, and
// PREPARA_TEST_SERVER points the kit (serverPath(), serverPassword()) at it.
class OwnServer {
public:
    explicit OwnServer(QString parent) : parent_(std::move(parent)) {}
    ~OwnServer() { stop(); }

    // False, with the script's output in `why`, when it did not start.
    bool start(QString* why) {
        stop();
        folder_ = QStringLiteral("%1/server-%2").arg(parent_).arg(++started_);
        const QString output = runCommand(QStringLiteral("start"));
        if (!QFile::exists(folder_ + QStringLiteral("/server.env"))) {
            *why = output;
            return false;
        }
        qputenv("PREPARA_TEST_SERVER", QFile::encodeName(folder_));
        return serverAvailable();
    }
    void stop() {
        if (!folder_.isEmpty())
            runCommand(QStringLiteral("stop"));
        folder_.clear();
        qputenv("PREPARA_TEST_SERVER", qgetenv("PREPARA_TEST_RUN_SERVER"));
    }
    pid_t pid() const { return static_cast<pid_t>(testServer().pid); }

private:
    QString runCommand(const QString& command) const {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(qEnvironmentVariable("PREPARA_TEST_SERVER_SCRIPT"), {command, folder_});
        // Not hung: a server on a loaded machine takes seconds to start or stop.
        constexpr int notHungMs = 300000;
        if (!script.waitForFinished(notHungMs))
            script.kill();
        script.waitForFinished();
        return QString::fromLocal8Bit(script.readAll());
    }

    QString parent_, folder_;
    int started_ = 0;
};

// Gone, or a zombie nobody has reaped yet (its parent, the script that started it, has ended).
bool gone(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

}  // namespace

class TestFaultsServerKill : public FaultTestBase {
    Q_OBJECT

    std::unique_ptr<TestFolder> servers;
    std::unique_ptr<OwnServer> server;

    QString path() const { return serverPath(folder->filePath(pdvName)); }

    // `settingsLeft`: an earlier run could not put the file's settings back, and this one
    // begins by doing it.
    StepLog runAnsweredYes(QList<SeenBox>* boxes, bool settingsLeft = false) {
        *boxes =
            window->run({QStringLiteral("&Sim"), QStringLiteral("&Sim"), QStringLiteral("OK")});
        QStringList lines = window->log();
        if (settingsLeft) {
            if (lines.value(0) != RunTexts::settingsPutBack) {
                StepLog log;
                log.mismatch = QStringLiteral("line 1: ") + lines.value(0);
                return log;
            }
            lines.removeFirst();
        }
        StepLog log = readStepLog(lines);
        if (log.mismatch.isEmpty() && ui(window->w).statusLine() != finished)
            log.mismatch = QStringLiteral("status line: ") + ui(window->w).statusLine();
        return log;
    }

    // Unlocked, default cursor, and the next click asks its first question (refused here).
    bool readyForNextClick() {
        const auto unlocked = [this] {
            return ui(window->w).btnIniciar->isEnabled() && ui(window->w).btnFechar->isEnabled() &&
                   ui(window->w).rg_Banco->isEnabled() && ui(window->w).gbx_Caminho->isEnabled() &&
                   !QApplication::overrideCursor();
        };
        if (!unlocked())
            return false;
        const QList<SeenBox> seen = window->run({QStringLiteral("&Não")});
        return seen.size() == 1 &&
               seen[0].text ==
                   QStringLiteral("Confirma execução do processo no banco de dados do PDV ?") &&
               unlocked();
    }

private slots:
    void initTestCase() {
        setUpApplication();
        // Where the test run's own server is, to point the kit back at it between cases.
        qputenv("PREPARA_TEST_RUN_SERVER", qgetenv("PREPARA_TEST_SERVER"));
    }
    void init() {
        servers = std::make_unique<TestFolder>();
        server = std::make_unique<OwnServer>(servers->path());
    }
    void cleanup() {
        endCase();
        server.reset();
        servers.reset();
    }

    // The guardian's server is killed while "Ofuscando empresa" runs; the checks wait for
    // the new one before they look at the file. Through "HOST:path" the rewrite comes next and
    // its commit is the one that meets the lost link; a URL is not taken apart for the
    // rewrite, so the commit left is the clean-up's, and its error reaches the error box.
    void serverKilledDuringStep_data() {
        QTest::addColumn<bool>("url");
        QTest::newRow("HOST:path, the rewrite's commit fails") << false;
        QTest::newRow("inet:// URL, the clean-up's commit fails") << true;
    }
    void serverKilledDuringStep() {
        QFETCH(bool, url);
        PREPARA_REQUIRE_SERVER();
        QString why;
        QVERIFY2(server->start(&why), qPrintable(why));
        // The window reads the server's password from the settings it writes.
        startCase(Watchdog::notHungSeconds, false);

        createPdv(folder->filePath(pdvName));
        runScriptOn(path(), StatementLatch::schema(QStringLiteral("PDV_EMPRESA")));
        const QStringList empresaBefore =
            rowsOfTable(contentsOf(path()), QStringLiteral("PDV_EMPRESA"));
        QVERIFY(!empresaBefore.isEmpty());
        window->useFolder(url ? serverUrl(folder->path()) : serverPath(folder->path()));

        // The kill comes from a thread of its own: the window's thread is inside the step's
        // call, waiting for the server.
        QElapsedTimer clock;
        clock.start();
        const pid_t own = server->pid();
        std::thread killer;
        std::atomic<bool> seenRunning{false};
        std::atomic<pid_t> killed{0};
        std::atomic<qint64> killedAt{0};
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (killer.joinable() || ui(window->w).statusLine() != empresaStatus)
                return;
            const QString dbPath = path();
            killer = std::thread([&, dbPath] {
                // Not hung: the step, held by its latch, shows up within seconds.
                constexpr int notHungMs = 180000;
                QElapsedTimer waiting;
                waiting.start();
                while (!seenRunning && waiting.elapsed() < notHungMs) {
                    try {
                        seenRunning = countOf(dbPath, empresaRunning) > 0;
                    } catch (const Error&) {
                    }
                    if (!seenRunning)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                if (seenRunning && ::kill(own, SIGKILL) == 0) {
                    killedAt = clock.elapsed();
                    killed = own;
                }
            });
        });
        watch.start(1);

        QList<SeenBox> boxes;
        const StepLog log = runAnsweredYes(&boxes);
        const qint64 ended = clock.elapsed();
        watch.stop();
        if (killer.joinable())
            killer.join();
        QVERIFY2(seenRunning, "the update of PDV_EMPRESA was never seen running");
        QVERIFY2(killed != 0, "the server's process was not killed");
        // Not hung on the dead link: the rest of the run takes seconds; a client that waited for
        // the link's time-outs instead would take a quarter of an hour or more.
        constexpr qint64 notHungMs = 180000;
        QVERIFY2(ended - killedAt < notHungMs, qPrintable(QString::number(ended - killedAt)));

        QVERIFY2(log.mismatch.isEmpty(), qPrintable(log.mismatch));
        QList<int> failed;
        for (int i = stepEmpresa; i < pdvSteps().size(); ++i) failed << i;
        QCOMPARE(log.failures.keys(), failed);
        // The killed step was waiting for the server's answer; the later ones find the link
        // already broken when they send.
        QVERIFY2(log.failures.value(stepEmpresa)
                     .contains(QStringLiteral("Error reading data from the connection")),
                 qPrintable(log.failures.value(stepEmpresa)));
        for (const QString& message : log.failures)
            QVERIFY2(tellsOfLostLink(message), qPrintable(message));
        PREPARA_COMPARE_LOG(fromRewrite(log.tail).mid(0, 2),
                            QStringList({separator, rewriteTitle}));
        if (url) {
            // The check of what triggers wrote meets the dead link and says so; the rewrite
            // is skipped before it touches the connection.
            const QString checkNote = log.tail.join(QLatin1Char('\n'));
            QVERIFY2(checkNote.contains(CheckTexts::notChecked) && tellsOfLostLink(checkNote),
                     qPrintable(checkNote));
            QVERIFY2(!tellsOfLostLink(fromRewrite(log.tail).join(QLatin1Char('\n'))),
                     qPrintable(checkNote));
            // The clean-up's commit fails, so the close is skipped; the next run's connect
            // closes the dropped attachment first.
            QCOMPARE(boxes.size(), 3);
            QCOMPARE(boxes[2].caption, applicationTitle);
            QVERIFY2(tellsOfLostLink(boxes[2].text), qPrintable(boxes[2].text));
            QVERIFY(!boxes[2].busyCursor);
            QVERIFY(!window->w->session().lastEnd().transactionActive);
            QVERIFY(window->w->session().lastEnd().connected);
            QVERIFY(readyForNextClick());
        } else {
            QVERIFY2(tellsOfLostLink(log.tail.join(QLatin1Char('\n'))),
                     qPrintable(log.tail.join(QLatin1Char('\n'))));
            // Forced writes, turned off for the statements, can't be turned on again through a
            // dead server: the log says so, and the journal beside the file stays for the
            // next run, which puts them back first.
            const QString notPutBack =
                RunTexts::forcedWritesNotPutBack(QString()).section(QStringLiteral("\r\n"), 0, 0);
            QVERIFY2(log.tail.contains(notPutBack), qPrintable(log.tail.join(QLatin1Char('\n'))));
            // The rewrite's commit found the link gone and ended the transaction, and a
            // dropped attachment closes without complaint: the clean-up has nothing to fail
            // on, so only the two questions were shown.
            QCOMPARE(boxes.size(), 2);
            QVERIFY(window->usable());
        }

        // A new server, maybe on another port: the window follows it.
        QTRY_VERIFY_WITH_TIMEOUT(gone(own), 60000);
        QVERIFY2(server->start(&why), qPrintable(why));
        window->writeSettings();
        window->useFolder(url ? serverUrl(folder->path()) : serverPath(folder->path()));
        QCOMPARE(countOf(path(), QStringLiteral("SELECT COUNT(*) FROM PDV_CLIENTERESUMIDO WHERE "
                                                "CLR_NOME = 'CLIENTE' || CLR_CODIGO")),
                 qint64(20));
        QCOMPARE(rowsOfTable(contentsOf(path()), QStringLiteral("PDV_EMPRESA")), empresaBefore);

        StatementLatch::release(path());
        const StepLog second = runAnsweredYes(&boxes, !url);
        QVERIFY2(second.mismatch.isEmpty(), qPrintable(second.mismatch));
        QVERIFY2(second.failures.isEmpty(),
                 qPrintable(second.failures.values().join(QLatin1Char('\n'))));
        // Through a URL the rewrite is skipped again, with the same entry, and the end says that
        // the file still holds the old versions.
        const QStringList skipped = RewriteTexts::notReachable.split(QStringLiteral("\r\n")) +
                                    QStringList{RewriteTexts::originalsNotReachable};
        PREPARA_COMPARE_LOG(second.tail,
                            url ? QStringList({separator, rewriteTitle}) + skipped +
                                      QStringList({separator, RunTexts::personalDataSummary(
                                                                  {RunTexts::leftNotRewritten})})
                                : QStringList({separator, rewriteTitle, readyLine()}));
        QCOMPARE(boxes.size(), 2);
        QVERIFY(window->idle());
        QCOMPARE(countOf(path(), QStringLiteral("SELECT COUNT(*) FROM PDV_EMPRESA WHERE "
                                                "EMP_DESCRICAO = 'EMPRESA' || EMP_CODIGO")),
                 qint64(empresaBefore.size()));
        PREPARA_VERIFY_VALID(path());
    }
};

QTEST_MAIN(TestFaultsServerKill)
#include "test_faults_server_kill.moc"
