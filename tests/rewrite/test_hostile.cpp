// The run in a folder others can write to, with files it did not make: links and journals
// named like its own, a pipe someone else holds, databases the rewrite can't make whole, a file
// left shut down by nobody's run, a file of another Firebird version. Nothing outside the
// database is touched, nothing untrusted is believed, and what can't be done is said.
#include "Database.h"
#include "DatabaseAdmin.h"
#include "DatabaseState.h"
#include "Error.h"
#include "FileBytes.h"
#include "FileRewrite.h"
#include "Leftovers.h"
#include "LocalFile.h"
#include "LogCompare.h"
#include "PdvScript.h"
#include "RecordingView.h"
#include "RunJournal.h"
#include "RunTexts.h"
#include "SampleData.h"
#include "ScriptCheck.h"
#include "StatementLatch.h"
#include "TestDatabase.h"
#include "TestRuns.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

RecordingView runAnsweredYes(const QString& path) {
    RecordingView view(path);
    view.answers = {true};
    const QString thrown =
        thrownBy(runThrough(view, pdvScript(QStringLiteral("123")), serverPassword()));
    if (!thrown.isEmpty())
        view.logLines.append(QStringLiteral("thrown: ") + thrown);
    return view;
}

QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
#ifdef Q_OS_WIN
    // Names are case-insensitive there, and the engine upper-cases the ones it expands (the
    // test's own database is made by it).
    for (QString& name : names) name = name.toLower();
#endif
    return names;
}

bool rewritten(const RecordingView& view) {
    return view.logLines.contains(RewriteTexts::title) &&
           !view.logLines.contains(RewriteTexts::failure);
}

QString joined(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

// The log from the rewrite's title on, or all of it: what a failed rewrite's message needs
// (QtTest cuts long messages short).
QString rewriteLog(const QStringList& lines) {
    const qsizetype title = lines.indexOf(RewriteTexts::title);
    return joined(lines.mid(title < 0 ? 0 : title));
}

#ifndef Q_OS_WIN
std::uint32_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs a shell command as the unprivileged user nobody; its exit code.
int asNobody(const QString& command) {
    return QProcess::execute(
        QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
         QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"), command});
}
#endif

}  // namespace

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { FileRewrite::setCopyLimitsForTests({}); }

    // Links named like what a dead run leaves: never followed, never removed, named; what
    // they point to stays as it was.
    void linksNamedLikeLeftovers() {
#ifdef Q_OS_WIN
        QSKIP("POSIX links");
#else
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        QDir(folder.path()).mkdir(QStringLiteral("alheia"));
        const QString victim = folder.filePath(QStringLiteral("alheia/dados.txt"));
        QFile out(victim);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("não é do processo");
        out.close();
        const QString dead = QString::number(deadProcessId());
        const QString prefix = folder.filePath(QStringLiteral(".pdv.fdb.prepara-") + dead);
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("alheia")),
                            prefix + QStringLiteral(".rewrite")));
        QVERIFY(QFile::link(victim, prefix + QStringLiteral(".journal")));

        const RecordingView view = runAnsweredYes(file);
        QVERIFY2(rewritten(view), qPrintable(rewriteLog(view.logLines)));
        QCOMPARE(fileBytes(victim), QByteArray("não é do processo"));
        QCOMPARE(QFileInfo(prefix + QStringLiteral(".rewrite")).symLinkTarget(),
                 folder.filePath(QStringLiteral("alheia")));
        for (const QString& name : {QStringLiteral(".rewrite"), QStringLiteral(".journal")})
            QVERIFY2(view.logLines.contains(leftAloneText(
                         {prefix + name, QStringLiteral("é um link, que o processo não segue "
                                                        "nem remove")})),
                     qPrintable(joined(view.logLines)));
