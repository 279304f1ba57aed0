// The real executable: the start-up failure, its window on a real X server (Xvfb), alone and
// under a window manager (openbox), looked at and acted on from outside as a user, a window
// manager or another program would, and how it ends on SIGTERM and SIGINT.
#include "Database.h"
#include "DatabaseAdmin.h"
#include "DatabaseState.h"
#include "SampleData.h"
#include "Select.h"
#include "StatementLatch.h"
#include "TestDatabase.h"
#include "Transaction.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#include <csignal>
#endif

namespace {

QString tool() {
    return qEnvironmentVariable("PREPARA_TOOL");
}

// Debian's own interpreter, the one its python3-xlib is installed for.
const QString python = QStringLiteral("/usr/bin/python3");

// The screen of every run; the middle of its frame is what a centred window is measured by.
const QSize screenSize(1280, 900);

// The tool's files during a run under Xvfb: its home, configuration, cache and run-time
// folders, and the folder that takes the place of C:\ZENK\PREPARA_BD_COPIA.
class ToolHome {
public:
    ToolHome() {
        for (const char* folder : {"home", "config/Quintalvora", "cache", "data", "runtime"})
            QDir().mkpath(dir_.filePath(QString::fromLatin1(folder)));
        QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(dir_.filePath(QStringLiteral("config/Quintalvora/PreparaBDCopia.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(
                "[Database]\nUserName=SYSDBA\n[Reset]\nUserPassword=ABC\nPdvPassword=123\n");
    }
    QString data(const QString& name) const {
        return dir_.filePath(QStringLiteral("data/") + name);
    }
    QStringList environment() const {
        return {QStringLiteral("HOME=") + dir_.filePath(QStringLiteral("home")),
                QStringLiteral("XDG_CONFIG_HOME=") + dir_.filePath(QStringLiteral("config")),
                QStringLiteral("XDG_CACHE_HOME=") + dir_.filePath(QStringLiteral("cache")),
                QStringLiteral("XDG_DATA_HOME=") + dir_.filePath(QStringLiteral("home")),
                QStringLiteral("XDG_RUNTIME_DIR=") + dir_.filePath(QStringLiteral("runtime")),
                QStringLiteral("PREPARA_BD_COPIA_DIR=") + dir_.filePath(QStringLiteral("data"))};
    }

private:
    QTemporaryDir dir_;
};

// Every wait below is for something that can be seen (a window, a frame, a process gone),
// looked at again and again until it comes; its limit only tells a hang from a slow machine,
// and is minutes long: a loaded machine (two cores, a sanitizer, other work beside) makes the
// window manager and the tool take many seconds for what usually takes a moment.
constexpr int notHungMs = 600000;

// Runs a shell script on an X server of its own (Xvfb) with the tool's path in $TOOL, the
// window helper as "$XWINDOW" and, when asked, openbox managing the windows; its output, its
// exit code. Xvfb picks a free display itself (-displayfd), where xvfb-run -a guesses one and
// two test runs at a time can guess the same. The script goes on once the server takes
// clients; a server that ended instead leaves its messages in the output. It never resets: an
// X server resets when its last client leaves (a look with xprop or xdotool, the tool's end)
// and refuses whoever connects meanwhile, the tool or openbox included ("Failed to open the
// display"), which a loaded machine makes long enough to meet.
struct XvfbResult {
    QString output;
    int exitCode = -1;
};
XvfbResult underXvfb(const QString& script, const QStringList& environment = {},
                     bool windowManager = false) {
    const ToolHome home;
    const QTemporaryDir server;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TOOL"), tool());
    env.insert(QStringLiteral("XWINDOW"),
               python + QStringLiteral(" ") + QStringLiteral(PREPARA_XWINDOW_HELPER));
    env.insert(QStringLiteral("DISPLAY_FILE"), server.filePath(QStringLiteral("display")));
    env.insert(QStringLiteral("XVFB_LOG"), server.filePath(QStringLiteral("xvfb.log")));
    env.remove(QStringLiteral("XAUTHORITY"));
    for (const QString& entry : home.environment() + environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The server is waited for at the end, so that the next case's server never meets this
    // one on its way out.
    const QString startServer =
        QStringLiteral(
            "Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 %1x%2x24 3>\"$DISPLAY_FILE\" "
            ">\"$XVFB_LOG\" 2>&1 & xvfb=$!\n"
            "trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT\n"
            "xvfb_failed() { echo \"XVFB FAILED: $1\"; cat \"$XVFB_LOG\"; exit 9; }\n"
            "for i in $(seq 6000); do [ -s \"$DISPLAY_FILE\" ] && break;"
            " kill -0 $xvfb 2>/dev/null || xvfb_failed ended; sleep 0.05; done\n"
            "[ -s \"$DISPLAY_FILE\" ] || xvfb_failed 'no display'\n"
            "DISPLAY=:$(cat \"$DISPLAY_FILE\"); export DISPLAY\n"
            "for i in $(seq 6000); do xprop -root >/dev/null 2>&1 && break;"
            " kill -0 $xvfb 2>/dev/null || xvfb_failed ended; sleep 0.05; done\n"
            "xprop -root >/dev/null 2>&1 || xvfb_failed 'takes no client'\n")
            .arg(screenSize.width())
            .arg(screenSize.height());
    // openbox takes charge of the screen before the tool starts; it ends with the server.
    const QString startWindowManager = QStringLiteral(
        "openbox --sm-disable >\"$XVFB_LOG.openbox\" 2>&1 & wm=$!\n"
        "for i in $(seq 6000); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |"
        " grep -q 'window id' && break; kill -0 $wm 2>/dev/null || break; sleep 0.1; done\n"
        "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||"
        " { kill -0 $wm 2>/dev/null && echo 'OPENBOX FAILED: still running' ||"
        " { wait $wm; echo \"OPENBOX FAILED: ended with exit code $?\"; };"
        " cat \"$XVFB_LOG.openbox\"; echo 'Xvfb:'; cat \"$XVFB_LOG\"; exit 9; }\n");
#ifdef Q_OS_UNIX
    // A session of its own, so that a script that hangs goes with everything it started:
    // the server, the window manager, the tool.
    process.setChildProcessModifier([] { ::setsid(); });
#endif
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   startServer + (windowManager ? startWindowManager : QString()) + script});
    if (!process.waitForFinished(notHungMs)) {
#ifdef Q_OS_UNIX
        ::kill(-pid_t(process.processId()), SIGKILL);
#endif
        process.kill();
        process.waitForFinished();
    }
    return {QString::fromLocal8Bit(process.readAll()), process.exitCode()};
}

// Waits for a window of that name to be mapped, so that it takes clicks and keys, and prints
// its id as "ID=<id>".
const QString findWindow = QStringLiteral(
    "find() { for i in $(seq 6000); do id=$(xdotool search --onlyvisible --name \"$1\" "
    "2>/dev/null | head -1); [ -n \"$id\" ] && { echo ID=$id; return 0; }; sleep 0.1; done;"
    " return 1; }\n");

// `until_ended COMMAND...` repeats the command (a click on "Fechar", a key for a box that ends
// the program) until the tool, $pid, has ended: a window may take input only some time after
// it was found, and the command does nothing more once the first one was taken.
const QString untilEnded = QStringLiteral(
    "until_ended() { for i in $(seq 3000); do \"$@\" 2>/dev/null; for j in 1 2 3 4 5; do"
    " kill -0 $pid 2>/dev/null || return 0; sleep 0.02; done; done; return 1; }\n");

// Shell functions for the cases under a window manager:
//   window NAME [NOT]  prints the id of a mapped window whose name matches NAME (but is not
//                      NOT);
//   answer ID KEY      gives that window the focus, types the key and waits until the
//                      window has gone (xdotool key --window stops at a window that
//                      vanishes on the key press, and the key would stay held down);
//   gone ID            waits until that window has been destroyed;
//   framed ID          waits until the window manager has taken charge of the window;
//   ask ID             clicks "Executar" (488 + 72, 547 + 22) until the question comes, as
//                      the window takes clicks only once the window manager has placed it,
//                      and prints the question's id;
//   fail WHAT          says what was not found and ends the tool and the script;
//   ended PID          waits for the tool to end, prints EXIT=<code> (or HUNG, killing it).
const QString windowFunctions = QStringLiteral(
    "window() { for i in $(seq 6000); do for w in $(xdotool search --onlyvisible --name \"$1\" "
    "2>/dev/null);"
    " do [ \"$w\" != \"$2\" ] && { echo $w; return 0; }; done; sleep 0.1; done; return 1; }\n"
    "gone() { for i in $(seq 6000); do xdotool search --name . 2>/dev/null | grep -qx \"$1\""
    " || return 0; sleep 0.1; done; return 1; }\n"
    "framed() { for i in $(seq 6000); do xprop -id $1 _NET_FRAME_EXTENTS "
    "_NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q 'ACTION_CLOSE' && return 0; "
    "sleep 0.1; done; return 1; }\n"
    "ask() { for i in $(seq 600); do xdotool mousemove --window $1 560 569 "
    "click 1; for j in $(seq 10); do b=$(xdotool search --name '^Confirma$' "
    "2>/dev/null | head -1); [ -n \"$b\" ] && { echo $b; return 0; }; "
    "sleep 0.1; done; done; return 1; }\n"
    "answer() { timeout 60 xdotool windowfocus --sync $1; xdotool key $2; gone $1; }\n"
    "fail() { echo \"NOT FOUND: $1\"; kill -9 $pid; exit 9; }\n"
    "ended() { for i in $(seq 6000); do kill -0 $1 2>/dev/null || { wait $1; echo EXIT=$?;"
    " return; }; sleep 0.1; done; echo HUNG; kill -9 $1; }\n");

// A PDV sample the tool opens through the test server, whose third step (on PDV_DEPENDENTE)
// or fourth (PDV_EMPRESA) waits on a latch until released: the test sees the step running in
// the server's monitoring tables and lets it go (or stops the tool under it) from the shell.
struct ServedRun {
    SettingsHome home;
    TestFolder folder;
    QString file;
    explicit ServedRun(const QString& waitingTable) {
        home.write("[Database]\nUserName=SYSDBA\nPassword=\"" + serverPassword().toUtf8() +
                   "\"\n[Reset]\nUserPassword=ABC\nPdvPassword=123\n");
        file = folder.filePath(QStringLiteral("COPIA-BD-PDV.FDB"));
        createSample(testLibrary(), serverPath(file), SampleKind::Pdv, {20, 3},
                     QStringLiteral("SYSDBA"), serverPassword());
        runScriptOn(serverPath(file), StatementLatch::schema(waitingTable));
    }
    QStringList environment() const {
        return {QStringLiteral("XDG_CONFIG_HOME=") + home.folder(),
                QStringLiteral("PREPARA_BD_COPIA_DIR=") + serverPath(folder.path()),
                QStringLiteral("FILE=") + file,
                QStringLiteral("SERVED_FILE=") + serverPath(file),
                QStringLiteral("ISC_USER=SYSDBA"),
                QStringLiteral("ISC_PASSWORD=") + serverPassword()};
    }
};

// Shell functions for a ServedRun: `sql TEXT` runs SQL on the file through the server;
// `running TABLE` tells whether an UPDATE of the table is under way; `start_pdv` picks PDV,
// clicks "Executar" until the first question comes and answers both questions "&Sim", each
// once it is up, the second only once the first has gone (with windowFunctions);
// `until_running TABLE` waits for the step (NOT-RUNNING when it never came).
const QString servedFunctions = QStringLiteral(
    "sql() { echo \"$1\" | isql-fb -q \"$SERVED_FILE\" 2>/dev/null; }\n"
    "running() { sql \"SELECT 'N=' || COUNT(*) FROM MON\\$STATEMENTS WHERE MON\\$STATE = 1 "
    "AND MON\\$SQL_TEXT STARTING WITH 'UPDATE $1';\" | grep -q 'N=[1-9]'; }\n"
    "start_pdv() { xdotool mousemove --window $id 210 33 click 1\n"
    " first=$(ask $id) || fail 'first question'\n"
    " answer $first Return || fail 'first question answered'\n"
    " second=$(window '^Confirma$' $first) || fail 'second question'\n"
    " answer $second Return || fail 'second question answered'; }\n"
    "until_running() { for i in $(seq 6000); do running $1 && return; sleep 0.05; done; "
    "echo NOT-RUNNING; }\n");

bool haveXTools(bool windowManager) {
    for (const char* program : {"Xvfb", "xdotool", "xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    if (windowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return false;
    return QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import Xlib")}) == 0;
}

// "X Y WIDTH HEIGHT" after a label in the output, as xwindow.py outer prints it.
QRect rectAfter(const QString& output, const QString& label) {
    const QRegularExpression pattern(QRegularExpression::escape(label) +
                                     QStringLiteral("=(-?\\d+) (-?\\d+) (\\d+) (\\d+)"));
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch())
        return QRect();
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

// Whether the frame stands in the middle of the screen, to the pixel its odd sizes allow.
bool centredOnScreen(const QRect& frame) {
    return frame.isValid() && qAbs(2 * frame.x() + frame.width() - screenSize.width()) <= 1 &&
           qAbs(2 * frame.y() + frame.height() - screenSize.height()) <= 1;
}

// What is wrong with the frame of a box that must have a close button only, from the output of
// its window manager's _NET_WM_ALLOWED_ACTIONS (after "ACTIONS=") and its Motif hints (after
// "MOTIF="): empty when the window manager allows closing it and neither minimising,
// maximising nor resizing it, and its hints ask for neither.
QString closeOnlyFault(const QString& out) {
    const QString actions =
        out.section(QStringLiteral("ACTIONS="), 1).section(QLatin1Char('\n'), 0, 0);
    if (!actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")))
        return QStringLiteral("no close action");
    for (const char* refused : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        if (actions.contains(QLatin1String(refused)))
            return QStringLiteral("allowed: ") + QLatin1String(refused);
    // Motif: flags, functions, decorations.
    const QRegularExpressionMatch motif =
        QRegularExpression(QStringLiteral("MOTIF=.*= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)"))
            .match(out);
    if (!motif.hasMatch())
        return QStringLiteral("no Motif hints");
    const uint functions = motif.captured(2).toUInt(nullptr, 16);
    const uint decorations = motif.captured(3).toUInt(nullptr, 16);
    if ((functions & 0x01) || (functions & (0x08 | 0x10)))
        return QStringLiteral("Motif functions ask for minimise or maximise");
    if ((decorations & 0x01) || (decorations & (0x20 | 0x40)))
        return QStringLiteral("Motif decorations ask for minimise or maximise");
    return QString();
}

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

    // The window with its title, size and icon (every image of the application icon, for the
    // window list and the taskbar); "Fechar" ends the program.
    void windowOnXvfb() {
#ifdef Q_OS_WIN
        QSKIP("under Wine, scripts/test-windows checks the window on a screen from outside");
#endif
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("Xvfb, xdotool or xwininfo is not installed");
        // Finds the window, prints its geometry and icons, clicks "Fechar" (640 + 72, 547 + 22)
        // and waits for the program's exit code.
        const XvfbResult result = underXvfb(
            findWindow + untilEnded +
            QStringLiteral("\"$TOOL\" & pid=$!\n"
                           "find 'Quintalvora Softwares > Prepara' || { kill $pid; exit 9; }\n"
                           "xwininfo -id $id | grep -E 'xwininfo|Width|Height'\n"
                           "echo ICONS=$($XWINDOW icons $id)\n"
                           "until_ended xdotool mousemove --window $id 712 569 click 1\n"
                           "wait $pid; echo EXIT=$?\n"));
        QVERIFY2(result.output.contains(QStringLiteral(
                     "\"Quintalvora Softwares > Prepara base de dados para cópia\"")),
                 qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("Width: 792")), qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("Height: 616")), qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("EXIT=0")), qPrintable(result.output));
        if (!haveXTools(false))
            QSKIP("python3-xlib is not installed: the window's icons were not looked at");
        QVERIFY2(result.output.contains(
                     QStringLiteral("ICONS=16x16 24x24 32x32 48x48 64x64 72x72 96x96 128x128 "
                                    "256x256\n")),
                 qPrintable(result.output));
    }

    // With a window manager's frame: the main window's frame is centred on the screen when
    // first shown; moved to the corner, both confirmations still stand in the middle of the
    // screen, not over the window.
    void centredUnderWindowManager() {
        if (!haveXTools(true))
            QSKIP("Xvfb, xdotool, xwininfo, xprop, openbox or python3-xlib is not installed");
        const ToolHome files;
        createFromScript(files.data(QStringLiteral("COPIA-BD-ZOLMAR.FDB")),
                         QStringLiteral("CREATE TABLE T (A INTEGER);"));
        // Each window is looked at once it is centred (or has failed to be for 10 s); the
        // second question is refused with Esc, and the error box that follows is closed with
        // Enter.
        const XvfbResult result = underXvfb(
            windowFunctions + untilEnded +
                QStringLiteral("\"$TOOL\" & pid=$!\n"
                               "id=$(window 'Quintalvora Softwares > Prepara') || fail id\n"
                               "echo MAIN=$($XWINDOW centred $id)\n"
                               "timeout 60 xdotool windowmove --sync $id 0 0\n"
                               "echo MOVED=$($XWINDOW outer $id)\n"
                               "first=$(ask $id) || fail first\n"
                               "echo FIRST=$($XWINDOW centred $first)\n"
                               "answer $first Return\n"
                               "second=$(window '^Confirma$' $first) || fail second\n"
                               "echo SECOND=$($XWINDOW centred $second)\n"
                               "answer $second Escape\n"
                               "box=$(window 'Quintalvora > Prepara') || fail box\n"
                               "framed $box || fail frame\n"
                               "answer $box Return\n"
                               "until_ended xdotool mousemove --window $id 712 569 click 1\n"
                               "ended $pid\n"),
            files.environment(), true);
        const QString& out = result.output;
        const QRect main = rectAfter(out, QStringLiteral("MAIN"));
        QVERIFY2(centredOnScreen(main), qPrintable(out));
        QVERIFY2(main.size().boundedTo(QSize(800, 600)) == QSize(800, 600), qPrintable(out));
        QVERIFY2(!centredOnScreen(rectAfter(out, QStringLiteral("MOVED"))), qPrintable(out));
        QVERIFY2(centredOnScreen(rectAfter(out, QStringLiteral("FIRST"))), qPrintable(out));
        QVERIFY2(centredOnScreen(rectAfter(out, QStringLiteral("SECOND"))), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("EXIT=0")), qPrintable(out));
    }

