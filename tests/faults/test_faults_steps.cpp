// Steps that the database refuses, rows another connection holds, and a run whose
// attachment is killed: each failure is logged with the server's own message, every other
// step commits, nothing hangs, and the window is ready again afterwards.
#include "ApplicationSetup.h"
#include "Database.h"
#include "FaultFixture.h"
#include "LogCompare.h"
#include "Query.h"
#include "RadioGroup.h"
#include "RunTexts.h"
#include "StatementLatch.h"
#include "TestDatabase.h"
#include "Transaction.h"
#include "WindowParts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString pdvName = QStringLiteral("COPIA-BD-PDV.FDB");

// The step indexes of the PDV script, as the log shows them.
enum PdvStepIndex {
    stepInadimplente = 0,
    stepClientes,
    stepDependentes,
    stepEmpresa,
    stepEstabelecimentos,
    stepProdutos,
    stepLog,
    stepUsuarios,
    stepVendedores
};

// What a step commits, seen in the database: the rows it leaves.
qint64 anonymisedUsers(const QString& path) {
    return countOf(
        path, QStringLiteral("SELECT COUNT(*) FROM PDV_USUARIORESUMIDO WHERE USR_SENHA = '123' "
                             "AND USR_NOME = 'ZENK' || USR_CODIGO"));
}
qint64 anonymisedCustomers(const QString& path) {
    return countOf(path, QStringLiteral("SELECT COUNT(*) FROM PDV_CLIENTERESUMIDO WHERE CLR_NOME = "
                                        "'CLIENTE' || CLR_CODIGO"));
}

// The other attachments to the run's database, as SYSDBA sees them.
const QString killOthers = QStringLiteral(
    "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
    "AND MON$SYSTEM_FLAG = 0");

QStringList texts(std::initializer_list<const char*> utf8) {
    QStringList list;
    for (const char* text : utf8) list << QString::fromUtf8(text);
    return list;
}

}  // namespace

class TestFaultsSteps : public FaultTestBase {
    Q_OBJECT

    QString file() const { return folder->filePath(pdvName); }

