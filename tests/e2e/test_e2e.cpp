// Both preparation scripts run whole, through the real window and through the engine, over
// real embedded sample databases full of fake personal data.
#include "ApplicationSetup.h"
#include "DialogAnswerer.h"
#include "ExpectedOutcome.h"
#include "LogCompare.h"
#include "OutcomeChecks.h"
#include "PdvScript.h"
#include "RadioGroup.h"
#include "RunClock.h"
#include "RunTexts.h"
#include "SampleData.h"
#include "ScriptCheck.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "ZolmarScript.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QApplication>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

// The data tables below carry SampleKind in a column, and addColumn() and QFETCH move it through a
// QVariant, which needs the type known to Qt's meta-type system.
Q_DECLARE_METATYPE(SampleKind)

namespace {

const SampleOptions sampleOptions{12, 5};
// The window reads these from SettingsHome::valid(); the engine runs use others.
const QString windowUserPassword = QStringLiteral("ABC");
const QString windowPdvPassword = QStringLiteral("123");
const QString engineUserPassword = QStringLiteral("QXZ");
const QString enginePdvPassword = QStringLiteral("987");

// Freezes date, time and separator, so that an engine run names its establishments in a way known
// beforehand. Day, month, minute and second have one digit, so the expected "05-03-2020 -
// 14:07:09" also pins the zero padding. The separator is captured by value because the clock
// outlives the reference passed in.
RunClock fixedClock(const QString& timeSeparator) {
    return {[] { return QDate(2020, 3, 5); }, [] { return QTime(14, 7, 9); },
            [timeSeparator] { return timeSeparator; }};
}

// The establishment name counts for ZOLMAR only and is dropped for PDV, so callers may pass one
// for either kind. It can stay empty where just the titles, extra rows or emptied tables of the
// outcome are read.
ExpectedOutcome outcomeOf(SampleKind kind, const QString& password,
                          const QString& establishmentName = QString()) {
    return kind == SampleKind::Zolmar ? zolmarOutcome(password, establishmentName)
                                      : pdvOutcome(password);
}

}  // namespace

// The tests share only `home`, which init() builds anew for each data row. A row makes its sample,
// takes a snapshot or sets the watching triggers, runs the script through the window or the
// engine, and then compares the log and the database with what is expected.
class TestEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsHome> home;

    // Usable only between init() and cleanup(), while `home` exists. A window run is told the kind
    // of database and never a path, so the sample has to lie under the name the window looks for
    // by itself.
    QString fileFor(SampleKind kind) const {
        return home->dataFolder() + (kind == SampleKind::Zolmar
                                         ? QStringLiteral("/COPIA-BD-ZOLMAR.FDB")
                                         : QStringLiteral("/COPIA-BD-PDV.FDB"));
    }

    // A fresh sample with the outcome's extra rows.
    QString sample(SampleKind kind, const ExpectedOutcome& outcome) const {
        const QString file = fileFor(kind);
        createSample(testLibrary(), file, kind, sampleOptions);
        runStatements(file, outcome.extraRows);
        return file;
    }

    // Executar, yes, yes: the log and the status line as the window shows them at the end.
    void runThroughWindow(SampleKind kind, RunResult& result) {
        // A failing QVERIFY or QCOMPARE in here leaves only this helper, not the test that called
        // it, so the caller must ask QTest::currentTestFailed() before it uses `result`.
        Tfrm_Ofusca_Dados w(testLibrary());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget* item = ui(w).rg_Banco->item(kind == SampleKind::Zolmar ? 0 : 1);
        // Without a position mouseClick() aims at the centre of the widget; 6 pixels from the left
        // edge at half height stays on the item's left end however wide the layout makes it.
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
        // Must exist before the click, since the two questions come up while clickExecutar() is
        // still at work. One answer is queued for each, and the count below shows that both were
        // asked.
        DialogAnswerer answerer({QStringLiteral("&Sim"), QStringLiteral("&Sim")});
        QVERIFY(clickExecutar(w));
        QCOMPARE(answerer.seen.size(), 2);
        QVERIFY(!w.session().lastEnd().connected);
        result.log = ui(w).mmo_Log->toPlainText().split(QLatin1Char('\n'));
        result.statusLine = ui(w).statusLine();
    }