    // Under a window manager the question box, of a fixed size, is framed with its close
    // button only: the window manager allows neither minimising, maximising nor resizing it,
    // as the box's own hints ask. Its close button answers no: no second question follows,
    // and "Fechar" then ends the program.
    void questionBoxFrameUnderWindowManager() {
        if (!haveXTools(true))
            QSKIP("Xvfb, xdotool, xwininfo, xprop, openbox or python3-xlib is not installed");
        const ToolHome files;
        createFromScript(files.data(QStringLiteral("COPIA-BD-ZOLMAR.FDB")),
                         QStringLiteral("CREATE TABLE T (A INTEGER);"));
        // The box is looked at once the window manager has framed it and said what it allows.
        const XvfbResult result = underXvfb(
            windowFunctions +
                QStringLiteral("\"$TOOL\" & pid=$!\n"
                               "id=$(window 'Quintalvora Softwares > Prepara') || fail id\n"
                               "framed $id || fail main\n"
                               "box=$(ask $id) || fail question\n"
                               "framed $box || fail frame\n"
                               "echo ACTIONS=$(xprop -id $box _NET_WM_ALLOWED_ACTIONS)\n"
                               "echo MOTIF=$(xprop -id $box _MOTIF_WM_HINTS)\n"
                               "echo SIZES=$(xprop -id $box WM_NORMAL_HINTS | tr '\\n' ' ')\n"
                               "$XWINDOW close $box && gone $box || fail closed\n"
                               "xdotool search --name '^Confirma$' && echo ASKED AGAIN\n"
                               "xdotool mousemove --window $id 712 569 click 1\n"
                               "ended $pid\n"),
            files.environment(), true);
        const QString& out = result.output;
        const QString actions =
            out.section(QStringLiteral("ACTIONS="), 1).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")), qPrintable(out));
        for (const char* refused : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                    "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
            QVERIFY2(!actions.contains(QLatin1String(refused)), qPrintable(out));
        // Motif: flags, functions, decorations; neither may ask for minimise or maximise.
        const QRegularExpressionMatch motif =
            QRegularExpression(
                QStringLiteral("MOTIF=.*= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)"))
                .match(out);
        QVERIFY2(motif.hasMatch(), qPrintable(out));
        const uint functions = motif.captured(2).toUInt(nullptr, 16);
        const uint decorations = motif.captured(3).toUInt(nullptr, 16);
        QVERIFY2(!(functions & 0x01) && !(functions & (0x08 | 0x10)), qPrintable(out));
        QVERIFY2(!(decorations & 0x01) && !(decorations & (0x20 | 0x40)), qPrintable(out));
        // Its minimum size is its maximum.
        const QRegularExpressionMatch sizes =
            QRegularExpression(
                QStringLiteral("minimum size: (\\d+) by (\\d+) .*maximum size: (\\d+) by (\\d+)"))
                .match(out);
        QVERIFY2(sizes.hasMatch(), qPrintable(out));
        QCOMPARE(sizes.captured(1) + QLatin1Char('x') + sizes.captured(2),
                 sizes.captured(3) + QLatin1Char('x') + sizes.captured(4));
        QVERIFY2(!out.contains(QStringLiteral("ASKED AGAIN")), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("NOT FOUND")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("EXIT=0")), qPrintable(out));
    }