#endif
    }

    // Whatever the original's mode, the stage's folder and pipe are the run's user's alone from
    // the moment they exist, nobody else can enter the folder, and the new file in it never
    // grants anyone else anything and is 0600 once the copy has written into it.
    void stageIsPrivate_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("0644") << 0644;
        QTest::newRow("0666") << 0666;
        QTest::newRow("0600") << 0600;
    }
    void stageIsPrivate() {
#ifdef Q_OS_WIN
        QSKIP("POSIX modes; on Windows the folder's access list is checked by the rewrite tests");
#else
        QFETCH(int, mode);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {2000, 3});
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
        RecordingView view(file);
        view.answers = {true};
        const QString stage = RunJournal(file).rewriteFolder();
        const QString newFile = stage + QStringLiteral("/pdv.fdb");
        std::uint32_t folderMode = 0, pipeMode = 0, newFileFirst = 0, newFileChecked = 0;
        int outsider = -1;
        // Looked at once the restore has made the new file (the backup may be some tables
        // ahead of it), and again while the new file is checked.
        view.onProgress = [&](const RunProgress& progress) {
            if (progress.text == RewriteTexts::verifying && !newFileChecked)
                newFileChecked = modeOf(newFile);
            if (folderMode || !modeOf(newFile))
                return;
            folderMode = modeOf(stage);
            pipeMode = modeOf(stage + QStringLiteral("/backup.pipe"));
            newFileFirst = modeOf(newFile);
            if (::geteuid() == 0)
                outsider = asNobody(QStringLiteral("ls '%1' || touch '%1/x'").arg(stage));
        };
        runThrough(view, pdvScript(QStringLiteral("123")));
        QVERIFY2(rewritten(view), qPrintable(rewriteLog(view.logLines)));
        QCOMPARE(folderMode, 0700u);
        QCOMPARE(pipeMode, 0600u);
        // The engine makes a new database file readable and writable by its group too; inside
        // the folder nobody else enters, and taken to 0600 as soon as the copy writes into it.
        QVERIFY2((newFileFirst & 0007) == 0, qPrintable(QString::number(newFileFirst, 8)));
        QCOMPARE(newFileChecked, 0600u);
        if (::geteuid() == 0)
            QVERIFY(outsider != 0);
        QCOMPARE(modeOf(file), std::uint32_t(mode));
#endif
    }

    // A database the rewrite would leave old data in: refused before anything changes.
    void refusedWhenNotOneFile_data() {
        QTest::addColumn<QString>("ddl");
        QTest::addColumn<QString>("says");
        QTest::newRow("secondary file")
            << QStringLiteral("ALTER DATABASE ADD FILE '%1' STARTING AT PAGE 100000;")
            << QStringLiteral("arquivos secundários");
        QTest::newRow("shadow") << QStringLiteral("CREATE SHADOW 1 '%1';")
                                << QStringLiteral("sombra (shadow)");
    }
    void refusedWhenNotOneFile() {
        QFETCH(QString, ddl);
        QFETCH(QString, says);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        const QString extra = folder.filePath(QStringLiteral("pdv.extra"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        runScriptOn(file, ddl.arg(extra));
        const QByteArray before = fileBytes(file);
        const RecordingView view = runAnsweredYes(file);
        QCOMPARE(view.logLines.value(0), RunTexts::refused);
        QVERIFY2(
            view.logLines.value(1).contains(says) && mentionsFile(view.logLines.value(1), extra),
            qPrintable(view.logLines.value(1)));
        QCOMPARE(view.logLines.value(2), RunTexts::nothingChanged);
        QVERIFY(!view.calls.contains(QStringLiteral("confirm(%1)").arg(RunTexts::secondQuestion)));
        requireSamePages(before, fileBytes(file));
    }

#ifndef Q_OS_WIN
    // A folder in which someone else may rename and replace what the run writes is refused
    // before anything changes. (A folder with the sticky bit, as every test folder here, is
    // not: others can't rename what is not theirs in it.)
    void refusedInAFolderOfOthers_data() {
        QTest::addColumn<bool>("ofAnother");
        QTest::newRow("writable by others") << false;
        QTest::newRow("another user's") << true;
    }
    void refusedInAFolderOfOthers() {
        QFETCH(bool, ofAnother);
        if (ofAnother && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        TestFolder base;
        const QString folder = base.filePath(QStringLiteral("copias"));
        QVERIFY(QDir().mkdir(folder));
        const QString file = QDir(folder).filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        if (ofAnother)
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), ofAnother ? 0755 : 0777), 0);
        const QByteArray before = fileBytes(file);

        const RecordingView view = runAnsweredYes(file);
        PREPARA_COMPARE_LOG(view.logLines,
                            (QStringList{RunTexts::refused,
                                         ofAnother ? RunTexts::folderOfAnother(folder)
                                                   : RunTexts::folderOpenToOthers(folder),
                                         RunTexts::nothingChanged}));
        QVERIFY(!view.calls.contains(QStringLiteral("confirm(%1)").arg(RunTexts::secondQuestion)));
        requireSamePages(before, fileBytes(file));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("pdv.fdb")});
    }
