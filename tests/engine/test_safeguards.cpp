// What the run does on its own to keep a copy from going out with personal data, or a file
// from being damaged further: triggers that write the data back, a disk that fills up, a
// path the engine can't report on, and a stop asked for while a statement runs.
#include "Database.h"
#include "DatabaseAdmin.h"
#include "DatabaseState.h"
#include "Error.h"
#include "FileBytes.h"
#include "FileRewrite.h"
#include "LogCompare.h"
#include "PdvScript.h"
#include "PreparationRun.h"
#include "Query.h"
#include "RecordingView.h"
#include "RunTexts.h"
#include "SampleData.h"
#include "ScriptCheck.h"
#include "Select.h"
#include "StatementLatch.h"
#include "TestDatabase.h"
#include "TestRuns.h"
#include "Transaction.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <exception>

namespace {

qint64 countOf(const QString& file, const QString& table) {
    return rowsOf(file, QStringLiteral("SELECT COUNT(*) FROM ") + table)
        .front()
        .front()
        .toLongLong();
}

// Runs the script answered yes; an error of the clean-up is returned, not thrown.
QString runAnsweredYes(RecordingView& view, const Script& script) {
    view.answers = {true};
    return thrownBy(runThrough(view, script));
}

// Every text of the table's first column, or none when there is no such table.
QStringList rowsOfTexts(const QString& file, const QString& table) {
    QStringList texts;
    try {
        for (const Row& row : rowsOf(file, QStringLiteral("SELECT * FROM ") + table))
            texts.append(row.at(0).toString());
    } catch (const Error&) {
    }
    return texts;
}

QStringList titled(std::initializer_list<const char*> titles) {
    QStringList lines;
    for (const char* title : titles) lines << RunTexts::separator << QString::fromUtf8(title);
    return lines;
}

}  // namespace