    // A whole run answered yes twice, within the limit.
    StepLog runAnsweredYes(QList<SeenBox>* boxes = nullptr) {
        QElapsedTimer clock;
        clock.start();
        const QList<SeenBox> seen =
            window->run({QStringLiteral("&Sim"), QStringLiteral("&Sim"), QStringLiteral("OK")});
        if (boxes)
            *boxes = seen;
        if (clock.elapsed() > 30000)
            qWarning("the run took %lld ms", clock.elapsed());
        StepLog log = readStepLog(window->log());
        if (log.mismatch.isEmpty() && ui(window->w).statusLine() != finished)
            log.mismatch = QStringLiteral("status line: ") + ui(window->w).statusLine();
        return log;
    }

private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startCase(Watchdog::notHungSeconds); }
    void cleanup() { endCase(); }

    // The schema lacks what a step names, a placeholder does not fit its column, a foreign
    // key or a trigger refuses the change: that step's entry carries the server's message
    // (whole, on several lines, accents readable), its table is as it was, every other step
    // is committed, and the file is rewritten and valid.
    void stepRefused_data() {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("fragments");
        QTest::newRow("table missing")
            << QStringList{QStringLiteral("DROP TABLE PDV_EMPRESA")} << int(stepEmpresa)
            << "PDV_EMPRESA" << texts({"Table unknown", "PDV_EMPRESA"});
        QTest::newRow("column missing")
            << QStringList{QStringLiteral("ALTER TABLE PDV_DEPENDENTE DROP DEP_TELEFONE")}
            << int(stepDependentes) << "PDV_DEPENDENTE"
            << texts({"Column unknown", "DEP_TELEFONE"});
        QTest::newRow("placeholder longer than its column")
            << QStringList{QStringLiteral("ALTER TABLE PDV_CLIENTEINAD DROP CLN_NOME"),
                           QStringLiteral("ALTER TABLE PDV_CLIENTEINAD ADD CLN_NOME VARCHAR(10)"),
                           QStringLiteral("UPDATE PDV_CLIENTEINAD SET CLN_NOME = 'Devedor'")}
            << int(stepInadimplente) << "PDV_CLIENTEINAD"
            << texts({"string right truncation", "expected length 10, actual 12"});
        QTest::newRow("foreign key from an untouched table")
            << QStringList{QStringLiteral("CREATE TABLE LOG_LEITURA (ID INTEGER NOT NULL PRIMARY "
                                          "KEY, LOG_ID INTEGER REFERENCES PDV_LOG (LOG_ID))"),
                           QStringLiteral("INSERT INTO LOG_LEITURA VALUES (1, 5)")}
            << int(stepLog) << "PDV_LOG" << texts({"FOREIGN KEY", "LOG_LEITURA"});
        QTest::newRow("trigger raises, several lines with accents")
            << QStringList{QString::fromUtf8("CREATE EXCEPTION E_AUDITORIA 'Alteração bloqueada "
                                             "pela auditoria.\nProcure o responsável: João'"),
                           QStringLiteral("CREATE TRIGGER PDV_USUARIO_AUDITORIA FOR "
                                          "PDV_USUARIORESUMIDO BEFORE UPDATE AS BEGIN "
                                          "EXCEPTION E_AUDITORIA; END")}
            << int(stepUsuarios) << "PDV_USUARIORESUMIDO"
            << texts({"E_AUDITORIA",
                      "Alteração bloqueada pela auditoria.\nProcure o responsável: João",
                      "PDV_USUARIO_AUDITORIA"});
    }
    void stepRefused() {
        QFETCH(QStringList, setup);
        QFETCH(int, failing);
        QFETCH(QString, table);
        QFETCH(QStringList, fragments);
        createPdv(file());
        execute(file(), setup);
        const QStringList before = rowsOfTable(contentsOf(file()), table);

        const StepLog log = runAnsweredYes();
        QVERIFY2(log.mismatch.isEmpty(), qPrintable(log.mismatch));
        QCOMPARE(log.failures.keys(), QList<int>{failing});
        const QString message = log.failures.value(failing);
        for (const QString& fragment : fragments)
            QVERIFY2(message.contains(fragment), qPrintable(message));
        QVERIFY2(message.count(QLatin1Char('\n')) >= 1, qPrintable(message));
        PREPARA_COMPARE_LOG(log.tail, QStringList({separator, rewriteTitle, readyLine(false),
                                                   separator, RunTexts::failureSummary(1)}));
        QVERIFY(window->usable());

        QCOMPARE(rowsOfTable(contentsOf(file()), table), before);
        if (failing != int(stepLog))
            QCOMPARE(countOf(file(), QStringLiteral("SELECT COUNT(*) FROM PDV_LOG")), qint64(0));
        if (failing != int(stepUsuarios))
            QCOMPARE(anonymisedUsers(file()), qint64(20));
        QCOMPARE(anonymisedCustomers(file()), qint64(20));
        PREPARA_VERIFY_VALID(file());
    }

    // Another connection holds an uncommitted change on a row the step updates: under
    // NOWAIT the step fails at once with the server's message, the others commit, and the
    // other connection's work is still its own to commit.
    void rowHeldByAnotherConnection() {
        PREPARA_REQUIRE_SERVER();
        createPdv(file());
        window->useFolder(serverPath(folder->path()));
        Database other(testLibrary());
        connectTo(other, serverPath(file()));
        other.open();
        Transaction otherWork(other);
        {
            Query query(other, otherWork);
            query.setSql(QStringLiteral(
                "UPDATE PDV_EMPRESA SET EMP_DESCRICAO = 'EM EDICAO' WHERE EMP_ID = 1"));
            query.execute();
        }

        // The other transaction stays open until the run has ended: a waiting step would block
        // on it and never report the conflict (a hang is the test's time-out).
        const StepLog log = runAnsweredYes();
        QVERIFY2(log.mismatch.isEmpty(), qPrintable(log.mismatch));
        QCOMPARE(log.failures.keys(), QList<int>{int(stepEmpresa)});
        const QString message = log.failures.value(stepEmpresa);
        for (const char* fragment : {"deadlock", "update conflicts with concurrent update",
                                     "concurrent transaction number is"})
            QVERIFY2(message.contains(QLatin1String(fragment)), qPrintable(message));
        // The other connection still works on the file, so the file is not rewritten under it.
        PREPARA_COMPARE_LOG(
            log.tail.mid(0, 3),
            QStringList({separator, rewriteTitle,
                         QStringLiteral("Falha ao regravar o arquivo do banco de dados:")}));
        QVERIFY2(log.tail.join(QLatin1Char('\n')).contains(QStringLiteral("outra(s) conexão(ões)")),
                 qPrintable(log.tail.join(QLatin1Char('\n'))));
        QVERIFY(window->usable());

        otherWork.commit();
        other.close();
        const QString path = serverPath(file());
        QCOMPARE(countOf(path, QStringLiteral("SELECT COUNT(*) FROM PDV_EMPRESA WHERE "
                                              "EMP_DESCRICAO = 'EM EDICAO' AND EMP_ID = 1")),
                 qint64(1));
        QCOMPARE(countOf(path, QStringLiteral("SELECT COUNT(*) FROM PDV_EMPRESA WHERE "
                                              "EMP_DESCRICAO STARTING WITH 'EMPRESA'")),
                 qint64(0));
        QCOMPARE(anonymisedUsers(path), qint64(20));
        QCOMPARE(countOf(path, QStringLiteral("SELECT COUNT(*) FROM PDV_LOG")), qint64(0));
        PREPARA_VERIFY_VALID(file());
    }

    // The run's attachment is killed from another connection, before the statement of
    // "Ofuscando empresa" or while it runs: that step and every later one fail (the later ones
    // with "connection shutdown" or a broken link), the clean-up's own failure reaches the error
    // box, nothing hangs, the steps before stay committed, the interrupted one left nothing, and
    // the next run on the same window completes.
    void attachmentKilled_data() {
        QTest::addColumn<bool>("duringStep");
        QTest::newRow("between steps") << false;
        QTest::newRow("during a step") << true;
    }
    void attachmentKilled() {
        PREPARA_REQUIRE_SERVER();
        QFETCH(bool, duringStep);
        createPdv(file());
        const QString path = serverPath(file());
        runScriptOn(path, StatementLatch::schema(QStringLiteral("PDV_EMPRESA")));
        const QStringList empresaBefore =
            rowsOfTable(contentsOf(path), QStringLiteral("PDV_EMPRESA"));
        window->useFolder(serverPath(folder->path()));

        std::thread killer;
        std::atomic<bool> killed{false};
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (killed || ui(window->w).statusLine() !=
                              QStringLiteral("Executando Processo : Ofuscando empresa"))
                return;
            killed = true;
            if (!duringStep) {
                execute(path, {killOthers});
                return;
            }
            // The step waits on its latch until the kill ends it.
            killer = std::thread([path] {
                if (StatementLatch::waitUntilRunning(path, QStringLiteral("UPDATE PDV_EMPRESA")))
                    execute(path, {killOthers});
            });
        });
        watch.start(1);

        QList<SeenBox> boxes;
        const StepLog log = runAnsweredYes(&boxes);
        watch.stop();
        if (killer.joinable())
            killer.join();
        QVERIFY(killed);
        QVERIFY2(log.mismatch.isEmpty(), qPrintable(log.mismatch));
        QList<int> failed;
        for (int i = stepEmpresa; i < pdvSteps().size(); ++i) failed << i;
        QCOMPARE(log.failures.keys(), failed);
        // Whether a later step hears of the shutdown or finds the link already gone depends on
        // whether the server's answer left before it closed the connection. The step the kill
        // met (on its way or under way) says what the server said, whatever it was: killed
        // inside the trigger's autonomous transaction, Firebird 3 has been seen to send only
        // where in the trigger it was ("At trigger 'PREPARA_ESPERA_PDV_EMPRESA' line: 1...").
        for (auto failure = log.failures.cbegin(); failure != log.failures.cend(); ++failure) {
            if (failure.key() == stepEmpresa)
                QVERIFY(!failure.value().isEmpty());
            else
                QVERIFY2(failure.value().contains(QStringLiteral("connection shutdown")) ||
                             failure.value().contains(
                                 QStringLiteral("Error writing data to the connection")),
                         qPrintable(failure.value()));
        }
        PREPARA_COMPARE_LOG(fromRewrite(log.tail).mid(0, 2),
                            QStringList({separator, rewriteTitle}));
        // Whether the clean-up's commit still finds a transaction to fail on depends on where
        // the kill fell; when it fails, its error is in the box.
        QVERIFY(boxes.size() == 2 || boxes.size() == 3);
        if (boxes.size() == 3) {
            QCOMPARE(boxes[2].caption, applicationTitle);
            QVERIFY2(boxes[2].text.contains(QStringLiteral("connection shutdown")) ||
                         boxes[2].text.contains(QStringLiteral("Error writing data")),
                     qPrintable(boxes[2].text));
        }

        QCOMPARE(anonymisedCustomers(path), qint64(20));
        QCOMPARE(rowsOfTable(contentsOf(path), QStringLiteral("PDV_EMPRESA")), empresaBefore);
        QVERIFY(window->usable());

        StatementLatch::release(path);
        const StepLog second = runAnsweredYes();
        QVERIFY2(second.mismatch.isEmpty(), qPrintable(second.mismatch));
        QVERIFY(second.failures.isEmpty());
        PREPARA_COMPARE_LOG(second.tail, QStringList({separator, rewriteTitle, readyLine()}));
        QVERIFY(window->idle());
        QCOMPARE(anonymisedUsers(path), qint64(20));
        PREPARA_VERIFY_VALID(file());
    }
};

QTEST_MAIN(TestFaultsSteps)
#include "test_faults_steps.moc"