#endif

    // Someone holds the pipe open for writing: the copy notices that the backup's end never
    // arrives, gives up, and the original gets its mode back.
    void heldPipe() {
#ifdef Q_OS_WIN
        QSKIP("the Windows pipe takes no second writer: scripts/test-windows runs the copy");
#else
        FileRewrite::setCopyLimitsForTests({60000, 1000});
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {200, 3});
        RecordingView view(file);
        view.answers = {true};
        const QString pipe = RunJournal(file).rewriteFolder() + QStringLiteral("/backup.pipe");
        int holder = -1;
        view.onProgress = [&](const RunProgress& progress) {
            if (holder < 0 && progress.text.startsWith(QStringLiteral("Copiando a tabela")))
                holder = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        };
        runThrough(view, pdvScript(QStringLiteral("123")));
        QVERIFY(holder >= 0);
        ::close(holder);
        const qsizetype at = view.logLines.indexOf(RewriteTexts::failure);
        QVERIFY2(at > 0 && view.logLines.value(at + 1).contains(QStringLiteral("canal")),
                 qPrintable(joined(view.logLines)));
        QCOMPARE(headerOf(file).shutdownMode, ShutdownMode::Online);
        QVERIFY(headerOf(file).forcedWrites);
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("pdv.fdb")});
#endif
    }

    // The new file is taken for a second, as an engine that has not let go of it yet holds it,
    // at the first moment the restore's engine does not hold it (between the restore's
    // creating it and locking it, when the restore closes it and opens it again to put it
    // online at its end, or after the restore, when the checks open it): the restore fails and
    // the copy is made again from the backup, or the check waits, and the run ends as a clean
    // one does, every count and header check passed.
    void newFileTakenDuringTheRestore() {
#ifdef Q_OS_WIN
        QSKIP("the engine's file lock is a POSIX flock");
#else
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {200, 3});
        const QString newFile = RunJournal(file).rewriteFolder() + QStringLiteral("/pdv.fdb");
        std::atomic<bool> over{false}, taken{false};
        int held = -1;
        QElapsedTimer clock;
        clock.start();
        qint64 takenAt = -1, releasedAt = -1;
        std::thread taker([&] {
            while (!over && held < 0)
                held = ::open(QFile::encodeName(newFile).constData(), O_RDONLY | O_CLOEXEC);
            while (!over && !taken) taken = ::flock(held, LOCK_EX | LOCK_NB) == 0 && !over;
            // Held for a while, as an engine shutting a database down holds it, then let go:
            // whatever opens the file meanwhile (the restore, or the checks after it) meets it.
            if (taken) {
                takenAt = clock.elapsed();
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            if (held >= 0)
                ::close(held);
            releasedAt = clock.elapsed();
        });
        RecordingView view(file);
        view.answers = {true};
        runThrough(view, pdvScript(QStringLiteral("123")));
        const qint64 ranFor = clock.elapsed();
        over = true;
        taker.join();
        QVERIFY2(taken, "the new file was never free to take while the run went on");
        // What the run showed on its way, and when the file was held, for a failure to tell
        // which part met it.
        QStringList shown;
        for (const RunProgress& progress : view.progress)
            if (shown.isEmpty() || shown.last() != progress.text)
                shown.append(progress.text);
        // The times first: QtTest cuts a long message.
        QVERIFY2(rewritten(view),
                 qPrintable(QStringLiteral("the file held from %1 ms to %2 ms; the run ended at "
                                           "%3 ms; the copy started %4 time(s)\n")
                                .arg(takenAt)
                                .arg(releasedAt)
                                .arg(ranFor)
                                .arg(shown.count(RewriteTexts::copying)) +
                            rewriteLog(view.logLines) +
                            QStringLiteral("\n--- the progress shown: %1")
                                .arg(shown.join(QStringLiteral(" | ")))));
        PREPARA_COMPARE_LOG(view.logLines.mid(view.logLines.indexOf(RewriteTexts::title)),
                            (QStringList{RewriteTexts::title, readyLine()}));
        QCOMPARE(headerOf(file).shutdownMode, ShutdownMode::Online);
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("pdv.fdb")});
        PREPARA_VERIFY_VALID(file);
