// The server process dies while a long step runs, and the Debian service's guardian starts a
// new one: the step's entry carries the client's message of the lost link, the later steps
// fail at once, the window is ready again, the steps before stay committed, the interrupted
// one left nothing, and a run after the restart completes on a file the server validates.
// Whichever commit meets the dead link first (the rewrite's or the clean-up's) says so: the
// rewrite's in its log entry, the clean-up's in the error box.
#include "ApplicationSetup.h"
#include "Error.h"
#include "FaultFixture.h"
#include "FileRewrite.h"
#include "RadioGroup.h"
#include "RunTexts.h"
#include "ScriptCheck.h"
#include "StatementLatch.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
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

// A process as /proc/<pid>/stat shows it.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    QString name;
};

QList<ProcessInfo> processes() {
    QList<ProcessInfo> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses itself.
        const QString line = QString::fromLocal8Bit(stat.readAll());
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open)
            continue;
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (rest.size() < 2)
            continue;
        found.append(
            {pid, static_cast<pid_t>(rest[1].toInt()), line.mid(open + 1, close - open - 1)});
    }
    return found;
}

pid_t guardianPid() {
    for (const ProcessInfo& process : processes())
        if (process.name == QLatin1String("fbguard"))
            return process.pid;
    return 0;
}

// The server the guardian runs, and restarts when it dies: the only one this test may kill.
pid_t guardedServerPid() {
    const pid_t guardian = guardianPid();
    if (guardian == 0)
        return 0;
    for (const ProcessInfo& process : processes())
        if (process.parent == guardian && process.name == QLatin1String("firebird"))
            return process.pid;
    return 0;
}

// A server other than the killed one listens and takes an attachment, within 30 s.
bool serverBackAfter(pid_t killed, const QString& path) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        const pid_t server = guardedServerPid();
        if (server != 0 && server != killed && serverAvailable()) {
            try {
                if (countOf(path, QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE")) == 1)
                    return true;
            } catch (const Error&) {
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

}  // namespace

class TestFaultsServerKill : public FaultTestBase {
    Q_OBJECT

    pid_t killedServer = 0;

    QString path() const { return serverPath(folder->filePath(pdvName)); }

    StepLog runAnsweredYes(QList<SeenBox>* boxes) {
        *boxes =
            window->run({QStringLiteral("&Sim"), QStringLiteral("&Sim"), QStringLiteral("OK")});
        StepLog log = readStepLog(window->log());
        if (log.mismatch.isEmpty() && window->w->statusLine() != finished)
            log.mismatch = QStringLiteral("status line: ") + window->w->statusLine();
        return log;
    }

    // Unlocked, default cursor, and the next click asks its first question (refused here).
    bool readyForNextClick() {
        const auto unlocked = [this] {
            return window->w->btnIniciar->isEnabled() && window->w->btnFechar->isEnabled() &&
                   window->w->rg_Banco->isEnabled() && window->w->gbx_Caminho->isEnabled() &&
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
    void initTestCase() { setUpApplication(); }
    void init() { startCase(150, false); }
    void cleanup() {
        window.reset();
        // Whatever the case did, the server is up again for whatever runs next.
        if (killedServer != 0 && !serverBackAfter(killedServer, path()))
            qWarning("the server did not come back within 30 s");
        killedServer = 0;
        endCase();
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
        if (guardedServerPid() == 0) {
            if (qEnvironmentVariable("PREPARA_REQUIRE_SERVER") == QLatin1String("1"))
                QFAIL(
                    "no firebird process under fbguard: the server was not started by its "
                    "service, and nothing would restart it");
            QSKIP("no firebird process under fbguard: the server was not started by its service");
        }
        if (::geteuid() != 0)
            QSKIP("killing the server's process needs root");

        createPdv(folder->filePath(pdvName));
        runScriptOn(path(), StatementLatch::schema(QStringLiteral("PDV_EMPRESA")));
        const QStringList empresaBefore =
            rowsOfTable(contentsOf(path()), QStringLiteral("PDV_EMPRESA"));
        QVERIFY(!empresaBefore.isEmpty());
        window->useFolder(url ? QStringLiteral("inet://127.0.0.1/") + folder->path()
                              : serverPath(folder->path()));

        // The kill comes from a thread of its own: the window's thread is inside the step's
        // call, waiting for the server.
        QElapsedTimer clock;
        clock.start();
        std::thread killer;
        std::atomic<bool> seenRunning{false};
        std::atomic<pid_t> killed{0};
        std::atomic<qint64> killedAt{0};
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (killer.joinable() || window->w->statusLine() != empresaStatus)
                return;
            const QString dbPath = path();
            killer = std::thread([&, dbPath] {
                QElapsedTimer waiting;
                waiting.start();
                while (!seenRunning && waiting.elapsed() < 10000) {
                    try {
                        seenRunning = countOf(dbPath, empresaRunning) > 0;
                    } catch (const Error&) {
                    }
                    if (!seenRunning)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                const pid_t server = guardedServerPid();
                if (seenRunning && server != 0 && ::kill(server, SIGKILL) == 0) {
                    killedAt = clock.elapsed();
                    killed = server;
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
        killedServer = killed;
        QVERIFY2(seenRunning, "the update of PDV_EMPRESA was never seen running");
        QVERIFY2(killed != 0, "the server's process was not killed");
        // Nothing waits on the dead link: the rest of the run is a matter of seconds.
        QVERIFY2(ended - killedAt < 10000, qPrintable(QString::number(ended - killedAt)));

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
        QCOMPARE(fromRewrite(log.tail).mid(0, 2), QStringList({separator, rewriteTitle}));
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
            QVERIFY(!window->w->TR_GERAL.active());
            QVERIFY(window->w->DB_GERAL.connected());
            QVERIFY(readyForNextClick());
        } else {
            QVERIFY2(tellsOfLostLink(log.tail.join(QLatin1Char('\n'))),
                     qPrintable(log.tail.join(QLatin1Char('\n'))));
            // The rewrite's commit found the link gone and ended the transaction, and a
            // dropped attachment closes without complaint: the clean-up has nothing to fail
            // on, so only the two questions were shown.
            QCOMPARE(boxes.size(), 2);
            QVERIFY(window->usable());
        }

        QVERIFY2(serverBackAfter(killedServer, path()), "the server did not come back within 30 s");
        QCOMPARE(countOf(path(), QStringLiteral("SELECT COUNT(*) FROM PDV_CLIENTERESUMIDO WHERE "
                                                "CLR_NOME = 'CLIENTE' || CLR_CODIGO")),
                 qint64(20));
        QCOMPARE(rowsOfTable(contentsOf(path()), QStringLiteral("PDV_EMPRESA")), empresaBefore);

        StatementLatch::release(path());
        const StepLog second = runAnsweredYes(&boxes);
        QVERIFY2(second.mismatch.isEmpty(), qPrintable(second.mismatch));
        QVERIFY2(second.failures.isEmpty(),
                 qPrintable(second.failures.values().join(QLatin1Char('\n'))));
        // Through a URL the rewrite is skipped again, with the same entry, and the end says that
        // the file still holds the old versions.
        const QStringList skipped = RewriteTexts::notReachable.split(QStringLiteral("\r\n"));
        QCOMPARE(second.tail, url ? QStringList({separator, rewriteTitle}) + skipped +
                                        QStringList({separator, RunTexts::personalDataSummary(
                                                                    {RunTexts::leftNotRewritten})})
                                  : QStringList({separator, rewriteTitle}));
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