    // Under a window manager every error box is framed as the question box is, with its close
    // button only: the settings' refusal (a click on "Executar" without a settings file), the
    // cancelled run (the second question answered no) and the "Application Error" box (no
    // client library). Each box then takes Enter, and the program goes on as before.
    void errorBoxFramesUnderWindowManager_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("settings refused") << "settings";
        QTest::newRow("run cancelled") << "cancelled";
        QTest::newRow("application error") << "startup";
    }
    void errorBoxFramesUnderWindowManager() {
        QFETCH(QString, which);
        if (!haveXTools(true))
            QSKIP("Xvfb, xdotool, xwininfo, xprop, openbox or python3-xlib is not installed");
        const ToolHome files;
        createFromScript(files.data(QStringLiteral("COPIA-BD-ZOLMAR.FDB")),
                         QStringLiteral("CREATE TABLE T (A INTEGER);"));
        const QTemporaryDir noSettings;
        QStringList environment = files.environment();
        // Clicks "Executar" until a window of that name comes, and prints its id.
        const QString clickFor = QStringLiteral(
            "click_for() { for i in $(seq 600); do xdotool mousemove --window $id 560 569 click 1;"
            " for j in $(seq 10); do b=$(xdotool search --onlyvisible --name \"$1\" 2>/dev/null"
            " | head -1); [ -n \"$b\" ] && { echo $b; return 0; }; sleep 0.1; done; done;"
            " return 1; }\n");
        const QString main = QStringLiteral(
            "id=$(window 'Quintalvora Softwares > Prepara') || fail id\n"
            "framed $id || fail main\n");
        QString reach;
        if (which == QLatin1String("settings")) {
            environment.append(QStringLiteral("XDG_CONFIG_HOME=") + noSettings.path());
            reach =
                main + QStringLiteral("box=$(click_for '^Quintalvora > Prepara') || fail box\n");
        } else if (which == QLatin1String("cancelled")) {
            reach = main + QStringLiteral(
                               "first=$(ask $id) || fail first\n"
                               "answer $first Return\n"
                               "second=$(window '^Confirma$' $first) || fail second\n"
                               "answer $second Escape\n"
                               "box=$(window '^Quintalvora > Prepara') || fail box\n");
        } else {
            environment.append(QStringLiteral("PREPARA_BD_COPIA_FBCLIENT=libnothere.so"));
            reach = QStringLiteral("box=$(window '^Application Error$') || fail box\n");
        }
        const QString close =
            which == QLatin1String("startup")
                ? QString()
                : QStringLiteral("xdotool mousemove --window $id 712 569 click 1\n");
        const XvfbResult result =
            underXvfb(windowFunctions + clickFor +
                          QStringLiteral("\"$TOOL\" 2>/dev/null & pid=$!\n") + reach +
                          QStringLiteral("framed $box || fail frame\n"
                                         "echo ACTIONS=$(xprop -id $box _NET_WM_ALLOWED_ACTIONS)\n"
                                         "echo MOTIF=$(xprop -id $box _MOTIF_WM_HINTS)\n"
                                         "answer $box Return || fail answered\n") +
                          close + QStringLiteral("ended $pid\n"),
                      environment, true);
        const QString& out = result.output;
        QVERIFY2(!out.contains(QStringLiteral("NOT FOUND")), qPrintable(out));
        const QString fault = closeOnlyFault(out);
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral("\n") + out));
        QVERIFY2(out.contains(which == QLatin1String("startup") ? QStringLiteral("EXIT=1")
                                                                : QStringLiteral("EXIT=0")),
                 qPrintable(out));
    }

    // The window can be made no smaller than 800 x 600 on the outside, its frame included.
    void minimumOuterSizeUnderWindowManager() {
        if (!haveXTools(true))
            QSKIP("Xvfb, xdotool, xwininfo, xprop, openbox or python3-xlib is not installed");
        // "Fechar" keeps its distance to the right and bottom edges: 80 and 47 inside. The
        // resize is asked for once the tool has placed its window; the move that follows it
        // is done (--sync) only after the window manager has dealt with the resize, which
        // came before it.
        const XvfbResult result = underXvfb(
            windowFunctions +
                QStringLiteral("\"$TOOL\" & pid=$!\n"
                               "id=$(window 'Quintalvora Softwares > Prepara') || fail id\n"
                               "$XWINDOW centred $id >/dev/null\n"
                               "xdotool windowsize $id 300 200\n"
                               "timeout 60 xdotool windowmove --sync $id 0 0\n"
                               "echo SHRUNK=$($XWINDOW outer $id)\n"
                               "w=$(xwininfo -id $id | sed -n 's/.*Width: //p')\n"
                               "h=$(xwininfo -id $id | sed -n 's/.*Height: //p')\n"
                               "xdotool mousemove --window $id $((w - 80)) $((h - 47)) click 1\n"
                               "ended $pid\n"),
            {}, true);
        const QRect shrunk = rectAfter(result.output, QStringLiteral("SHRUNK"));
        QVERIFY2(shrunk.size() == QSize(800, 600), qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("EXIT=0")), qPrintable(result.output));
    }

    // Another program destroys the main window (XDestroyWindow): that counts as a close
    // request. Idle, the program ends at once; during a run, the run goes on to its end, its
    // last steps committed, and then the program ends, with exit code 0 either way.
    void destroyedWindow_data() {
        QTest::addColumn<bool>("duringRun");
        QTest::newRow("idle") << false;
        QTest::newRow("during a run") << true;
    }
    void destroyedWindow() {
        QFETCH(bool, duringRun);
        if (!haveXTools(true))
            QSKIP("Xvfb, xdotool, xwininfo, xprop, openbox or python3-xlib is not installed");
        if (duringRun)
            PREPARA_REQUIRE_SERVER();
        // During a run the fourth step waits on its latch through the server; the window is
        // destroyed while it does, the tool must still be there, and the step is let go.
        std::unique_ptr<ServedRun> served;
        if (duringRun)
            served = std::make_unique<ServedRun>(QStringLiteral("PDV_EMPRESA"));
        const QString run = QStringLiteral(
            "start_pdv; until_running PDV_EMPRESA\n"
            "$XWINDOW destroy $id && echo DESTROYED\n"
            "kill -0 $pid 2>/dev/null && echo RUNNING\n"
            "sql 'INSERT INTO PREPARA_LATCH VALUES (1); COMMIT;'\n");
        const XvfbResult result = underXvfb(
            windowFunctions + servedFunctions +
                QStringLiteral("\"$TOOL\" & pid=$!\n"
                               "id=$(window 'Quintalvora Softwares > Prepara') || fail id\n") +
                (duringRun ? run : QStringLiteral("$XWINDOW destroy $id && echo DESTROYED\n")) +
                QStringLiteral("ended $pid\n"),
            served ? served->environment() : QStringList(), true);
        const QString& out = result.output;
        QVERIFY2(out.contains(QStringLiteral("DESTROYED")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("EXIT=0")), qPrintable(out));
        if (!duringRun)
            return;
        QVERIFY2(!out.contains(QStringLiteral("NOT-RUNNING")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("RUNNING")), qPrintable(out));
        // The last steps ran: the users and the salespeople have their new names.
        const auto rows = rowsOf(serverPath(served->file),
                                 QStringLiteral("SELECT COUNT(*) FROM PDV_USUARIORESUMIDO WHERE "
                                                "USR_NOME = 'ZENK' || USR_CODIGO AND USR_SENHA = "
                                                "'123'"));
        QCOMPARE(rows.front().front().toLongLong(), 20);
    }

    // Told to end while a step runs (a signal, or the X connection cut, after which Qt ends
    // the program itself): that step is cancelled, no later one runs, the steps before stay,
    // nothing is left of a rewrite, forced writes are back on, and the process ends at once
    // with the signal's code (1 for the lost display). Idle, it ends at once too. The run goes
    // through the local server, so that this test can see the step running in its monitoring
    // tables; the step waits until it is cancelled. Every thread of the tool, the Firebird
    // client's included, holds the stop signals for the tool's own reading.
    void stopsWhenToldTo_data() {
        QTest::addColumn<QString>("how");  // a signal's name, or "display" for the X connection
        QTest::addColumn<bool>("duringARun");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGTERM during a run") << "TERM" << true << 143;
        QTest::newRow("SIGINT during a run") << "INT" << true << 130;
        QTest::newRow("SIGHUP during a run") << "HUP" << true << 129;
        QTest::newRow("X connection cut during a run") << "display" << true << 1;
        QTest::newRow("SIGTERM when idle") << "TERM" << false << 143;
        QTest::newRow("SIGINT when idle") << "INT" << false << 130;
    }
    void stopsWhenToldTo() {
#ifdef Q_OS_WIN
        QSKIP("POSIX signals and X11");
#else
        QFETCH(QString, how);
        QFETCH(bool, duringARun);
        QFETCH(int, exitCode);
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("Xvfb or xdotool is not installed");
        PREPARA_REQUIRE_SERVER();
        const ServedRun served(QStringLiteral("PDV_DEPENDENTE"));
        const QString& file = served.file;
        setForcedWritesOf(serverPath(file), true);
        const auto namesOf = [&file](const QString& select) {
            QStringList names;
            for (const Row& row : rowsOf(serverPath(file), select))
                names.append(row.at(0).toString());
            return names;
        };
        const QStringList dependants =
            namesOf(QStringLiteral("SELECT DEP_NOME FROM PDV_DEPENDENTE ORDER BY 1"));
        const QString run =
            duringARun ? QStringLiteral("start_pdv; until_running PDV_DEPENDENTE\n") : QString();
        const QString stop = how == QLatin1String("display")
                                 ? QStringLiteral("xdotool windowkill $id")
                                 : QStringLiteral("kill -%1 $pid").arg(how);
        const XvfbResult result = underXvfb(
            findWindow + windowFunctions + servedFunctions +
                QStringLiteral("\"$TOOL\" & pid=$!\n"
                               "find 'Quintalvora Softwares > Prepara' || { kill $pid; "
                               "exit 9; }\n") +
                run +
                // A thread that ended between the listing and the look has nothing to say.
                QStringLiteral("for task in /proc/$pid/task/*; do b=$(sed -n "
                               "'s/^SigBlk:\\s*//p' $task/status 2>/dev/null) && [ -n \"$b\" ] &&"
                               " echo \"BLOCKED=$b\"; done\n"
                               "start=$(date +%s%N); %1; wait $pid; code=$?\n"
                               "echo EXIT=$code MS=$(( ($(date +%s%N) - start) / 1000000 ))\n")
                    .arg(stop),
            served.environment());
        QVERIFY2(!result.output.contains(QStringLiteral("NOT-RUNNING")), qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("EXIT=%1 ").arg(exitCode)),
                 qPrintable(result.output));
        // The step waits on its latch until cancelled: a tool that did not stop it would not
        // end at all, which only the limit of a hang tells.
        const int ms = result.output.section(QStringLiteral("MS="), 1).trimmed().toInt();
        QVERIFY2(ms < notHungMs, qPrintable(result.output));
        const QStringList blocked =
            result.output.split(QLatin1Char('\n')).filter(QStringLiteral("BLOCKED="));
        QVERIFY(!blocked.isEmpty());
        for (const QString& line : blocked) {
            // SIGHUP, SIGINT and SIGTERM: bits 0, 1 and 14.
            const qulonglong mask = line.section(QLatin1Char('='), 1).toULongLong(nullptr, 16);
            QVERIFY2((mask & 0x4003) == 0x4003, qPrintable(result.output));
        }
        QCOMPARE(namesOf(QStringLiteral("SELECT DEP_NOME FROM PDV_DEPENDENTE ORDER BY 1")),
                 dependants);
        const QStringList customers =
            namesOf(QStringLiteral("SELECT CLR_NOME FROM PDV_CLIENTERESUMIDO"));
        QCOMPARE(customers.value(0).startsWith(QStringLiteral("CLIENTE")), duringARun);
        QCOMPARE(namesOf(QStringLiteral("SELECT EMP_DESCRICAO FROM PDV_EMPRESA WHERE "
                                        "EMP_DESCRICAO STARTING WITH 'EMPRESA'")),
                 QStringList());
        const DatabaseHeader header = headerOf(serverPath(file));
        QVERIFY(header.forcedWrites);
        QCOMPARE(header.shutdownMode, ShutdownMode::Online);
        QCOMPARE(QDir(served.folder.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("COPIA-BD-PDV.FDB")});
#endif
    }

    // With a screen the last-resort box is shown before any window; answered, exit code 1.
    void applicationErrorBoxOnXvfb() {
#ifdef Q_OS_WIN
        QSKIP("under Wine, scripts/test-windows checks the box on a screen from outside");
#endif
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("Xvfb or xdotool is not installed");
        const XvfbResult result =
            underXvfb(findWindow + untilEnded +
                          QStringLiteral("\"$TOOL\" 2>/dev/null & pid=$!\n"
                                         "find 'Application Error' || { kill $pid; exit 9; }\n"
                                         "xdotool search --name 'Quintalvora' && echo WINDOW\n"
                                         "until_ended xdotool key --window $id Return\n"
                                         "wait $pid; echo EXIT=$?\n"),
                      {QStringLiteral("PREPARA_BD_COPIA_FBCLIENT=libnothere.so")});
        QVERIFY2(result.output.contains(QStringLiteral("ID=")), qPrintable(result.output));
        QVERIFY2(!result.output.contains(QStringLiteral("WINDOW")), qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("EXIT=1")), qPrintable(result.output));
    }
};

QTEST_GUILESS_MAIN(TestExecutable)
#include "test_executable.moc"
