// The real executable: the start-up failure, and its window on a real X server (Xvfb).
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
#ifdef Q_OS_WIN
        QSKIP("under Wine, scripts/test-windows checks the window on a screen from outside");
#endif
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

    // With a screen the last-resort box is shown before any window; answered, exit code 1.
    void applicationErrorBoxOnXvfb() {
#ifdef Q_OS_WIN
        QSKIP("under Wine, scripts/test-windows checks the box on a screen from outside");
#endif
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