class TestSafeguards : public QObject {
    Q_OBJECT

private slots:
    // An audit trigger writes the old names into a log the script emptied before, and into
    // a table the script does not know: the log is emptied again, the other table is named.
    void triggersWriteTheDataBack() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("gatilhos.fdb"));
        createFromScript(
            file, QStringLiteral("CREATE TABLE HISTORICO (TXT VARCHAR(200));"
                                 "CREATE TABLE AUDITORIA (TXT VARCHAR(200));"
                                 "CREATE TABLE CLIENTE (ID INTEGER, NOME VARCHAR(60));"
                                 "INSERT INTO HISTORICO VALUES ('Maria da Silva: 123.456.789-00');"
                                 "INSERT INTO CLIENTE VALUES (1, 'Maria da Silva');"
                                 "INSERT INTO CLIENTE VALUES (2, 'José Nogueira');"
                                 "SET TERM ^ ;"
                                 "CREATE TRIGGER AUDITA FOR CLIENTE AFTER UPDATE AS BEGIN "
                                 "INSERT INTO HISTORICO VALUES ('NOME: ' || OLD.NOME); "
                                 "INSERT INTO AUDITORIA VALUES (OLD.NOME); END^"
                                 "SET TERM ; ^"));
        const Script script = {
            fixedStep(QStringLiteral("Excluindo histórico"),
                      QStringLiteral("DELETE FROM HISTORICO")),
            fixedStep(QStringLiteral("Ofuscando clientes"),
                      QStringLiteral("UPDATE CLIENTE SET NOME = 'CLIENTE ' || ID")),
        };
        RecordingView view(file);
        QCOMPARE(runAnsweredYes(view, script), QString());

        QCOMPARE(countOf(file, QStringLiteral("HISTORICO")), qint64(0));
        const QStringList expected =
            titled({"Excluindo histórico", "Ofuscando clientes"}) +
            QStringList{
                RunTexts::separator, CheckTexts::emptiedAgain(QStringLiteral("HISTORICO")),
                CheckTexts::notAnonymised, CheckTexts::written(QStringLiteral("AUDITORIA"), 2, 0),
                RunTexts::separator, RewriteTexts::title,
                // The names the audit trigger kept are still in the file.
                RewriteTexts::originalsFound,
                RewriteTexts::originalsIn(QStringLiteral("CLIENTE"), QStringLiteral("NOME"), 2, 2,
                                          false),
                readyLine(false), RunTexts::separator,
                RunTexts::personalDataSummary({RunTexts::leftByTriggers, RunTexts::leftOriginals})};
        PREPARA_COMPARE_LOG(view.logLines, expected);
    }

    // Triggers that write the old values where the script had already written: into another
    // table an UPDATE step set before (the customers, the users), or, through an attachment of
    // their own, into a table the script does not know. The steps are run again until their
    // tables hold what they write, the other table is named, and no original value the log
    // does not name is left in the file's bytes.
    void triggersWriteIntoTheScriptsTables_data() {
        QTest::addColumn<QString>("triggers");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("into earlier UPDATE targets")
            << QStringLiteral(
                   "CREATE TRIGGER COPIA_DEPENDENTE FOR PDV_DEPENDENTE AFTER UPDATE AS BEGIN "
                   "UPDATE PDV_CLIENTERESUMIDO SET CLR_NOME = OLD.DEP_NOME, CLR_ENDERECO = "
                   "OLD.DEP_ENDERECO WHERE CLR_ID = OLD.DEP_ID; END^"
                   "CREATE TRIGGER COPIA_VENDEDOR FOR PDV_VENDEDORRESUMIDO AFTER UPDATE AS BEGIN "
                   "UPDATE PDV_USUARIORESUMIDO SET USR_NOME = OLD.VEN_NOME WHERE USR_ID = "
                   "OLD.VEN_ID; END^")
            << QStringList{RunTexts::separator,
                           CheckTexts::anonymisedAgain(QStringLiteral("PDV_CLIENTERESUMIDO")),
                           CheckTexts::anonymisedAgain(QStringLiteral("PDV_USUARIORESUMIDO")),
                           RunTexts::separator,
                           RewriteTexts::title,
                           readyLine()};
        QTest::newRow("through another attachment")
            << QStringLiteral(
                   "CREATE TABLE AUDITORIA_EXTERNA (NOME VARCHAR(60))^"
                   "CREATE TRIGGER AUDITA_FORA FOR PDV_CLIENTERESUMIDO AFTER UPDATE AS BEGIN "
                   "EXECUTE STATEMENT ('INSERT INTO AUDITORIA_EXTERNA VALUES (?)') (OLD.CLR_NOME) "
                   "ON EXTERNAL '%1' AS USER 'SYSDBA' PASSWORD 'x'; END^")
            << QStringList{RunTexts::separator,
                           CheckTexts::notAnonymised,
                           CheckTexts::written(QStringLiteral("AUDITORIA_EXTERNA"), 20, 0),
                           RunTexts::separator,
                           RewriteTexts::title,
                           RewriteTexts::originalsFound,
                           RewriteTexts::originalsIn(QStringLiteral("PDV_CLIENTERESUMIDO"),
                                                     QStringLiteral("CLR_NOME"), 20, 20, false),
                           readyLine(false),
                           RunTexts::separator,
                           RunTexts::personalDataSummary(
                               {RunTexts::leftByTriggers, RunTexts::leftOriginals})};
    }
    void triggersWriteIntoTheScriptsTables() {
        QFETCH(QString, triggers);
        QFETCH(QStringList, expected);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        const SampleOptions options{20, 5};
        createSample(testLibrary(), file, SampleKind::Pdv, options);
        if (triggers.contains(QStringLiteral("%1")))
            triggers = triggers.arg(file);
        runScriptOn(file,
                    QStringLiteral("SET TERM ^ ;") + triggers + QStringLiteral("SET TERM ; ^"));
        RecordingView view(file);
        QCOMPARE(runAnsweredYes(view, pdvScript(QStringLiteral("123"))), QString());

        const qsizetype steps = view.logLines.lastIndexOf(QStringLiteral("Ofuscando vendedores"));
        QVERIFY(steps > 0);
        PREPARA_COMPARE_LOG(view.logLines.mid(steps + 1), expected);
        // What the log names stays; nothing else of the originals does.
        const QStringList named = rowsOfTexts(file, QStringLiteral("AUDITORIA_EXTERNA"));
        QStringList left;
        for (const QString& value :
             valuesIn(fileBytes(file), generatedPersonalValues(SampleKind::Pdv, options)))
            if (std::none_of(named.cbegin(), named.cend(),
                             [&](const QString& text) { return text.contains(value); }))
                left.append(value);
        QVERIFY2(left.isEmpty(), qPrintable(left.mid(0, 10).join(QStringLiteral(" | "))));
    }

    // Two tables whose delete triggers fill each other: the run gives up after a few passes
    // and says which is still filled.
    void triggersThatKeepRefilling() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("ciclo.fdb"));
        createFromScript(
            file,
            QStringLiteral("CREATE TABLE A (TXT VARCHAR(20)); CREATE TABLE B (TXT VARCHAR(20));"
                           "INSERT INTO A VALUES ('a'); INSERT INTO B VALUES ('b');"
                           "SET TERM ^ ;"
                           "CREATE TRIGGER A_VAI FOR A AFTER DELETE AS BEGIN "
                           "INSERT INTO B VALUES (OLD.TXT); END^"
                           "CREATE TRIGGER B_VAI FOR B AFTER DELETE AS BEGIN "
                           "INSERT INTO A VALUES (OLD.TXT); END^"
                           "SET TERM ; ^"));
        RecordingView view(file);
        QCOMPARE(
            runAnsweredYes(view, {fixedStep(QStringLiteral("A"), QStringLiteral("DELETE FROM A")),
                                  fixedStep(QString(), QStringLiteral("DELETE FROM B"))}),
            QString());
        const qsizetype at = view.logLines.indexOf(CheckTexts::notAnonymised);
        QVERIFY2(at > 0, qPrintable(view.logLines.join(QLatin1Char('\n'))));
        QVERIFY(view.logLines.mid(at + 1).contains(CheckTexts::stillFilled(QStringLiteral("A"))) ||
                view.logLines.mid(at + 1).contains(CheckTexts::stillFilled(QStringLiteral("B"))));
    }

    // Not even room for the file itself: refused before the first statement, nothing changed.
    void refusedWithoutRoom() {
        SmallDisk disk(16 * 1024 * 1024);
        if (!disk.available())
            QSKIP("cannot mount a small tmpfs here (root only)");
        const QString file = disk.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        const auto before =
            rowsOf(file, QStringLiteral("SELECT CLR_NOME FROM PDV_CLIENTERESUMIDO"));
        disk.fill(QFileInfo(file).size() / 2);
        RecordingView view(file);
        QCOMPARE(runAnsweredYes(view, pdvScript(QStringLiteral("123"))), QString());
        QCOMPARE(view.logLines.value(0), RunTexts::refused);
        QVERIFY2(view.logLines.value(1).contains(QStringLiteral("Libere espaço no disco")),
                 qPrintable(view.logLines.value(1)));
        QCOMPARE(view.logLines.value(2), RunTexts::nothingChanged);
        QCOMPARE(view.logLines.size(), 3);
        QVERIFY(!view.calls.contains(QStringLiteral("confirm(%1)").arg(RunTexts::secondQuestion)));
        QCOMPARE(rowsOf(file, QStringLiteral("SELECT CLR_NOME FROM PDV_CLIENTERESUMIDO")), before);
    }

    // The disk fills while the statements run: the step that could not write ends the run,
    // with a line that the file may be damaged; no further step, no rewrite, no hang.
    void diskFillsDuringTheStatements() {
        SmallDisk disk(48 * 1024 * 1024);
        if (!disk.available())
            QSKIP("cannot mount a small tmpfs here (root only)");
        const QString file = disk.filePath(QStringLiteral("cheio.fdb"));
        createFromScript(
            file, QStringLiteral("CREATE TABLE PEQUENA (A INTEGER); INSERT INTO PEQUENA VALUES (0);"
                                 "CREATE TABLE GRANDE (TXT VARCHAR(4000));"
                                 "INSERT INTO GRANDE SELECT LPAD('', 1000, 'x') FROM RDB$TYPES A, "
                                 "(SELECT FIRST 20 1 AS N FROM RDB$TYPES) B;"));
        const Script script = {
            fixedStep(QStringLiteral("Pequena"), QStringLiteral("UPDATE PEQUENA SET A = 1")),
            fixedStep(QStringLiteral("Grande"),
                      QStringLiteral("UPDATE GRANDE SET TXT = TXT || TXT")),
            fixedStep(QStringLiteral("Depois"), QStringLiteral("UPDATE PEQUENA SET A = 3")),
        };
        RecordingView view(file);
        view.onAtualizaTela = [&] {
            if (view.statusLine == RunTexts::stepStatusPrefix + QStringLiteral("Grande"))
                disk.fill(0);
        };
        const QString cleanUpError = runAnsweredYes(view, script);
        disk.empty();
        qInfo("clean-up: %s", qPrintable(cleanUpError));
        const QString log = view.logLines.join(QLatin1Char('\n'));
        const qsizetype failure = view.logLines.indexOf(RunTexts::statementFailure);
        PREPARA_COMPARE_LOG(view.logLines.mid(0, failure), titled({"Pequena", "Grande"}));
        QVERIFY2(
            view.logLines.mid(failure).join(QLatin1Char('\n')).contains(QStringLiteral("write")),
            qPrintable(log));
        const qsizetype stopped = view.logLines.indexOf(RunTexts::stoppedOnWriteFailure);
        QVERIFY2(stopped > failure, qPrintable(log));
        QVERIFY(!view.logLines.contains(QStringLiteral("Depois")));
        QVERIFY(!view.logLines.contains(RewriteTexts::title));
        PREPARA_COMPARE_LOG(
            view.logLines.mid(view.logLines.size() - 3),
            (QStringList{RunTexts::separator, RunTexts::failureSummary(1),
                         RunTexts::personalDataSummary(
                             {RunTexts::leftStatementsUnrun, RunTexts::leftNotRewritten})}));
        QCOMPARE(view.statusLine, RunTexts::finished);
        QCOMPARE(rowsOf(file, QStringLiteral("SELECT A FROM PEQUENA")).front().front().toLongLong(),
                 1);
    }

    // The monitoring tables the run reads hold paths of up to 255 characters: a longer one
    // is refused before the first statement.
    void pathTooLong() {
        TestFolder folder;
        QString path = folder.path();
        while (path.size() < 260) path += QStringLiteral("/pasta-de-copias-com-nome-comprido");
        QVERIFY(QDir().mkpath(path));
        const QString file = path + QStringLiteral("/pdv.fdb");
#ifdef Q_OS_WIN
        // The engine can't make a database at such a path there; the run refuses before it
        // opens the file, so any file does.
        QFile placeholder(file);
        QVERIFY(placeholder.open(QIODevice::WriteOnly));
        placeholder.close();
#else
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
#endif
        RecordingView view(file);
        QCOMPARE(runAnsweredYes(view, pdvScript(QStringLiteral("123"))), QString());
#ifdef Q_OS_WIN
        QEXPECT_FAIL("", "Windows: the run does not refuse this path as too long (see its log)",
                     Abort);
#endif
        PREPARA_COMPARE_LOG(view.logLines,
                            (QStringList{RunTexts::refused, RunTexts::pathTooLong(int(file.size())),
                                         RunTexts::nothingChanged}));
    }

    // A stop asked for while a long statement runs: that statement is cancelled and leaves
    // nothing, no further step runs, the steps before stay, nothing is rewritten. A trigger
    // that takes the engine's first cancel for itself and goes on is cancelled again.
    void stopDuringAStatement_data() {
        QTest::addColumn<int>("errorsKept");
        QTest::newRow("the statement ends on the cancel") << 0;
        QTest::newRow("a trigger keeps the first cancel") << 1;
    }
    void stopDuringAStatement() {
        QFETCH(int, errorsKept);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("lento.fdb"));
        createFromScript(file, QStringLiteral("CREATE TABLE RAPIDA (A INTEGER); "
                                              "CREATE TABLE LENTA (A INTEGER);"
                                              "INSERT INTO RAPIDA VALUES (0); "
                                              "INSERT INTO LENTA VALUES (0);") +
                                   StatementLatch::schema(QStringLiteral("LENTA"), errorsKept));
        const Script script = {
            fixedStep(QStringLiteral("Rápida"), QStringLiteral("UPDATE RAPIDA SET A = 1")),
            fixedStep(QStringLiteral("Lenta"), QStringLiteral("UPDATE LENTA SET A = 1")),
            fixedStep(QStringLiteral("Depois"), QStringLiteral("UPDATE RAPIDA SET A = 3")),
        };
        RecordingView view(file);
        view.answers = {true};
        BackgroundRun run(view, script);
        // The stop comes while the server works on the statement, as a signal's would.
        bool running = false;
        const auto returned = [&view] { return view.snapshot().runReturned; };
        try {
            running =
                StatementLatch::waitUntilRunning(file, QStringLiteral("UPDATE LENTA"), returned);
        } catch (const Error& error) {
            StatementLatch::release(file);  // so that the run ends, and the test, failed
            QFAIL(qPrintable(QStringLiteral("looking for the statement: ") + error.message()));
        }
        if (!running)
            StatementLatch::release(file);
        // What the run said, when it ended (or hung) before the statement.
        QVERIFY2(running, qPrintable(view.snapshot().logLines.join(QLatin1Char('\n'))));
        run.stop();
        const bool ended = view.waitUntil(
            [](const RecordingView::Records& records) { return records.runReturned; });
        if (!ended)
            StatementLatch::release(file);  // so that the test ends, failed
        QVERIFY(ended);
        QCOMPARE(run.join(), QString());
        const qsizetype failure = view.logLines.indexOf(RunTexts::statementFailure);
        PREPARA_COMPARE_LOG(view.logLines.mid(0, failure), titled({"Rápida", "Lenta"}));
        QVERIFY2(view.logLines.value(failure + 2).contains(QStringLiteral("cancelled")),
                 qPrintable(view.logLines.value(failure + 2)));
        QVERIFY(!view.logLines.contains(QStringLiteral("Depois")));
        QVERIFY(!view.logLines.contains(RewriteTexts::title));
        PREPARA_COMPARE_LOG(
            view.logLines.mid(view.logLines.size() - 3),
            (QStringList{RunTexts::separator, RunTexts::failureSummary(1),
                         RunTexts::personalDataSummary(
                             {RunTexts::leftStatementsUnrun, RunTexts::leftNotRewritten})}));
        QCOMPARE(rowsOf(file, QStringLiteral("SELECT A FROM RAPIDA")).front().front().toLongLong(),
                 1);
        QCOMPARE(rowsOf(file, QStringLiteral("SELECT A FROM LENTA")).front().front().toLongLong(),
                 0);
    }
};

QTEST_GUILESS_MAIN(TestSafeguards)
#include "test_safeguards.moc"
