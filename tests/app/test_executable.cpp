// The real executable: the start-up failure, its window on a real X server (Xvfb), and how it
// ends on SIGTERM and SIGINT.
#include "Database.h"
#include "DatabaseAdmin.h"
#include "DatabaseState.h"
#include "FileRewrite.h"
#include "PdvScript.h"
#include "PreparationRun.h"
#include "Query.h"
#include "RecordingView.h"
#include "RunTexts.h"
#include "SampleData.h"
#include "Select.h"
#include "TestDatabase.h"
#include "Transaction.h"
#include "WindowFixture.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

QString tool() {
    return qEnvironmentVariable("PREPARA_TOOL");
}

// Runs a shell script under xvfb-run with the tool's path in $TOOL; its output, its exit code.
struct XvfbResult {
    QString output;
    int exitCode = -1;
};
XvfbResult underXvfb(const QString& script, const QStringList& environment = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TOOL"), tool());
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"),
                                               QStringLiteral("-screen 0 1280x1024x24"),
                                               QStringLiteral("sh"), QStringLiteral("-c"), script});
    if (!process.waitForFinished(30000))
        process.kill();
    return {QString::fromLocal8Bit(process.readAll()), process.exitCode()};
}

// Waits for a window of that name and prints its id as "ID=<id>".
const QString findWindow = QStringLiteral(
    "find() { for i in $(seq 50); do id=$(xdotool search --name \"$1\" 2>/dev/null | head -1);"
    " [ -n \"$id\" ] && { echo ID=$id; return 0; }; sleep 0.1; done; return 1; }\n");

}  // namespace

