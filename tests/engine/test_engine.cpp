// The run and its step runner against real embedded databases, seen through RecordingView.
#include "Database.h"
#include "FileRewrite.h"
#include "LogCompare.h"
#include "PreparationRun.h"
#include "Query.h"
#include "RecordingView.h"
#include "RunTexts.h"
#include "Select.h"
#include "TestDatabase.h"
#include "TestRuns.h"
#include "Transaction.h"

#include <QTest>
#include <stdexcept>

namespace {

const QString schema = QStringLiteral(
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A INTEGER);"
    "INSERT INTO T (ID, A) VALUES (1, 1);");

// A, read through a connection of its own: what is committed.
qint64 committedA(const QString& file) {
    // A second connection cannot see what the run has written but not committed, and each call
    // starts a new transaction, so it never reads from an older snapshot. Call it only while the
    // run does not hold the file for itself.
    Database database(testLibrary());
    connectTo(database, file);
    Transaction transaction(database);
    const qint64 a = selectCount(transaction, QStringLiteral("SELECT A FROM T"));
    transaction.commit();
    database.close();
    return a;
}

QString call(const char* name, const QString& argument) {
    return QString::fromLatin1(name) + QLatin1Char('(') + argument + QLatin1Char(')');
}

// Entries of `expected` that end in "\r\n)" stand for a failure entry: the actual call must
// start with them (less the parenthesis) and go on with the server's non-empty message.
// The rewrite's closing line is compared without the run's duration (see readyLine()).
void compareCalls(const QStringList& actualCalls, const QStringList& expected) {
    const QStringList actual = withoutDuration(actualCalls);
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QString& want = expected[i];
        if (want.endsWith(QStringLiteral("\r\n)"))) {
            const QString prefix = want.chopped(1);
            // `prefix` has lost the final ")", which the actual call still has at its end. One
            // character beyond the prefix would be that parenthesis alone, so a message is there
            // only from two on: a prefix of 40 characters needs a call of at least 42.
            QVERIFY2(actual[i].startsWith(prefix) && actual[i].size() > prefix.size() + 1,
                     qPrintable(actual[i]));
        } else {
            QCOMPARE(actual[i], want);
        }
    }
}

const QString lockedStart[] = {QStringLiteral("setControlsLocked(true)"),
                               QStringLiteral("clearLog()"), QStringLiteral("setBusyCursor(true)")};
const QString cleanUp[] = {QStringLiteral("setControlsLocked(false)"),
                           QStringLiteral("setBusyCursor(false)"),
                           QStringLiteral("setStatusLine(Fim de Processamento...)")};

// Puts the calls a test names between the locking at the start and the clean-up at the end. Each
// run tested here is expected to show both, also one that never connects, is refused or ends in an
// error, so that the window is not left locked.
QStringList framed(const QStringList& middle) {
    QStringList calls(std::begin(lockedStart), std::end(lockedStart));
    calls += middle;
    calls += QStringList(std::begin(cleanUp), std::end(cleanUp));
    return calls;
}

}  // namespace