#endif
    }

    // Journals found beside the file: only the tool's own, of a run that is gone, written for
    // this file, and only for what the file's header shows the tool changed, are believed.
    void journalsFound_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fullShutdown");  // the file as the journal's run would leave it
        QTest::addColumn<QString>("line");       // what the log says first; empty: nothing
        QTest::newRow("a reused process id") << "alive" << true << RunTexts::settingsPutBack;
        QTest::newRow("crafted, the file online")
            << "crafted" << false << QStringLiteral("não mostra as mudanças");
        QTest::newRow("for another file")
            << "other file" << true << QStringLiteral("foi gravado para outro arquivo");
        // The operator copied the file again after a crash, and the copy took the freed inode
        // of the old one (ext4 hands it out again at once): same device and inode, another
        // birth.
        QTest::newRow("for a file gone, whose inode a fresh copy took")
            << "reborn" << true << QStringLiteral("foi gravado para outro arquivo");
        QTest::newRow("others may read it")
            << "readable" << true << QStringLiteral("só este usuário pode ler");
        QTest::newRow("not of this form")
            << "garbage" << true << QStringLiteral("não é um registro de execução");
        QTest::newRow("cut short by a crash") << "cut" << true << RunTexts::settingsPutBack;
        QTest::newRow("of another user")
            << "foreign" << true << QStringLiteral("não pertence a este usuário");
        // Anyone who may write the folder can put a named pipe there: opened to be read, it
        // would hold the run until someone wrote into it.
        QTest::newRow("a pipe of another user's")
            << "pipe" << false << QStringLiteral("não pertence a este usuário");
    }
    void journalsFound() {
        QFETCH(QString, kind);
        QFETCH(bool, fullShutdown);
        QFETCH(QString, line);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
#ifdef Q_OS_WIN
        if (kind == QLatin1String("readable") || kind == QLatin1String("foreign") ||
            kind == QLatin1String("pipe"))
            QSKIP("modes mean nothing on Windows, and a file of another user needs one");
#else
        if ((kind == QLatin1String("foreign") || kind == QLatin1String("pipe")) && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
#endif
        // A process id that is alive but holds no journal: this very process's.
        const std::int64_t pid = kind == QLatin1String("alive")
                                     ? std::int64_t(QCoreApplication::applicationPid())
                                     : deadProcessId();
        QString journal;
        if (kind == QLatin1String("crafted")) {
            journal = plantJournal(file, pid, "changes shutdown_mode=full");
        } else if (kind == QLatin1String("other file")) {
            journal = plantJournal(
                file, pid, QByteArray(),
                RunJournal::header(file, QStringLiteral("1:1")) + "changes shutdown_mode=online\n");
        } else if (kind == QLatin1String("reborn")) {
            const QString resolved = LocalFile::resolved(file);
            QString identity = LocalFile::identityOf(resolved);
            identity =
                identity.left(identity.lastIndexOf(QLatin1Char(':')) + 1) + QStringLiteral("b1.0");
            journal = plantJournal(
                file, pid, QByteArray(),
                RunJournal::header(resolved, identity) + "changes shutdown_mode=online\n");
        } else if (kind == QLatin1String("garbage")) {
            journal = plantJournal(file, pid, QByteArray(), "shutdown_mode=online\n");
        } else if (kind == QLatin1String("cut")) {
            const QString resolved = LocalFile::resolved(file);
            journal = plantJournal(file, pid, QByteArray(),
                                   RunJournal::header(resolved, LocalFile::identityOf(resolved)) +
                                       "changes shutdown_mode=online\nchanges forced_wr");
        } else if (kind == QLatin1String("pipe")) {
            journal = RunJournal::prefixOf(LocalFile::resolved(file)) + QString::number(pid) +
                      QStringLiteral(".journal");
#ifndef Q_OS_WIN
            QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0666), 0);
#endif
        } else {
            journal = plantJournal(file, pid, "changes shutdown_mode=online");
        }
        if (kind == QLatin1String("readable"))
            QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