class TestExecutable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (tool().isEmpty())
            QSKIP("PREPARA_TOOL is not set");
    }

    // Offscreen nobody can answer the box: the text goes to stderr and the exit code is 1.
    void missingClientLibrary() {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PREPARA_BD_COPIA_FBCLIENT"), QStringLiteral("libnothere.so"));
        process.setProcessEnvironment(env);
        process.start(tool(), {});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString text = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(text.contains(QStringLiteral("Exception DatabaseError in module PreparaBDCopia.")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("InterBase library libnothere.so not found in the "
                                              "path. Please install InterBase to use this "
                                              "functionality.")),
                 qPrintable(text));
    }

    void windowOnXvfb() {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("xvfb-run, xdotool or xwininfo is not installed");
        // Finds the window, prints its geometry, clicks "Fechar" (640 + 72, 547 + 22) and
        // waits for the program's exit code.
        const XvfbResult result = underXvfb(
            findWindow +
            QStringLiteral("\"$TOOL\" & pid=$!\n"
                           "find 'Quintalvora Softwares > Prepara' || { kill $pid; exit 9; }\n"
                           "xwininfo -id $id | grep -E 'xwininfo|Width|Height'\n"
                           "sleep 0.3; xdotool mousemove --window $id 712 569 click 1\n"
                           "wait $pid; echo EXIT=$?\n"));
        QVERIFY2(result.output.contains(QStringLiteral(
                     "\"Quintalvora Softwares > Prepara base de dados para cópia\"")),
                 qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("Width: 792")), qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("Height: 616")), qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("EXIT=0")), qPrintable(result.output));
    }

    // SIGTERM while a step runs for minutes: that step is cancelled, no later one runs, the
    // steps before stay, nothing is left of a rewrite, forced writes are back on, and the
    // process ends at once with 143. SIGINT when idle ends it with 130.
    void stopsOnSignals_data() {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("duringARun");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGTERM during a run") << "TERM" << true << 143;
        QTest::newRow("SIGINT during a run") << "INT" << true << 130;
        QTest::newRow("SIGTERM when idle") << "TERM" << false << 143;
        QTest::newRow("SIGINT when idle") << "INT" << false << 130;
    }
    void stopsOnSignals() {
#ifdef Q_OS_WIN
        QSKIP("POSIX signals");
#else
        QFETCH(QString, signal);
        QFETCH(bool, duringARun);
        QFETCH(int, exitCode);
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xvfb-run or xdotool is not installed");
        SettingsHome home;
        home.write(SettingsHome::valid());
        const QString file = home.dataFolder() + QStringLiteral("/COPIA-BD-PDV.FDB");
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        {
            Database database(testLibrary());
            connectTo(database, file);
            Transaction transaction(database);
            runScript(database, transaction,
                      QStringLiteral("SET TERM ^ ;"
                                     "CREATE TRIGGER SEM_FIM FOR PDV_DEPENDENTE BEFORE UPDATE AS "
                                     "DECLARE I BIGINT = 0; BEGIN WHILE (I < 10000000000) DO "
                                     "I = I + 1; END^"
                                     "SET TERM ; ^"));
            database.close();
        }
        QVERIFY(headerOf(file).forcedWrites);
        const auto namesOf = [&file](const QString& select) {
            Database database(testLibrary());
            connectTo(database, file);
            Transaction transaction(database);
            QStringList names;
            for (const Row& row : selectRows(transaction, select))
                names.append(row.at(0).toString());
            transaction.commit();
            database.close();
            return names;
        };
        const QStringList dependants =
            namesOf(QStringLiteral("SELECT DEP_NOME FROM PDV_DEPENDENTE ORDER BY 1"));
        const QString run = duringARun
                                ? QStringLiteral(
                                      "sleep 0.3; xdotool mousemove --window $id 210 33 click 1\n"
                                      "sleep 0.2; xdotool mousemove --window $id 560 569 click 1\n"
                                      "for n in 1 2; do for i in $(seq 50); do box=$(xdotool "
                                      "search --onlyvisible --name '^Confirma$' | head -1); "
                                      "[ -n \"$box\" ] && break; sleep 0.1; done; "
                                      "xdotool windowfocus --sync $box key Return; sleep 0.5; "
                                      "done\n"
                                      "sleep 2\n")
                                : QStringLiteral("sleep 0.5\n");
        const XvfbResult result = underXvfb(
            findWindow +
                QStringLiteral("\"$TOOL\" & pid=$!\n"
                               "find 'Quintalvora Softwares > Prepara' || { kill $pid; "
                               "exit 9; }\n") +
                run +
                QStringLiteral("start=$(date +%s%N); kill -%1 $pid; wait $pid; code=$?\n"
                               "echo EXIT=$code MS=$(( ($(date +%s%N) - start) / 1000000 ))\n")
                    .arg(signal),
            {QStringLiteral("XDG_CONFIG_HOME=") + qEnvironmentVariable("XDG_CONFIG_HOME"),
             QStringLiteral("PREPARA_BD_COPIA_DIR=") + home.dataFolder()});
        QVERIFY2(result.output.contains(QStringLiteral("EXIT=%1 ").arg(exitCode)),
                 qPrintable(result.output));
        const int ms = result.output.section(QStringLiteral("MS="), 1).trimmed().toInt();
        QVERIFY2(ms < 10000, qPrintable(result.output));
        QCOMPARE(namesOf(QStringLiteral("SELECT DEP_NOME FROM PDV_DEPENDENTE ORDER BY 1")),
                 dependants);
        const QStringList customers =
            namesOf(QStringLiteral("SELECT CLR_NOME FROM PDV_CLIENTERESUMIDO"));
        QCOMPARE(customers.value(0).startsWith(QStringLiteral("CLIENTE")), duringARun);
        QCOMPARE(namesOf(QStringLiteral("SELECT EMP_DESCRICAO FROM PDV_EMPRESA WHERE "
                                        "EMP_DESCRICAO STARTING WITH 'EMPRESA'")),
                 QStringList());
        const DatabaseHeader header = headerOf(file);
        QVERIFY(header.forcedWrites);
        QCOMPARE(header.shutdownMode, ShutdownMode::Online);
        QCOMPARE(QDir(home.dataFolder())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("COPIA-BD-PDV.FDB")});