// Apart from the checks of titles and fixed texts, the tests drive a whole run through
// runThrough(), with a RecordingView in place of the window. An error that leaves the run is kept
// in the RunEnd, so calls, connection state and error can be compared afterwards.
class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void titleRule_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("titled");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral("   ") << false;
        // Blanks and control characters, up to U+0020, make no title. The last two rows mark the
        // border: U+0021 counts, and so does the no-break space, which QString::trimmed() would
        // strip, so trimming and testing for empty would be a different rule.
        QTest::newRow("controls") << QStringLiteral("\t\r\n\x01 \x1f") << false;
        QTest::newRow("padded") << QStringLiteral("  a  ") << true;
        QTest::newRow("no-break space") << QStringLiteral("\u00a0") << true;
        QTest::newRow("U+0021") << QStringLiteral("!") << true;
    }
    void titleRule() {
        QFETCH(QString, title);
        QFETCH(bool, titled);
        QCOMPARE(isTitled(title), titled);
    }

    void texts() {
        QCOMPARE(RunTexts::separator, QString(97, QLatin1Char('-')));
        QCOMPARE(RunTexts::stepStatusPrefix.size(), 22);
    }

    // Titled and untitled steps, failing and succeeding: what the view receives, in order,
    // and that each success is committed before the next step begins.
    void stepsInOrder() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("steps.fdb"));
        createFromScript(file, schema);

        RecordingView view(file);
        view.answers = {true};
        const QString rewriteStatus = RunTexts::stepStatusPrefix + RewriteTexts::title;
        // Once the file rewrite begins, the file belongs to it: no second connection then.
        view.onAtualizaTela = [&] {
            // The hook's note follows the view's own note of the repaint. A step repaints before
            // its statement is executed, so the number shown is what the steps before it left
            // committed.
            if (view.statusLine != rewriteStatus)
                view.calls.append(QStringLiteral("committed A=%1").arg(committedA(file)));
        };
        // The text is noted when the run asks for it, not when the script is put together, which
        // shows at what point of its step each statement is built. `statement` is copied into the
        // inner lambda, since the run calls it after this helper has returned.
        const auto step = [&](const char* title, const char* sql) {
            const QString statement = QString::fromLatin1(sql);
            return PreparationStep{QString::fromLatin1(title), [&view, statement] {
                                       view.calls.append(call("statement", statement));
                                       return statement;
                                   }};
        };
        // Only the first and last steps can succeed: A goes from 1 to 2, then a missing table and
        // a missing column fail, then A + 1 makes 3. The titles "" and a tab count as none, so
        // those steps set no status line and log no title.
        const Script script = {
            step("Passo Um", "UPDATE T SET A = 2"),
            step("", "UPDATE NOPE SET A = 1"),
            step("  Passo Tres ", "UPDATE T SET B = 1"),
            step("\t", "UPDATE T SET A = A + 1"),
        };
        const RunEnd end = runThrough(view, script);
        // The rewrite keeps the window alive as long as its service takes: a varying number
        // of repaints, which say nothing about the order of the steps.
        const qsizetype rewriteStart = view.calls.indexOf(call("setStatusLine", rewriteStatus));
        QVERIFY(rewriteStart > 0);
        // Goes backwards so that removing an entry does not shift those still to be looked at, and
        // stops above rewriteStart so that the repaints of the steps, which do tell the order,
        // stay.
        for (qsizetype i = view.calls.size() - 1; i > rewriteStart; --i)
            if (view.calls[i] == QStringLiteral("AtualizaTela()"))
                view.calls.removeAt(i);

        const QString failure = RunTexts::statementFailure + QStringLiteral("\r\n");
        // "committed A=1" at the first step's repaint and "committed A=2" at the second's show
        // that the first commit falls between them; the two failures leave A at 2. A failure is
        // logged after its step's repaint, and so below the title where the step has one.
        compareCalls(
            view.calls,
            framed({
                call("confirm", RunTexts::secondQuestion),
                call("statement", QStringLiteral("UPDATE T SET A = 2")),
                call("setStatusLine", QStringLiteral("Executando Processo : Passo Um")),
                call("AdicionaLog", RunTexts::separator),
                call("AdicionaLog", QStringLiteral("Passo Um")),
                QStringLiteral("AtualizaTela()"),
                QStringLiteral("committed A=1"),
                call("statement", QStringLiteral("UPDATE NOPE SET A = 1")),
                QStringLiteral("AtualizaTela()"),
                QStringLiteral("committed A=2"),
                call("AdicionaLog", failure + QStringLiteral("UPDATE NOPE SET A = 1\r\n")),
                call("statement", QStringLiteral("UPDATE T SET B = 1")),
                call("setStatusLine", QStringLiteral("Executando Processo :   Passo Tres ")),
                call("AdicionaLog", RunTexts::separator),
                call("AdicionaLog", QStringLiteral("  Passo Tres ")),
                QStringLiteral("AtualizaTela()"),
                QStringLiteral("committed A=2"),
                call("AdicionaLog", failure + QStringLiteral("UPDATE T SET B = 1\r\n")),
                call("statement", QStringLiteral("UPDATE T SET A = A + 1")),
                QStringLiteral("AtualizaTela()"),
                QStringLiteral("committed A=2"),
                call("setStatusLine", rewriteStatus),
                call("AdicionaLog", RunTexts::separator),
                call("AdicionaLog", RewriteTexts::title),
                call("AdicionaLog", readyLine(false)),
                call("AdicionaLog", RunTexts::separator),
                call("AdicionaLog", RunTexts::failureSummary(2)),
            }));
        PREPARA_COMPARE_LOG(
            view.logLines.mid(0, 5),
            QStringList({RunTexts::separator, QStringLiteral("Passo Um"),
                         RunTexts::statementFailure, QStringLiteral("UPDATE NOPE SET A = 1"),
                         view.logLines.value(4)}));
        QVERIFY(view.logLines.contains(QStringLiteral("  Passo Tres ")));
        QCOMPARE(view.statusLine, RunTexts::finished);
        QVERIFY(!end.connected);
        QVERIFY(!end.transactionActive);
        QCOMPARE(committedA(file), 3);
    }

    void connectionFailure() {
        TestFolder folder;
        RecordingView view(folder.filePath(QStringLiteral("missing.fdb")));
        // An answer is ready, yet the expected calls hold no confirm: the connection comes before
        // the question, so a wrong path is reported without asking anything.
        view.answers = {true};
        bool called = false;
        const RunEnd end =
            runThrough(view, {{QStringLiteral("Passo"), [&] {
                                   called = true;
                                   return QStringLiteral("SELECT 1 FROM RDB$DATABASE");
                               }}});

        compareCalls(
            view.calls,
            framed({call("AdicionaLog", RunTexts::connectionFailure + QStringLiteral("\r\n"))}));
        PREPARA_COMPARE_LOG(
            view.logLines.mid(0, 2),
            QStringList({QStringLiteral("Falha durante Tentativa de Conexão com o Banco de Dados."),
                         QStringLiteral("Verifique se o Caminho está Correto.")}));
        QVERIFY(!called);
        QVERIFY(!end.connected);
    }

    // A refused confirmation, and an error raised while a step is being built, both leave
    // through the clean-up and travel on.
    void errorsTravelThroughTheCleanUp_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("message");
        // The step would throw in this row too if it were built, but with the other message;
        // getting the cancellation text shows that the answer stops the run before that.
        QTest::newRow("refused") << false << RunTexts::cancelled;
        QTest::newRow("step fails to build") << true << QStringLiteral("relógio parado");
    }
    void errorsTravelThroughTheCleanUp() {
        QFETCH(bool, answer);
        QFETCH(QString, message);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("refused.fdb"));
        createFromScript(file, schema);
        RecordingView view(file);
        view.answers = {answer};
        // The return type is spelled out because the body only throws: it would otherwise be
        // deduced as void and not fit a step. toStdString() gives UTF-8, so the accent can come
        // back unchanged in the message.
        const Script script = {{QStringLiteral("Passo"), [&]() -> QString {
                                    throw std::runtime_error(
                                        QStringLiteral("relógio parado").toStdString());
                                }}};

        const RunEnd end = runThrough(view, script);
        QCOMPARE(thrownBy(end), message);
        compareCalls(view.calls, framed({call("confirm", RunTexts::secondQuestion)}));
        QVERIFY(view.logLines.isEmpty());
        QVERIFY(!end.connected);
        QVERIFY(!end.transactionActive);
    }

    // A commit that the database refuses (a commit trigger raising an exception), met in the
    // clean-up: its error takes the place of "Operação Cancelada" and the close is skipped.
    // The login is neither SYSDBA nor the owner: the database's triggers, which the run's
    // connection leaves out where it may, fire for it.
    void cleanUpCommitFails() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("commit.fdb"));
        // The trigger refuses a commit once FLAG has a row, unless the session has set SETUP. The
        // creating session sets it before the insert, so its own commits pass; a USER_SESSION
        // variable belongs to one connection, so the run's commit is refused.
        createFromScript(
            file, QStringLiteral("CREATE TABLE FLAG (A INTEGER);"
                                 "CREATE EXCEPTION COMMIT_REFUSED 'commit recusado';"
                                 "SET TERM ^ ;"
                                 "CREATE TRIGGER REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                                 "IF (EXISTS (SELECT 1 FROM FLAG) AND "
                                 "RDB$GET_CONTEXT('USER_SESSION', 'SETUP') IS NULL) THEN "
                                 "EXCEPTION COMMIT_REFUSED; END^"
                                 "EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN "
                                 "X = RDB$SET_CONTEXT('USER_SESSION', 'SETUP', '1'); END^"
                                 "SET TERM ; ^"
                                 "INSERT INTO FLAG VALUES (1);"));
        // No answer is queued, so the question counts as refused, and the script is empty: no
        // step's commit can meet the trigger before the clean-up's does.
        RecordingView view(file);
        const RunEnd end = runThrough(view, {}, QString(), QStringLiteral("CAIXA"));
        const QString caught = thrownBy(end);
        QVERIFY2(caught.contains(QStringLiteral("commit recusado")), qPrintable(caught));
        // The controls are unlocked and the cursor and status line set although the commit failed;
        // the error is passed on without costing the user the window.
        compareCalls(view.calls, framed({call("confirm", RunTexts::secondQuestion)}));
        QVERIFY(end.connected);
        QVERIFY(end.transactionActive);
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