#ifndef Q_OS_WIN
        // nobody's, as another user's run would have left it.
        if (kind == QLatin1String("foreign") || kind == QLatin1String("pipe"))
            QCOMPARE(::chown(QFile::encodeName(journal).constData(), 65534, 65534), 0);
#endif
        if (fullShutdown)
            setShutdownModeOf(file, ShutdownMode::Online, ShutdownMode::Full);

        const RecordingView view = runAnsweredYes(file);
        QVERIFY2(view.logLines.value(0).contains(line), qPrintable(joined(view.logLines)));
        const bool believed = line == RunTexts::settingsPutBack;
        if (believed || !fullShutdown) {
            // The file was put right (or never wrong): the run went on.
            QVERIFY2(rewritten(view), qPrintable(rewriteLog(view.logLines)));
            QCOMPARE(headerOf(file).shutdownMode, ShutdownMode::Online);
        } else {
            // Left as it was, and the connection's failure says what to do about it.
            QVERIFY2(joined(view.logLines).contains(QStringLiteral("gfix -online")),
                     qPrintable(joined(view.logLines)));
            QCOMPARE(headerOf(file).shutdownMode, ShutdownMode::Full);
            setShutdownModeOf(file, ShutdownMode::Full, ShutdownMode::Online);
        }
        QCOMPARE(QFileInfo::exists(journal), !believed);
    }

    // Where no check looks, a trigger keeps what the customers' step replaces: in a column of
    // the same table that no step sets, in a table of its own, or in a blob of its own (the
    // check after the script sees the statements' own counts, or names a table it does not
    // know). The search of the new file finds the names whatever the path, and the log says
    // where they came from; the file handed over holds them, as the log says.
    void originalsKeptWhereNoCheckLooks_data() {
        QTest::addColumn<QString>("keeper");
        QTest::newRow("a column of the same table") << QStringLiteral(
            "ALTER TABLE PDV_CLIENTERESUMIDO ADD CLR_HISTORICO VARCHAR(200)^"
            "CREATE TRIGGER GUARDA_HISTORICO FOR PDV_CLIENTERESUMIDO BEFORE UPDATE AS "
            "BEGIN NEW.CLR_HISTORICO = OLD.CLR_NOME || ' / ' || OLD.CLR_ENDERECO; END^");
        QTest::newRow("a table of its own") << QStringLiteral(
            "CREATE TABLE GUARDADOS (TEXTO VARCHAR(200))^"
            "CREATE TRIGGER GUARDA_NOMES FOR PDV_CLIENTERESUMIDO AFTER UPDATE AS BEGIN "
            "INSERT INTO GUARDADOS VALUES ('antes: ' || OLD.CLR_NOME); END^");
        QTest::newRow("a blob of its own") << QStringLiteral(
            "CREATE TABLE ANEXOS (CONTEUDO BLOB SUB_TYPE TEXT)^"
            "CREATE TRIGGER GUARDA_ANEXO FOR PDV_CLIENTERESUMIDO AFTER UPDATE AS BEGIN "
            "INSERT INTO ANEXOS VALUES (OLD.CLR_NOME || ' ' || OLD.CLR_ENDERECO); END^");
    }
    void originalsKeptWhereNoCheckLooks() {
        QFETCH(QString, keeper);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        QStringList names;
        for (const Row& row :
             rowsOf(file, QStringLiteral("SELECT CLR_NOME FROM PDV_CLIENTERESUMIDO")))
            names.append(row.at(0).toString());
        runScriptOn(file, QStringLiteral("SET TERM ^ ;") + keeper + QStringLiteral("SET TERM ; ^"));

        const RecordingView view = runAnsweredYes(file);
        const QStringList log = view.logLines;
        const qsizetype found = log.indexOf(RewriteTexts::originalsFound);
        QVERIFY2(found > log.indexOf(RewriteTexts::title), qPrintable(joined(log)));
        QVERIFY2(log.contains(RewriteTexts::originalsIn(QStringLiteral("PDV_CLIENTERESUMIDO"),
                                                        QStringLiteral("CLR_NOME"), 20, 20, false)),
                 qPrintable(joined(log)));
        QVERIFY2(log.last().contains(RunTexts::leftOriginals), qPrintable(log.last()));
        // What the log names is there, in the file handed over.
        QCOMPARE(valuesIn(fileBytes(file), names), names);
    }

    // Database triggers of the run's own connection: ON CONNECT copies the customers into a
    // table of its own as the run connects; an UPDATE trigger keeps the replaced names in the
    // connection's context and ON DISCONNECT writes them into the emptied log as the rewrite
    // closes the connection. The run connects without the database's triggers (SYSDBA may),
    // so neither fires for it: the file handed over holds no name, and the log is a clean run's.
    void databaseTriggersOfTheRunsConnection() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        QStringList names;
        for (const Row& row :
             rowsOf(file, QStringLiteral("SELECT CLR_NOME FROM PDV_CLIENTERESUMIDO")))
            names.append(row.at(0).toString());
        runScriptOn(
            file,
            QStringLiteral(
                "CREATE TABLE COPIA_CLIENTES (NOME VARCHAR(60));"
                "SET TERM ^ ;"
                "CREATE TRIGGER GUARDA_NA_SESSAO FOR PDV_CLIENTERESUMIDO AFTER UPDATE AS "
                "DECLARE X INTEGER; BEGIN X = RDB$SET_CONTEXT('USER_SESSION', 'GUARDADOS', "
                "OLD.CLR_NOME); END^"
                "CREATE TRIGGER AO_SAIR ON DISCONNECT AS BEGIN "
                "IF (RDB$GET_CONTEXT('USER_SESSION', 'GUARDADOS') IS NOT NULL) THEN "
                "INSERT INTO PDV_LOG VALUES (-1, LEFT(RDB$GET_CONTEXT('USER_SESSION', "
                "'GUARDADOS'), 255), CURRENT_TIMESTAMP); END^"
                "CREATE TRIGGER AO_ENTRAR ON CONNECT AS BEGIN "
                "IF (CURRENT_USER = 'SYSDBA') THEN INSERT INTO COPIA_CLIENTES SELECT CLR_NOME "
                "FROM PDV_CLIENTERESUMIDO; END^"
                "SET TERM ; ^"));
        // The setting-up connection fired the ON CONNECT trigger once already.
        runScriptOn(file, QStringLiteral("DELETE FROM COPIA_CLIENTES;"));

        const RecordingView view = runAnsweredYes(file);
        QVERIFY2(!view.logLines.contains(RunTexts::statementFailure),
                 qPrintable(joined(view.logLines)));
        PREPARA_COMPARE_LOG(view.logLines.mid(view.logLines.indexOf(RewriteTexts::title) - 1),
                            (QStringList{RunTexts::separator, RewriteTexts::title, readyLine()}));
        QCOMPARE(valuesIn(fileBytes(file), names), QStringList());
    }

    // While the statements run, the file is renamed and a fresh copy of it put at its name, or
    // removed. The run notices before the rewrite (the name names another file, or none), leaves
    // what is at the name as it is, and puts the settings it changed back on the file it worked
    // on, at its new name (a removed file has none to put back on, and no journal is left).
    void fileSwappedDuringTheStatements_data() {
        QTest::addColumn<bool>("removed");
        QTest::newRow("renamed, a fresh copy at its name") << false;
        QTest::newRow("removed") << true;
    }
    void fileSwappedDuringTheStatements() {
#ifdef Q_OS_WIN
        QSKIP("Windows does not rename or remove a database file its engine holds open");
#endif
        QFETCH(bool, removed);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        const QString moved = folder.filePath(QStringLiteral("pdv-renomeado.fdb"));
        const QString fresh = folder.filePath(QStringLiteral("copia-nova.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        setForcedWritesOf(file, true);
        QVERIFY(QFile::copy(file, fresh));
        const QByteArray freshBytes = fileBytes(fresh);

        RecordingView view(file);
        view.answers = {true};
        bool swapped = false;
        view.onAtualizaTela = [&] {
            // At the third step: the statements have begun on the file, with forced writes off.
            if (!swapped && view.statusLine.contains(QStringLiteral("dependentes"))) {
                swapped = removed ? QFile::remove(file)
                                  : QFile::rename(file, moved) && QFile::rename(fresh, file);
            }
        };
        runThrough(view, pdvScript(QStringLiteral("123")));
        QVERIFY(swapped);
        const QStringList entry = failureEntryOf(view.logLines);
        PREPARA_COMPARE_LOG(
            entry, (QStringList{RewriteTexts::failure,
                                RewriteTexts::fileSwapped(file, removed ? QString() : moved),
                                RewriteTexts::keptAsIs}));
        QVERIFY2(!view.logLines.contains(QRegularExpression(QStringLiteral("^Não foi possível"))),
                 qPrintable(joined(view.logLines)));
        if (removed) {
            QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("copia-nova.fdb")});
            return;
        }
        QCOMPARE(fileBytes(file), freshBytes);
        // The file the statements changed has its own settings again, and its data changed.
        QCOMPARE(headerOf(moved).forcedWrites, true);
        QCOMPARE(headerOf(moved).shutdownMode, ShutdownMode::Online);
        QCOMPARE(rowsOf(moved, QStringLiteral("SELECT COUNT(*) FROM PDV_LOG")).front().front(),
                 QVariant(qint64(0)));
    }

    // Two runs on one file at once (two windows, processes or machines through the same folder):
    // the second sees the first's journal held and stops before it changes anything; the first
    // goes on undisturbed, and the file ends with its own settings.
    void oneRunPerFile() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        runScriptOn(file, StatementLatch::schema(QStringLiteral("PDV_EMPRESA")));
        setForcedWritesOf(file, true);

        RecordingView first(file);
        first.answers = {true};
        BackgroundRun running(first, pdvScript(QStringLiteral("123")));
        bool held = false;
        try {
            held =
                StatementLatch::waitUntilRunning(file, QStringLiteral("UPDATE PDV_EMPRESA"),
                                                 [&first] { return first.snapshot().runReturned; });
        } catch (const Error& error) {
            StatementLatch::release(file);
            QFAIL(qPrintable(QStringLiteral("looking for the statement: ") + error.message()));
        }
        if (!held)
            StatementLatch::release(file);
        QVERIFY2(held, qPrintable(first.snapshot().logLines.join(QLatin1Char('\n'))));

        RecordingView second(file);
        second.answers = {true};
        runThrough(second, pdvScript(QStringLiteral("123")));
        StatementLatch::release(file);
        QCOMPARE(running.join(), QString());

        PREPARA_COMPARE_LOG(second.logLines,
                            (QStringList{RunTexts::refused, RunTexts::anotherRunPreparing,
                                         RunTexts::nothingChanged}));
        QVERIFY(!second.calls.contains(QStringLiteral("confirm(") + RunTexts::secondQuestion +
                                       QLatin1Char(')')));
        // The first run's file is rewritten: a failure says why in the log, printed whole.
        QVERIFY2(failureEntryOf(first.logLines).isEmpty(), qPrintable(joined(first.logLines)));
        // The latch's own row is the one write of another connection the first run names.
        const qsizetype title = first.logLines.indexOf(RewriteTexts::title);
        PREPARA_COMPARE_LOG(
            first.logLines.mid(title - 3, 5),
            (QStringList{CheckTexts::notAnonymised,
                         CheckTexts::written(QStringLiteral("PREPARA_LATCH"), 1, 0),
                         RunTexts::separator, RewriteTexts::title, readyLine(false)}));
        QCOMPARE(headerOf(file).forcedWrites, true);
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("pdv.fdb")});
    }

    // A login that is neither the owner nor SYSDBA may not change the file's settings: the log
    // says forced writes could not be turned off, and no journal is left behind, since nothing
    // was changed.
    void anotherLoginLeavesNoJournal() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {5, 3});
        setForcedWritesOf(file, true);
        RecordingView view(file);
        view.answers = {true};
        runThrough(view, pdvScript(QStringLiteral("123")), QString(), QStringLiteral("CAIXA"));
        const QString notTurnedOff =
            RunTexts::forcedWritesNotTurnedOff(QString()).section(QStringLiteral("\r\n"), 0, 0);
        QVERIFY2(view.logLines.contains(notTurnedOff), qPrintable(joined(view.logLines)));
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("pdv.fdb")});
        QCOMPARE(headerOf(file).forcedWrites, true);
    }

    // A file of another Firebird version: the connection failure's entry as always, and a line
    // that names both versions, says which Firebird opens the copy and that nothing changed.
    void fileOfAnotherVersion_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("fileFirebird");
        QTest::addColumn<QString>("openWith");
        QTest::newRow("1.5") << 10 << 1 << "do Firebird 1.5"
                             << "o Firebird 1.5";
        QTest::newRow("2.0") << 11 << 0 << "do Firebird 2.0"
                             << "o Firebird 2.0";
        QTest::newRow("2.1") << 11 << 1 << "do Firebird 2.1"
                             << "o Firebird 2.1";
        QTest::newRow("2.5") << 11 << 2 << "do Firebird 2.5"
                             << "o Firebird 2.5";
        QTest::newRow("4.0") << 13 << 0 << "do Firebird 4.0"
                             << "o Firebird 4.0";
        QTest::newRow("5.0") << 13 << 1 << "do Firebird 5.0"
                             << "o Firebird 5.0";
        QTest::newRow("a later minor of 13") << 13 << 2 << "do Firebird 5.0"
                                             << "o Firebird 5.0";
        QTest::newRow("newer than any known") << 14 << 0 << "de um Firebird mais novo que o 5.0"
                                              << "o Firebird que o gravou";
    }
    void fileOfAnotherVersion() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, fileFirebird);
        QFETCH(QString, openWith);
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {5, 3});
        // The header page's on-disk structure version (with its Firebird flag) and its minor.
        QFile header(file);
        QVERIFY(header.open(QIODevice::ReadWrite));
        header.seek(18);
        const quint16 version = quint16(0x8000 | major);
        header.write(reinterpret_cast<const char*>(&version), 2);
        header.seek(64);
        const quint16 ods = quint16(minor);
        header.write(reinterpret_cast<const char*>(&ods), 2);
        header.close();
        const QByteArray before = fileBytes(file);
        const RecordingView view = runAnsweredYes(file);
        const QString log = joined(view.logLines);
        PREPARA_COMPARE_LOG(view.logLines.mid(0, 2),
                            RunTexts::connectionFailure.split(QStringLiteral("\r\n")));
        QVERIFY2(log.contains(QStringLiteral("unsupported on-disk structure")), qPrintable(log));
        // The engine says which structure it opens itself (Firebird 3.0: 12.x).
        const QRegularExpression supported(
            QStringLiteral("(\\d+)\\.(\\d+) is supported|support (\\d+)\\.(\\d+)"));
        const QRegularExpressionMatch own = supported.match(log);
        QVERIFY2(own.hasMatch(), qPrintable(log));
        const QString ownOds = own.captured(1).isEmpty()
                                   ? own.captured(3) + QLatin1Char('.') + own.captured(4)
                                   : own.captured(1) + QLatin1Char('.') + own.captured(2);
        QCOMPARE(
            view.logLines.last(),
            RunTexts::otherStructure(QStringLiteral("%1.%2").arg(major).arg(minor), fileFirebird,
                                     ownOds, QStringLiteral("do Firebird 3.0"), openWith));
        QCOMPARE(fileBytes(file), before);
    }
};

QTEST_GUILESS_MAIN(TestHostile)
#include "test_hostile.moc"