#endif
    }

    // kill -9 while the file is being rewritten: the file stays in the shutdown mode of the
    // stage, and the next run puts it back (and forced writes), removes what the dead run
    // left, and completes.
    void killedDuringTheRewrite() {
#ifdef Q_OS_WIN
        QSKIP("POSIX signals");
#else
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xvfb-run or xdotool is not installed");
        SettingsHome home;
        home.write(SettingsHome::valid());
        const QString file = home.dataFolder() + QStringLiteral("/COPIA-BD-PDV.FDB");
        createSample(testLibrary(), file, SampleKind::Pdv, {5000, 3});
        const XvfbResult result = underXvfb(
            findWindow +
                QStringLiteral(
                    "\"$TOOL\" & pid=$!\n"
                    "find 'Quintalvora Softwares > Prepara' || { kill $pid; exit 9; }\n"
                    "sleep 0.3; xdotool mousemove --window $id 210 33 click 1\n"
                    "sleep 0.2; xdotool mousemove --window $id 560 569 click 1\n"
                    "for n in 1 2; do for i in $(seq 50); do box=$(xdotool search --onlyvisible "
                    "--name '^Confirma$' | head -1); [ -n \"$box\" ] && break; sleep 0.1; done; "
                    "xdotool windowfocus --sync $box key Return; sleep 0.3; done\n"
                    "for i in $(seq 3000); do grep -qs shutdown_mode \"$DIR\"/.COPIA-BD-PDV.FDB."
                    "prepara-*.journal && break; sleep 0.01; done\n"
                    // The journal comes first, then the mode it tells of.
                    "sleep 0.05; kill -9 $pid; wait $pid; echo EXIT=$?\n"),
            {QStringLiteral("XDG_CONFIG_HOME=") + qEnvironmentVariable("XDG_CONFIG_HOME"),
             QStringLiteral("PREPARA_BD_COPIA_DIR=") + home.dataFolder(),
             QStringLiteral("DIR=") + home.dataFolder()});
        QVERIFY2(result.output.contains(QStringLiteral("EXIT=137")), qPrintable(result.output));
        const DatabaseHeader left = headerOf(file);
        if (left.shutdownMode == ShutdownMode::Online)
            QSKIP(qPrintable(QStringLiteral("the kill came after the stage had put the mode "
                                            "back: ") +
                             result.output));
        QVERIFY(!left.forcedWrites);
        // The new file's folder, when the kill came late enough for it to be there.
        const bool folderLeft =
            !QDir(home.dataFolder())
                 .entryList({QStringLiteral(".COPIA-BD-PDV.FDB.prepara-*.rewrite")},
                            QDir::Dirs | QDir::Hidden)
                 .isEmpty();

        RecordingView view(file);
        view.answers = {true};
        Database database(testLibrary());
        database.setUserName(QStringLiteral("SYSDBA"));
        Transaction transaction(database);
        Query query(database, transaction);
        PreparationRun(view, database, transaction, query).run(pdvScript(QStringLiteral("123")));
        QCOMPARE(view.logLines.value(0), RunTexts::settingsPutBack);
        const qsizetype stage = view.logLines.indexOf(RewriteTexts::title);
        QVERIFY(stage > 0);
        QCOMPARE(view.logLines.value(stage + 1).startsWith(QStringLiteral("Removido(s)")),
                 folderLeft);
        const DatabaseHeader header = headerOf(file);
        QVERIFY(header.forcedWrites);
        QCOMPARE(header.shutdownMode, ShutdownMode::Online);
        QCOMPARE(QDir(home.dataFolder())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("COPIA-BD-PDV.FDB")});
#endif
    }

    // With a screen the last-resort box is shown before any window; answered, exit code 1.
    void applicationErrorBoxOnXvfb() {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xvfb-run or xdotool is not installed");
        const XvfbResult result = underXvfb(
            findWindow + QStringLiteral("\"$TOOL\" 2>/dev/null & pid=$!\n"
                                        "find 'Application Error' || { kill $pid; exit 9; }\n"
                                        "xdotool search --name 'Quintalvora' && echo WINDOW\n"
                                        "sleep 0.3; xdotool key --window $id Return\n"
                                        "wait $pid; echo EXIT=$?\n"),
            {QStringLiteral("PREPARA_BD_COPIA_FBCLIENT=libnothere.so")});
        QVERIFY2(result.output.contains(QStringLiteral("ID=")), qPrintable(result.output));
        QVERIFY2(!result.output.contains(QStringLiteral("WINDOW")), qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("EXIT=1")), qPrintable(result.output));
    }
};

QTEST_GUILESS_MAIN(TestExecutable)
#include "test_executable.moc"