private slots:
    void initTestCase() {
        configureApplication(*qApp);
        // A window run closes its window while later rows are still to come; without this, Qt
        // would take the last closed window as a request to quit the application.
        qApp->setQuitOnLastWindowClosed(false);
    }
    void init() {
        home = std::make_unique<SettingsHome>();
        home->write(SettingsHome::valid());
    }
    void cleanup() { home.reset(); }

    // Every step succeeds: only the titled pairs in the log, every set column holds its
    // placeholder or the value made from its own row, emptied tables are empty, and nothing
    // else in the database moved.
    void fullRun_data() {
        QTest::addColumn<SampleKind>("kind");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("timeSeparator");
        QTest::addColumn<QString>("establishmentName");
        // The separator and the name stay empty for the window: it runs on the system clock, so
        // the name is known only after the run and is read back from the file.
        QTest::newRow("zolmar, window") << SampleKind::Zolmar << true << QString() << QString();
        QTest::newRow("zolmar, engine") << SampleKind::Zolmar << false << ":"
                                        << "ESTABELECIMENTO 05-03-2020 - 14:07:09";
        QTest::newRow("zolmar, engine, '.' as time separator")
            << SampleKind::Zolmar << false << "."
            << "ESTABELECIMENTO 05-03-2020 - 14.07.09";
        QTest::newRow("pdv, window") << SampleKind::Pdv << true << QString() << QString();
        QTest::newRow("pdv, engine") << SampleKind::Pdv << false << QString() << QString();
    }
    void fullRun() {
        QFETCH(SampleKind, kind);
        QFETCH(bool, window);
        QFETCH(QString, timeSeparator);
        QFETCH(QString, establishmentName);
        const QString password = kind == SampleKind::Zolmar
                                     ? (window ? windowUserPassword : engineUserPassword)
                                     : (window ? windowPdvPassword : enginePdvPassword);
        // For a ZOLMAR window run the name is still empty here. That is enough for the extra rows,
        // the titles and the choice of untouched columns; the outcome is built again with the real
        // name before verifyOutcome() looks at the values.
        ExpectedOutcome outcome = outcomeOf(kind, password, establishmentName);
        const QString file = sample(kind, outcome);
        const Snapshot before = untouchedColumns(file, outcome);
        // The two sizes add up only if each table of the sample is in the snapshot or on the list
        // of emptied ones, so that none goes through the run unchecked.
        QCOMPARE(before.size() + outcome.emptiedTables.size(),
                 std::size_t(sampleTableNames(kind).size()));

        RunResult result;
        const QDateTime started = QDateTime::currentDateTime();
        if (window) {
            runThroughWindow(kind, result);
            if (QTest::currentTestFailed())
                return;
        } else {
            result = runThroughEngine(file, kind == SampleKind::Zolmar
                                                ? zolmarScript(password, fixedClock(timeSeparator))
                                                : pdvScript(password));
        }
        PREPARA_COMPARE_LOG(result.log, expectedLog(outcome.titles));
        QCOMPARE(result.statusLine, RunTexts::finished);

        if (kind == SampleKind::Zolmar && window) {
            // The system clock: one name for every establishment, read during the run.
            const QString name = singleEstablishmentName(file);
            QVERIFY2(
                establishmentNamesBetween(started, QDateTime::currentDateTime()).contains(name),
                qPrintable(name));
            outcome = outcomeOf(kind, password, name);
        }
        verifyOutcome(file, outcome, before);
    }

    // A table the database lacks: its step's failure entry stands below the closest title
    // before it, with the whole statement and the server's message, while the status line
    // still shows that title; every later step runs and is committed.
    void missingTable_data() {
        QTest::addColumn<SampleKind>("kind");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("titleAbove");
        QTest::newRow("zolmar, SCA_ZOLMAR_ESTACOES")
            << SampleKind::Zolmar << "SCA_ZOLMAR_ESTACOES" << 5
            << QStringLiteral("Excluindo log do histórico de alteração");
        QTest::newRow("pdv, PDV_LOG")
            << SampleKind::Pdv << "PDV_LOG" << 7 << QStringLiteral("Ofuscando produtos");
    }
    void missingTable() {
        QFETCH(SampleKind, kind);
        QFETCH(QString, table);
        QFETCH(int, step);
        QFETCH(QString, titleAbove);
        const QString password =
            kind == SampleKind::Zolmar ? engineUserPassword : enginePdvPassword;
        const ExpectedOutcome outcome =
            outcomeOf(kind, password, QStringLiteral("ESTABELECIMENTO 05-03-2020 - 14:07:09"));
        const QString file = sample(kind, outcome);
        // Dropped after the sample got its extra rows and before the snapshot, so the snapshot
        // describes the database as the run finds it, already without this table.
        runStatements(file, {QStringLiteral("DROP TABLE ") + table});
        const Snapshot before = untouchedColumns(file, outcome);

        const RunResult result =
            runThroughEngine(file, kind == SampleKind::Zolmar
                                       ? zolmarScript(password, fixedClock(QStringLiteral(":")))
                                       : pdvScript(password));

        const QString statement = QStringLiteral("DELETE FROM ") + table;
        // `step` counts from 1 and the lists from 0, so step 5 is at index 4. value() gives an
        // empty string past the end, so a run that stopped early fails the comparison instead of
        // reading out of range.
        QCOMPARE(result.handedStatements.value(step - 1), statement);
        QCOMPARE(result.statusAtEachRefresh.value(step - 1),
                 RunTexts::stepStatusPrefix + titleAbove);

        const QStringList all = expectedLog(outcome.titles);
        const int above = all.indexOf(titleAbove);
        QVERIFY(above > 0);
        PREPARA_COMPARE_LOG(result.log.mid(0, above + 1), all.mid(0, above + 1));
        QCOMPARE(result.log.value(above + 1), RunTexts::statementFailure);
        QCOMPARE(result.log.value(above + 2), statement);
        // Below the title come the failure text, the statement and the server's message, which can
        // take several lines and ends at the next separator. With the title at index 9 they are at
        // 10, 11 and from 12 on; requiring `next` above 12 rejects both a missing separator (-1)
        // and an empty message.
        const int next = result.log.indexOf(RunTexts::separator, above + 3);
        QVERIFY(next > above + 3);
        const QString message = result.log.mid(above + 3, next - above - 3).join(QLatin1Char('\n'));
        QVERIFY2(message.contains(QStringLiteral("Table unknown")) && message.contains(table),
                 qPrintable(message));
        // A warning follows the rewrite's closing line.
        const QStringList summary = {RunTexts::separator, RunTexts::failureSummary(1)};
        // Takes what follows the title, less the last line. With 20 expected lines and the title
        // at index 9, mid(10, 9) gives indexes 10 to 18; index 19, the closing line of a run
        // without warnings, gives way to readyLine(false) and the summary.
        PREPARA_COMPARE_LOG(result.log.mid(next), all.mid(above + 1, all.size() - above - 2) +
                                                      QStringList{readyLine(false)} + summary);
        QCOMPARE(result.statusLine, RunTexts::finished);

        verifyOutcome(file, outcome, before);
    }

    // What the server ran, read from MON$STATEMENTS by a trigger on every table while each
    // statement was running: the texts the steps handed over, unchanged and in order, among
    // them those whose odd blanks and letter case must survive.
    void statementsReachTheServerAsWritten_data() {
        QTest::addColumn<SampleKind>("kind");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("statement");
        QTest::newRow("zolmar 1, three blanks after SET")
            << SampleKind::Zolmar << 1
            << "UPDATE SCA_EMPRESAMASTER SET   EMM_NOME = 'EMPRESA ' || EMM_PK_EMPRESAMASTER, "
               "EMM_NOME_CONTADOR = 'NOME CONTADOR', EMM_NOME_TITULAR = 'NOME TITULAR', "
               "EMM_CRC_CONTADOR = '0000000000', EMM_SEQ_CRC_CONTADOR = '', "
               "EMM_INSCRICAO_ESTADUAL = '', EMM_INSCRICAO_MUNICIPAL = '', "
               "EMM_ENDERECO = 'ENDERECO', EMM_NUMERO = '999999', EMM_COMPLEMENTO = '', "
               "EMM_BAIRRO = 'BAIRRO', EMM_CEP = '99999999', EMM_CONTADOR_CPF = '', "
               "EMM_CONTADOR_CNPJ_ESCRITORIO = '', EMM_CONTADOR_ENDERECO = 'ENDERECO', "
               "EMM_CONTADOR_BAIRRO = 'BAIRRO', EMM_CONTADOR_CEP = '99999999', "
               "EMM_CONTADOR_FONE = '', EMM_CONTADOR_FAX = '', EMM_CONTADOR_EMAIL = '', "
               "EMM_CPF_TITULAR = '', EMM_ADMINISTRADOR_NOME = '', EMM_ADMINISTRADOR_CPF = ''";
        QTest::newRow("zolmar 11, cli_dt_renovacao in lower case")
            << SampleKind::Zolmar << 11
            << "UPDATE SCA_CLIENTE SET CLI_NOME = 'CLIENTE - ' || CLI_CODIGO, CLI_APELIDO = '', "
               "CLI_CNPJ_CIC = '', CLI_RG = '', CLI_INSCRICAO_ESTADUAL = '', "
               "cli_dt_renovacao = NULL";
        QTest::newRow("zolmar 21, the reset password")
            << SampleKind::Zolmar << 21
            << "UPDATE SCA_SENHA SET SEN_NOME = 'ZENK' || SEN_CODIGO, SEN_SENHA = 'QXZ', "
               "SEN_TIPO = 'M', SEN_ATIVO = 'S'";
        QTest::newRow("zolmar 24, two blanks after NOME TITULAR")
            << SampleKind::Zolmar << 24
            << "UPDATE SCA_CONTA SET CON_CODIGO = 'CON-' || CON_PK_CONTABANCARIA, "
               "CON_NOME_TITULAR = 'NOME TITULAR',  CON_CONTA_REMESSA = '', "
               "CON_NOME_EMPRESA_REMESSA = '', CON_CNPJ_REMESSA = '', "
               "CON_NOME_EMPRESA_BOLETO = '', CON_NOME_BENEFICIARIO = '', "
               "CON_ENDERECO_BENEFICIARIO = '', CON_CNPJ_BENEFICIARIO = ''";
        QTest::newRow("pdv 2") << SampleKind::Pdv << 2
                               << "UPDATE PDV_CLIENTERESUMIDO SET CLR_NOME = 'CLIENTE' || "
                                  "CLR_CODIGO, CLR_ENDERECO = 'ENDERECO', CLR_CIDADE = 'CIDADE', "
                                  "CLR_BAIRRO = 'BAIRRO', CLR_CNPJ_CIC = '00000000000', "
                                  "CLR_INSCRICAO_ESTADUAL = '', CLR_ENDERECO_FONE = ''";
        QTest::newRow("pdv 9") << SampleKind::Pdv << 9
                               << "UPDATE PDV_VENDEDORRESUMIDO SET VEN_NOME = 'ZENK' || "
                                  "VEN_CODIGO, VEN_APELIDO = 'ZENK' || VEN_CODIGO, "
                                  "VEN_SENHA = '987'";
    }
    void statementsReachTheServerAsWritten() {
        QFETCH(SampleKind, kind);
        QFETCH(int, step);
        QFETCH(QString, statement);
        const QString file = fileFor(kind);
        createSample(testLibrary(), file, kind, sampleOptions);
        // Set only once the sample is filled, so that the statements that filled it are not
        // recorded as part of the run.
        watchStatements(file);

        const RunResult result = runThroughEngine(
            file, kind == SampleKind::Zolmar
                      ? zolmarScript(engineUserPassword, fixedClock(QStringLiteral(":")))
                      : pdvScript(enginePdvPassword));

        // The watching triggers write a table of their own, which the run names, just before
        // the rewrite of the file.
        const QStringList expected = expectedLog(outcomeOf(kind, QString()).titles);
        // The last three expected lines belong to the rewrite: separator, title and closing line.
        // The lines before them are the steps' own, and between the two parts the warning about
        // the triggers' table has to appear. The titles do not depend on the password, so an empty
        // one will do.
        const qsizetype steps = expected.size() - 3;
        PREPARA_COMPARE_LOG(result.log.mid(0, steps), expected.mid(0, steps));
        PREPARA_COMPARE_LOG(result.log.mid(steps, 2),
                            QStringList({RunTexts::separator, CheckTexts::notAnonymised}));
        QVERIFY2(result.log.value(steps + 2).startsWith(seenTable + QStringLiteral(": ")),
                 qPrintable(result.log.value(steps + 2)));
        const QStringList summary = {RunTexts::separator,
                                     RunTexts::personalDataSummary({RunTexts::leftByTriggers})};
        PREPARA_COMPARE_LOG(result.log.mid(steps + 3),
                            expected.mid(steps, 2) + QStringList{readyLine(false)} + summary);
        const QStringList seen = statementsSeen(file);
        // Comparing the whole lists also shows that no statement was lost, run twice or moved. It
        // cannot show a change of spelling made before the text was handed over, so the next line
        // compares one step with the text written out in the data table.
        QCOMPARE(seen, result.handedStatements);
        QCOMPARE(seen.value(step - 1), statement);
        for (const QString& text : seen)
            QVERIFY2(!text.contains(QLatin1Char(';')), qPrintable(text));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "test_e2e.moc"
