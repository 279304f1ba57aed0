/*
 * Measures how long a database preparation takes by three routes: this program's own run, a plain
 * isql-fb and gbak route, and a faster route by hand. runBench() picks the modes, checks the disk
 * room and builds one SizeBench per row count. prepare() generates a master file and writes the
 * SQL input, and it has to succeed before measure(), where the runs start from fresh copies of
 * that master. The runs are child processes whose wall times become per-pair ratios, kept in a
 * Series per mode and view. summarise() prints medians from those, and runBench() ends with a
 * growth table and a few fixed closing lines. Work files have fixed names in one folder, so runs
 * must follow one another and never overlap.
 */
#include "Bench.h"

#include "BenchScript.h"
#include "ChildProcess.h"
#include "FileRewrite.h"
#include "Platform.h"
#include "SampleData.h"
#include "Stats.h"
#include "TestDatabase.h"
#include "TimingView.h"
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

// One buffered stream shared by the whole benchmark. Output shows up only after a flush, which is
// why the longer stages flush before they start or once they end.
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// Uses plain decimal notation without an exponent, so columns stay comparable: 0.6666 becomes
// "0.67" with the default two decimals.
QString fixed(double value, int decimals = 2) {
    return QString::number(value, 'f', decimals);
}

// Takes milliseconds, the unit of the stored measurements: 1500 becomes "1.500 s".
QString seconds(double ms) {
    return fixed(ms / 1000, 3) + QStringLiteral(" s");
}

// Each hex digit is read (4) plus write (2), for owner, user, group and others in turn; nothing
// gets the execute bit.
const QFile::Permissions everyone(0x6666);  // the server's own user reads and writes too

// Past this size a warm-up run costs minutes and caches nothing a measured run would miss:
// the fresh copy before every run reads the whole master file anyway.
constexpr qint64 warmUpLimit = qint64(1) << 30;

// The rewrite's part that searches the new file for the original values, as phasesOf names it.
const QString searchPhase = RewriteTexts::searching.section(QLatin1Char(' '), 0, 0);

// Where one mode opens its files: the embedded engine or the local server, and how a user
// hands them to Firebird's own tools there.
struct Mode {
    QString name;
    bool server;
    // Embedded, the environment under which every side asks the embedded engine only.
    QStringList embeddedEnvironment;
    // For programs that connect to a database themselves. The gbak service calls take the plain
    // path instead, because there the server opens the files on its own side.
    QString open(const QString& path) const { return server ? serverPath(path) : path; }
    // gbak with a backup file: through the server's service manager, which reads and writes
    // the files on the server's side; embedded, gbak's own engine opens them.
    QStringList gbakService() const {
        return server ? QStringList{QStringLiteral("-se"), QStringLiteral("127.0.0.1:service_mgr")}
                      : QStringList{};
    }
    // The Firebird tools get this environment. The tool's own runs don't: they get
    // embeddedEnvironment, which is empty in server mode, and the --server argument.
    QStringList environment() const {
        // The password travels in the environment, never on a command line others can read.
        return server ? QStringList{QStringLiteral("ISC_USER=SYSDBA"),
                                    QStringLiteral("ISC_PASSWORD=") + serverPassword()}
                      : embeddedEnvironment;
    }
};

// A default-made value has exit code -1 and zero times, which is what runTool() returns when no
// fresh copy could be made.
struct ToolMeasure {
    ChildResult process;
    ToolRunReport report;
    double jobMs() const { return process.wallMs; }
    // Takes the rewrite stage out of the process's wall time, so what remains compares with
    // isql-fb, which has no such stage. Process start-up stays in on both sides. A 5000 ms run
    // with 2000 ms of rewrite counts as 3000 ms.
    double statementsMs() const { return process.wallMs - report.extraMs(); }
};

// The route a user takes: isql-fb over the statements with a COMMIT after each, on the file as
// it is (forced writes on); then gbak -b -g to a backup file and gbak -c from it, one after the
// other; then the new file takes the old one's name.
struct UserMeasure {
    ChildResult isql;
    int failures = 0;
    double backupMs = 0, restoreMs = 0, replaceMs = 0;
    bool ok = true;
    double gbakMs() const { return backupMs + restoreMs; }
    // The removal of the backup file is in none of these parts, so it doesn't weigh on the user's
    // time.
    double jobMs() const { return isql.wallMs + gbakMs() + replaceMs; }
};

// The best a Firebird expert does by hand: gfix -write async, isql-fb, gbak -b -g piped into
// gbak -c (no backup file; through a server, a backup file the server writes), gfix -write
// sync on the new file, and the rename.
struct ExpertMeasure {
    double asyncMs = 0, isqlMs = 0, pipeMs = 0, syncMs = 0, replaceMs = 0;
    bool ok = true;
    double jobMs() const { return asyncMs + isqlMs + pipeMs + syncMs + replaceMs; }
};

// tool, user and expert grow by one entry per pair. asyncRatios and rewriteRatios can stay
// shorter, because a pair without a usable time adds nothing to them, so their indexes must not be
// matched with the other lists.
struct Series {
    QList<ToolMeasure> tool;
    QList<UserMeasure> user;
    QList<ExpertMeasure> expert;
    // ratios: the tool's statements against isql-fb on the file as it is (forced writes on);
    // asyncRatios: against the expert's isql-fb after gfix -write async, the engine's own speed
    // whatever the disk's flush costs.
    QList<double> ratios, asyncRatios, rewriteRatios, jobRatios, bestRatios;
};

// Holds one database size: its folder, its script and its results. The results live in memory, so
// window() and longestUnansweredMs() still answer after the folder has been deleted, but measure()
// can't run any more then.
class SizeBench {
public:
    SizeBench(const BenchOptions& options, int rows, const QString& folder)
        : options_(options), rows_(rows), folder_(folder), script_(benchScript()) {}

    bool prepare();
    void measure(const Mode& mode);

    // An unknown mode gives a reference to one shared empty Series, so callers can loop over the
    // result without a check.
    const Series& window(const QString& mode) const {
        static const Series none;
        const auto it = series_.constFind(mode + QStringLiteral("/window"));
        return it == series_.cend() ? none : *it;
    }
    double longestUnansweredMs(const QString& mode) const;
    int rows() const { return rows_; }
    // Right only after prepare() has set tables_; before that it is 0, and the per-row figures
    // divide by it.
    int totalRows() const { return rows_ * tables_; }

private:
    // Native separators, because these paths also go on the command lines of other programs.
    QString path(const QString& name) const {
        return QDir::toNativeSeparators(QDir(folder_).filePath(name));
    }
    // A fresh copy of the master under `name` (the peers' copy.fdb by default).
    bool freshCopy(const QString& name = QStringLiteral("copy.fdb"));
    ToolMeasure runTool(ToolView view, const Mode& mode);
    UserMeasure runUser(const Mode& mode);
    ExpertMeasure runExpert(const Mode& mode);
    ChildResult runIsql(const Mode& mode, int* failures);
    ChildResult runStep(const QString& program, const QStringList& arguments, const Mode& mode,
                        bool* ok);
    double replace();
    void summarise(const Mode& mode, const Series& series, bool window);

    // Held by reference, so the caller's options must outlive this object; in runBench() they do.
    const BenchOptions& options_;
    int rows_;
    int tables_ = 0;
    // Set by prepare() and compared with warmUpLimit in measure() to decide on a warm-up.
    qint64 masterBytes_ = 0;
    QString folder_;
    Script script_;
    const FirebirdPrograms programs_ = firebirdPrograms();
    // Keyed by mode name plus "/window" or "/headless". measure() fills it and window() builds the
    // same key, so the two spellings have to change together.
    QMap<QString, Series> series_;
};

// Generation runs in a child process of this same program, so its memory and open database are
// gone before anything is measured. A false return means there is no usable master or no SQL
// input, and the caller stops the benchmark.
bool SizeBench::prepare() {
    tables_ = int(sampleTableNames(SampleKind::Zolmar).size());
    const QString master = path(QStringLiteral("master.fdb"));
    out() << "== ZOLMAR sample, " << rows_ << " rows in each of " << tables_ << " tables\n";
    // Flushed now because generating a large sample can take a while with nothing else printed.
    out().flush();
    const qint64 start = wallNs();
    const ChildResult generated =
        runChild(options_.self,
                 {QStringLiteral("--generate"), QString::number(rows_),
                  QStringLiteral("--database"), master},
                 path(QStringLiteral("generate.out")), path(QStringLiteral("generate.err")));
    if (generated.exitCode != 0) {
        out() << "generating the sample failed: "
              << firstLines(path(QStringLiteral("generate.err"))) << '\n';
        return false;
    }
    masterBytes_ = QFile(master).size();
    out() << "generated in " << seconds((wallNs() - start) / 1e6) << ", "
          << fixed(masterBytes_ / 1048576.0, 1) << " MiB, "
          << firstLines(path(QStringLiteral("generate.out")), 1) << '\n';
    // Written once per size and read by every isql-fb run, the user's and the expert's alike, so
    // both execute the same text from script_.
    QFile input(path(QStringLiteral("statements.sql")));
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        input.write(isqlInput(script_)) < 0)
        return false;
    // Closing writes out what is still buffered; isql-fb opens the file by name later and must
    // find it complete.
    input.close();
    QFile::setPermissions(input.fileName(), everyone);
    return true;
}

// The tool's copy has the name the window opens in its folder.
const QString toolCopy = QStringLiteral("COPIA-BD-ZOLMAR.FDB");

// Gives the next run an untouched database. It first clears what the previous run left, whichever
// route that was, so a run may leave its files lying there.
bool SizeBench::freshCopy(const QString& name) {
    const QString copy = path(name);
    // One copy at a time: at the largest sizes each is gigabytes.
    QFile::remove(path(QStringLiteral("copy.fdb")));
    QFile::remove(path(toolCopy));
    QFile::remove(path(QStringLiteral("copy.fbk")));
    QFile::remove(path(QStringLiteral("restored.fdb")));
    // QFile::copy() refuses to overwrite an existing file, so the removals above are needed for
    // the copy to succeed, not only to save space.
    if (!QFile::copy(path(QStringLiteral("master.fdb")), copy))
        return false;
    return QFile::setPermissions(copy, everyone);
}

// Starts this program again with --tool and reads the figures it leaves in a report file. The wall
// and CPU time come from outside, through runChild(), as they do for isql-fb; only the inner
// breakdown comes from the report.
ToolMeasure SizeBench::runTool(ToolView view, const Mode& mode) {
    ToolMeasure measure;
    if (!freshCopy(toolCopy))
        return measure;
    const QString report = path(QStringLiteral("report.txt"));
    // The name is the same for every run. Without this removal a run that died early could be read
    // with the figures of the run before it.
    QFile::remove(report);
    QStringList arguments{
        QStringLiteral("--tool"),
        view == ToolView::Window ? QStringLiteral("window") : QStringLiteral("headless"),
        QStringLiteral("--database"),
        mode.open(path(toolCopy)),
        QStringLiteral("--report"),
        report};
    if (mode.server)
        arguments << QStringLiteral("--server");
    // The offscreen platform lets the window run without a display. The embedded environment is
    // added in both modes but is empty for the server.
    measure.process = runChild(
        options_.self, arguments, path(QStringLiteral("tool.out")),
        path(QStringLiteral("tool.err")),
        QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen")} + mode.embeddedEnvironment);
    measure.report = ToolRunReport::load(report);
    // A zero exit code alone isn't enough: a report without a positive run time counts as a failed
    // run too. The failure is printed and the measure still returned, so the benchmark carries on.
    if (measure.process.exitCode != 0 || measure.report.runMs <= 0)
        out() << "  the tool's run failed (exit " << measure.process.exitCode
              << "): " << firstLines(path(QStringLiteral("tool.err"))) << '\n';
    else if (!measure.report.failures.isEmpty())
        out() << "  the tool's run logged a failure: " << measure.report.failures.first() << '\n';
    return measure;
}

// Shared by the user's and the expert's routes; both work on copy.fdb, so freshCopy() has to come
// first. What differs between them is the write mode the file already has when this is called.
ChildResult SizeBench::runIsql(const Mode& mode, int* failures) {
    const QString err = path(QStringLiteral("isql.err"));
    const ChildResult isql = runChild(
        programs_.isql,
        {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("WIN1252"),
         QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-i"),
         path(QStringLiteral("statements.sql")), mode.open(path(QStringLiteral("copy.fdb")))},
        path(QStringLiteral("isql.out")), err, mode.environment());
    QFile errors(err);
    // Failed statements are counted from the error text, not from the exit code. If the error file
    // can't be opened, the caller's count stays as it was, so it should start at 0.
    if (errors.open(QIODevice::ReadOnly | QIODevice::Text))
        *failures = int(errors.readAll().count("Statement failed"));
    // Only -1, meaning not started or killed by a signal, is reported here; other exit codes pass
    // without a message.
    if (isql.exitCode < 0)
        out() << "  " << programs_.isql << " did not run\n";
    return isql;
}

// One of Firebird's tools, as SYSDBA; a failure is said with the first lines it wrote.
ChildResult SizeBench::runStep(const QString& program, const QStringList& arguments,
                               const Mode& mode, bool* ok) {
    const QString err = path(QStringLiteral("step.err"));
    // The embedded environment needn't name a user, so SYSDBA is put in front. In server mode the
    // same entry comes a second time with the same value.
    const ChildResult result =
        runChild(program, arguments, path(QStringLiteral("step.out")), err,
                 QStringList{QStringLiteral("ISC_USER=SYSDBA")} + mode.environment());
    if (result.exitCode != 0) {
        // Names only the first argument, such as -b, -c or -write, which is enough to tell the
        // steps apart.
        out() << "  " << program << ' ' << arguments.value(0) << " failed: " << firstLines(err)
              << '\n';
        *ok = false;
    }
    return result;
}

// The new file takes the old one's name, as `mv` does it.
double SizeBench::replace() {
    const qint64 start = wallNs();
    if (!replaceFile(path(QStringLiteral("restored.fdb")), path(QStringLiteral("copy.fdb"))))
        out() << "  the restored file could not take the copy's name\n";
    return (wallNs() - start) / 1e6;
}

// The steps depend on each other through files: isql-fb changes copy.fdb, the backup reads it into
// copy.fbk, the restore builds restored.fdb from that, and replace() moves the result over the
// copy.
UserMeasure SizeBench::runUser(const Mode& mode) {
    UserMeasure measure;
    if (!freshCopy())
        return measure;
    measure.isql = runIsql(mode, &measure.failures);
    const QString copy = path(QStringLiteral("copy.fdb")),
                  backup = path(QStringLiteral("copy.fbk")),
                  restored = path(QStringLiteral("restored.fdb"));
    measure.backupMs = runStep(programs_.gbak,
                               QStringList{QStringLiteral("-b"), QStringLiteral("-g")} +
                                   mode.gbakService() + QStringList{copy, backup},
                               mode, &measure.ok)
                           .wallMs;
    measure.restoreMs = runStep(programs_.gbak,
                                QStringList{QStringLiteral("-c")} + mode.gbakService() +
                                    QStringList{backup, restored},
                                mode, &measure.ok)
                            .wallMs;
    // Done between the timed steps, so deleting a file of possibly gigabytes is charged to nobody.
    QFile::remove(backup);
    measure.replaceMs = replace();
    return measure;
}

ExpertMeasure SizeBench::runExpert(const Mode& mode) {
    ExpertMeasure measure;
    if (!freshCopy())
        return measure;
    const QString copy = mode.open(path(QStringLiteral("copy.fdb"))),
                  restored = mode.open(path(QStringLiteral("restored.fdb")));
    // Returns the step's wall time and clears measure.ok on failure, so the two gfix calls read
    // like the other timed steps.
    const auto gfixWrite = [&](const QString& setting, const QString& file) {
        return runStep(programs_.gfix, {QStringLiteral("-write"), setting, file}, mode, &measure.ok)
            .wallMs;
    };
    // Has to come before isql-fb, since the gain is that the statements then run without forced
    // writes.
    measure.asyncMs = gfixWrite(QStringLiteral("async"), copy);
    // Only there because runIsql() wants a place for the count; the expert's failures aren't kept,
    // while the user's are.
    int failures = 0;
    measure.isqlMs = runIsql(mode, &failures).wallMs;
    if (mode.server) {
        // Through the server, the pipe is the slow way: gbak's service mode hands the restore
        // its standard input in small pieces (51 s against 12 s for 415 MiB here), so the
        // expert lets the server write a backup file and read it back.
        const QString backup = path(QStringLiteral("copy.fbk"));
        // Backup and restore are added into one figure so that pipeMs means the same work in both
        // modes. The plain paths are used here, not the opened ones, since the service manager
        // reads and writes the files.
        measure.pipeMs =
            runStep(programs_.gbak,
                    QStringList{QStringLiteral("-b"), QStringLiteral("-g")} + mode.gbakService() +
                        QStringList{path(QStringLiteral("copy.fdb")), backup},
                    mode, &measure.ok)
                .wallMs +
            runStep(programs_.gbak,
                    QStringList{QStringLiteral("-c")} + mode.gbakService() +
                        QStringList{backup, path(QStringLiteral("restored.fdb"))},
                    mode, &measure.ok)
                .wallMs;
        QFile::remove(backup);
    } else {
        // Both gbak processes run at the same time and no backup file touches the disk. The result
        // carries the first non-zero exit code, so a failure of either end is caught by the one
        // check below.
        const ChildResult pipe =
            runPipe({programs_.gbak,
                     {QStringLiteral("-b"), QStringLiteral("-g"), copy, QStringLiteral("stdout")}},
                    {programs_.gbak, {QStringLiteral("-c"), QStringLiteral("stdin"), restored}},
                    path(QStringLiteral("pipe.out")), path(QStringLiteral("pipe.err")),
                    QStringList{QStringLiteral("ISC_USER=SYSDBA")} + mode.environment());
        if (pipe.exitCode != 0) {
            out() << "  gbak -b | gbak -c failed: " << firstLines(path(QStringLiteral("pipe.err")))
                  << '\n';
            measure.ok = false;
        }
        measure.pipeMs = pipe.wallMs;
    }
    // Must run before replace(), because it addresses the new file as restored.fdb, a name that is
    // gone after the rename.
    measure.syncMs = gfixWrite(QStringLiteral("sync"), restored);
    measure.replaceMs = replace();
    return measure;
}

// Runs the optional warm-up, then the measured pairs, then prints both summaries. The warm-up's
// results are printed but never recorded, so they don't enter any median.
void SizeBench::measure(const Mode& mode) {
    out() << "-- " << mode.name << " (" << rows_ << " rows per table)\n";
    if (masterBytes_ <= warmUpLimit) {
        // The page cache holds the programs, libraries and the master file after it.
        const ToolMeasure w = runTool(ToolView::Window, mode);
        const UserMeasure u = runUser(mode);
        const ExpertMeasure e = runExpert(mode);
        out() << "warm-up: window " << seconds(w.jobMs()) << ", isql-fb + gbak "
              << seconds(u.jobMs()) << ", best by hand " << seconds(e.jobMs()) << '\n';
    } else {
        out() << "no warm-up: the file is larger than " << warmUpLimit / 1048576 << " MiB\n";
    }
    out().flush();

    // Both references stay valid while the loop fills them: QMap keeps its entries in place when
    // another key is inserted.
    Series& window = series_[mode.name + QStringLiteral("/window")];
    Series& headless = series_[mode.name + QStringLiteral("/headless")];
    for (int pair = 1; pair <= options_.pairs; ++pair) {
        // Tool and peers alternate: the window's run, the user's route, the headless run, the
        // expert's route.
        const ToolMeasure w = runTool(ToolView::Window, mode);
        const UserMeasure u = runUser(mode);
        const ToolMeasure h = runTool(ToolView::Headless, mode);
        const ExpertMeasure e = runExpert(mode);
        // Called twice per pair with the same u and e, so the window run and the headless run are
        // judged against the same peer runs, taken within the same pair. With 4.5 s for the tool's
        // statements and 5 s for isql-fb, ratios gets 0.9; below 1 means the tool was faster.
        const auto record = [&](Series& series, const ToolMeasure& tool) {
            series.tool.append(tool);
            series.user.append(u);
            series.expert.append(e);
            series.ratios.append(tool.statementsMs() / u.isql.wallMs);
            // Left out when the expert's isql-fb has no time, which would make the ratio a
            // division by zero.
            if (e.isqlMs > 0)
                series.asyncRatios.append(tool.statementsMs() / e.isqlMs);
            series.jobRatios.append(tool.jobMs() / u.jobMs());
            series.bestRatios.append(tool.jobMs() / e.jobMs());
            // Needs a rewrite on the tool's side and a gbak time on the user's. A tool run without
            // a rewrite stage leaves the list empty, which runBench() checks before it prints that
            // ratio.
            if (tool.report.extraMs() > 0 && u.gbakMs() > 0)
                series.rewriteRatios.append(tool.report.extraMs() / u.gbakMs());
        };
        record(window, w);
        record(headless, h);
        out() << "pair " << pair << ": job: window " << seconds(w.jobMs()) << ", headless "
              << seconds(h.jobMs()) << ", isql-fb + gbak " << seconds(u.jobMs())
              << ", best by hand " << seconds(e.jobMs()) << "; window/isql+gbak "
              << fixed(window.jobRatios.last(), 3) << ", window/best "
              << fixed(window.bestRatios.last(), 3) << "; statements: window "
              << seconds(w.statementsMs()) << " / isql-fb " << seconds(u.isql.wallMs) << " = "
              << fixed(window.ratios.last(), 3) << ", / isql-fb async " << seconds(e.isqlMs)
              << " = " << fixed(window.asyncRatios.value(window.asyncRatios.size() - 1), 3)
              << "; rewrite " << seconds(w.report.extraMs()) << " / gbak " << seconds(u.gbakMs())
              << "; longest unanswered " << fixed(w.report.longestUnansweredMs, 1) << " ms ("
              << w.report.unansweredDuring << ")\n";
        out().flush();
    }
    summarise(mode, window, true);
    summarise(mode, headless, false);
}

// Gathers each figure over all pairs into its own list and prints the medians, so one disturbed
// run moves the result little. Peak memory and failed statements are the exception: there the
// worst run counts.
void SizeBench::summarise(const Mode& mode, const Series& series, bool window) {
    const QString label =
        mode.name + (window ? QStringLiteral(", window") : QStringLiteral(", headless"));
    QList<double> toolMs, jobMs, runMs, isqlMs, ownWall, ownCpu, threadCpu, processCpu, isqlCpu,
        startUp, rewriteMs, backupMs, restoreMs, userMs, asyncMs, expertIsqlMs, pipeMs, syncMs,
        expertMs, beforeMs, afterMs, unanswered, checkMs, checkShares, confirmedMs, proofMs,
        proofShares;
    long rss = 0, isqlRss = 0;
    int toolFailures = 0, isqlFailures = 0;
    QMap<int, QList<double>> stepMs;
    QList<QString> phaseNames;
    QMap<QString, QList<double>> phaseMs;
    for (const ToolMeasure& tool : series.tool) {
        const ToolRunReport& r = tool.report;
        toolMs.append(tool.statementsMs());
        jobMs.append(tool.jobMs());
        // The rewrite is taken out here and from the time after the steps below, because it is
        // reported on a line of its own.
        runMs.append(r.runMs - r.extraMs());
        // At least one step is assumed, so a failed run that reports no steps doesn't divide by
        // zero.
        ownWall.append(r.ownWallMs / qMax(1.0, r.steps));
        ownCpu.append(r.ownCpuMs / qMax(1.0, r.steps));
        threadCpu.append(r.threadCpuMs);
        processCpu.append(tool.process.cpuMs);
        startUp.append(r.startUpMs);
        beforeMs.append(r.beforeStepsMs);
        afterMs.append(r.afterStepsMs - r.extraMs());
        rewriteMs.append(r.extraMs());
        unanswered.append(r.longestUnansweredMs);
        checkMs.append(r.checkMs);
        if (r.stepsMs() > 0)
            checkShares.append(r.checkMs / r.stepsMs());
        confirmedMs.append(r.confirmedToStepsMs);
        // The proof: the reading of the original values begun before the first step (within
        // the time from the confirmation to it), what is left of that reading when the
        // statements end (within the time from their end to the rewrite, with the check), and
        // the search of the new file for them.
        double searchMs = 0;
        // Adds up every phase with that name, so a search reported in several pieces still counts
        // in full; without one the sum stays 0.
        for (const ToolRunReport::Phase& phase : r.phases)
            if (phase.name == searchPhase)
                searchMs += phase.ms;
        const double proof = r.confirmedToStepsMs + r.checkMs + searchMs;
        proofMs.append(proof);
        if (tool.jobMs() > 0)
            proofShares.append(proof / tool.jobMs());
        rss = qMax(rss, long(r.maxRssKb));
        toolFailures = qMax(toolFailures, int(r.failures.size()));
        // Numbers only the stages that aren't extra, so the key matches the position in script_.
        // Stages A, extra, B give A the key 0 and B the key 1. The title lookup below relies on
        // the report listing the steps in script order.
        int step = 0;
        for (const ToolRunReport::Stage& stage : r.stages)
            if (!stage.extra)
                stepMs[step++].append(stage.ms);
        for (const ToolRunReport::Phase& phase : r.phases) {
            // A separate list keeps the phases in the order they first appeared; going through
            // phaseMs itself would sort them by name.
            if (!phaseNames.contains(phase.name))
                phaseNames.append(phase.name);
            phaseMs[phase.name].append(phase.ms);
        }
    }
    for (const UserMeasure& user : series.user) {
        isqlMs.append(user.isql.wallMs);
        isqlCpu.append(user.isql.cpuMs);
        backupMs.append(user.backupMs);
        restoreMs.append(user.restoreMs);
        userMs.append(user.jobMs());
        isqlRss = qMax(isqlRss, user.isql.maxRssKb);
        isqlFailures = qMax(isqlFailures, user.failures);
    }
    for (const ExpertMeasure& expert : series.expert) {
        asyncMs.append(expert.asyncMs);
        expertIsqlMs.append(expert.isqlMs);
        pipeMs.append(expert.pipeMs);
        syncMs.append(expert.syncMs);
        expertMs.append(expert.jobMs());
    }
    const double tool = median(toolMs);
    // Each median is taken on its own, so the parts needn't add up to the whole. Parts of 1, 2, 9
    // s and 5, 1, 1 s have medians 2 and 1, yet their sums 6, 3, 10 have the median 6. The ratios
    // are likewise medians of per-pair ratios, not ratios of the medians shown.
    out() << "[" << label << "] whole job: tool " << seconds(median(jobMs)) << ", isql-fb + gbak "
          << seconds(median(userMs)) << " (isql-fb " << seconds(median(isqlMs)) << ", gbak -b -g "
          << seconds(median(backupMs)) << ", gbak -c " << seconds(median(restoreMs))
          << "), best by hand " << seconds(median(expertMs)) << " (gfix -write async "
          << seconds(median(asyncMs)) << ", isql-fb " << seconds(median(expertIsqlMs))
          << (mode.server ? ", gbak -b -g -se + gbak -c -se " : ", gbak -b -g | gbak -c ")
          << seconds(median(pipeMs)) << ", gfix -write sync " << seconds(median(syncMs))
          << "); median ratios " << fixed(median(series.jobRatios), 3) << " and "
          << fixed(median(series.bestRatios), 3) << '\n';
    out() << "  statements: tool " << seconds(tool) << " (run itself " << seconds(median(runMs))
          << ": before the steps " << fixed(median(beforeMs), 1) << " ms, after them "
          << fixed(median(afterMs), 1) << " ms; process start-up " << fixed(median(startUp), 1)
          << " ms), isql-fb " << seconds(median(isqlMs)) << ", median ratio "
          << fixed(median(series.ratios), 3) << '\n';
    out() << "  check after the statements (with the wait for the original values' reading, "
             "where it outlasts them): "
          << fixed(median(checkMs), 1) << " ms, " << fixed(100 * median(checkShares), 2)
          << " % of the steps' time; from the confirmation to the first step "
          << fixed(median(confirmedMs), 1) << " ms";
    // Printed for the window run only, though the figures are collected for both.
    if (window)
        out() << "; the proof (those two times and the search of the new file) "
              << fixed(median(proofMs), 1) << " ms, " << fixed(100 * median(proofShares), 2)
              << " % of the job";
    out() << '\n';
    out() << "  rewrite: tool " << seconds(median(rewriteMs)) << ", gbak -b -g + gbak -c "
          << seconds(median(backupMs) + median(restoreMs)) << ", median ratio "
          << fixed(median(series.rewriteRatios), 3) << '\n';
    if (!phaseNames.isEmpty()) {
        out() << "  rewrite's parts (median):";
        for (int i = 0; i < phaseNames.size(); ++i)
            out() << (i ? "; " : " ") << phaseNames[i] << ' '
                  << fixed(median(phaseMs[phaseNames[i]]), 0) << " ms";
        out() << '\n';
    }
    if (window) {
        // Finds the whole run and not just its time, so that what was going on during the longest
        // wait can be printed with it.
        const auto worst =
            std::max_element(series.tool.cbegin(), series.tool.cend(),
                             [](const ToolMeasure& a, const ToolMeasure& b) {
                                 return a.report.longestUnansweredMs < b.report.longestUnansweredMs;
                             });
        out() << "  longest unanswered (the window's event loop): median "
              << fixed(median(unanswered), 1) << " ms, at most "
              << fixed(worst->report.longestUnansweredMs, 1) << " ms ("
              << worst->report.unansweredDuring << ")\n";
    }
    out() << "  tool's own time per step (inside the view's calls): wall "
          << fixed(median(ownWall), 3) << " ms, CPU " << fixed(median(ownCpu), 3)
          << " ms; main thread CPU " << seconds(median(threadCpu)) << ", process CPU "
          << (processCpuKnown() ? seconds(median(processCpu)) + QStringLiteral(" (isql-fb ") +
                                      seconds(median(isqlCpu)) + QStringLiteral(")")
                                : QStringLiteral("not measured here (Wine)"))
          << '\n';
    // Memory is kept in KiB and shown in MiB. The two speeds are one figure turned round: 300,000
    // rows in 6000 ms are 50,000 rows per second, or 20.00 us per row.
    out() << "  peak resident memory: tool " << fixed(rss / 1024.0, 1) << " MiB, isql-fb "
          << fixed(isqlRss / 1024.0, 1) << " MiB; rows per second "
          << fixed(totalRows() / (tool / 1000), 0) << " (" << totalRows() << " rows), "
          << fixed(tool * 1000 / totalRows(), 2) << " us per row (isql-fb "
          << fixed(median(isqlMs) * 1000 / totalRows(), 2) << ")\n";
    if (toolFailures || isqlFailures)
        out() << "  failed statements: tool " << toolFailures << ", isql-fb " << isqlFailures
              << '\n';
    // The median goes first in each pair and the step's index second, so the steps can be sorted
    // by time and still be traced back to script_.
    QList<QPair<double, int>> slowest;
    for (auto it = stepMs.cbegin(); it != stepMs.cend(); ++it)
        slowest.append({median(it.value()), it.key()});
    std::sort(slowest.begin(), slowest.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    out() << "  slowest steps:";
    for (int i = 0; i < slowest.size() && i < 5; ++i) {
        const int step = slowest[i].second;
        const PreparationStep& s = script_[size_t(step)];
        // A step with a blank title is shown by the first 48 characters of its statement. The
        // number printed beside it starts at 1, while the index starts at 0.
        const QString name = s.title.trimmed().isEmpty() ? s.statement().left(48) : s.title;
        out() << (i ? "; " : " ") << '#' << step + 1 << ' ' << name << ' '
              << fixed(slowest[i].first, 1) << " ms";
    }
    out() << '\n';
    out().flush();
}

// Covers the window runs only, and gives 0 for a mode that has none.
double SizeBench::longestUnansweredMs(const QString& mode) const {
    double longest = 0;
    for (const ToolMeasure& tool : window(mode).tool)
        longest = qMax(longest, tool.report.longestUnansweredMs);
    return longest;
}

// Per row of all data tables, in microseconds.
QString perRow(double ms, int rows) {
    // Takes milliseconds, and the number of rows over all tables, not per table: 50 ms for 10,000
    // rows is "5.00".
    return fixed(ms * 1000 / rows, 2);
}

}  // namespace

// Returns 1 when there is too little room or a size can't be prepared. Failed runs of the tool or
// its peers are only reported in the text and leave the code at 0.
int runBench(const BenchOptions& options) {
    // Deleted with its contents when this function returns, also on the early returns. It is
    // created even if a work folder is given, but is then not used.
    QTemporaryDir temporary(QDir::temp().filePath(QStringLiteral("prepara-bench-XXXXXX")));
    const QString root = options.workDir.isEmpty() ? temporary.path() : options.workDir;
    QString configuration;
    // Embedded is always the first mode; the closing lines take modes.first() for it. The call
    // also fills in configuration, which is printed next.
    QList<Mode> modes{
        {QStringLiteral("embedded"), false, embeddedOnlyEnvironment(root, &configuration)}};
    out() << "embedded runs (every side): " << configuration << '\n';
    const FirebirdPrograms programs = firebirdPrograms();
    out() << "the peers' programs: " << programs.isql << ", " << programs.gbak << ", "
          << programs.gfix << " (named isql-fb, gbak and gfix below)\n";
    if (options.server && serverAvailable() && !serverPassword().isEmpty())
        modes.append({QStringLiteral("server"), true, {}});
    else
        out() << "(the local server is not measured: not running or its password unreadable)\n";

    // The master, the copy, the new file and the user's backup file lie side by side: about
    // four times the sample, which takes some 330 bytes a row.
    const int largestRows = *std::max_element(options.rows.cbegin(), options.rows.cend());
    // Worked out in 64 bits, since large row counts would overflow an int. 100,000 rows come to
    // 132,000,000 bytes, about 126 MiB, for each table.
    const qint64 needed =
        qint64(largestRows) * qint64(sampleTableNames(SampleKind::Zolmar).size()) * 330 * 4;
    const qint64 free = QStorageInfo(root).bytesAvailable();
    // A negative value means the free space couldn't be found out; the check is then skipped
    // instead of refusing to run.
    if (free >= 0 && free < needed) {
        out() << "not enough room in " << root << ": " << free / 1048576 << " MiB free, about "
              << needed / 1048576 << " MiB needed (--work-dir names another folder)\n";
        return 1;
    }

    std::vector<std::unique_ptr<SizeBench>> sizes;
    for (const int rows : options.rows) {
        const QString folder = QDir(root).filePath(QStringLiteral("rows-%1").arg(rows));
        QDir().mkpath(folder);
        openFolderToServer(root);
        openFolderToServer(folder);
        auto size = std::make_unique<SizeBench>(options, rows, folder);
        if (!size->prepare())
            return 1;
        for (const Mode& mode : modes) size->measure(mode);
        // The room check above counts the largest size alone, which holds only because each size's
        // folder is gone before the next one is generated.
        QDir(folder).removeRecursively();
        sizes.push_back(std::move(size));
    }

    // Time per row makes the sizes comparable: a figure that stays level from one size to the next
    // means the time grows in step with the rows, a rising one that it grows faster.
    out() << "== growth: median time per row (all data tables), window runs\n";
    for (const auto& size : sizes)
        for (const Mode& mode : modes) {
            const Series& s = size->window(mode.name);
            QList<double> tool, isql, job, user, expert;
            for (const ToolMeasure& t : s.tool) {
                tool.append(t.statementsMs());
                job.append(t.jobMs());
            }
            for (const UserMeasure& u : s.user) {
                isql.append(u.isql.wallMs);
                user.append(u.jobMs());
            }
            for (const ExpertMeasure& e : s.expert) expert.append(e.jobMs());
            const int n = size->totalRows();
            out() << "rows " << size->rows() << " " << mode.name << ": statements: tool "
                  << perRow(median(tool), n) << " us/row, isql-fb " << perRow(median(isql), n)
                  << " us/row, ratio " << fixed(median(s.ratios), 3) << ", against isql-fb async "
                  << fixed(median(s.asyncRatios), 3) << "; whole job: tool "
                  << perRow(median(job), n) << " us/row, isql-fb + gbak " << perRow(median(user), n)
                  << ", best by hand " << perRow(median(expert), n) << ", ratios "
                  << fixed(median(s.jobRatios), 3) << " and " << fixed(median(s.bestRatios), 3)
                  << "; longest unanswered " << fixed(size->longestUnansweredMs(mode.name), 1)
                  << " ms\n";
        }
    // The last lines: the window run, embedded, at the largest size; the longest unanswered
    // time over every window run at that size.
    const SizeBench& largest = *sizes.back();
    const Series& series = largest.window(modes.first().name);
    double unanswered = 0;
    for (const Mode& mode : modes)
        unanswered = qMax(unanswered, largest.longestUnansweredMs(mode.name));
    // Without any rewrite ratio the line is left out, so whoever reads this output can't count on
    // it being there.
    if (!series.rewriteRatios.isEmpty())
        out() << "median ratio rewrite/gbak: " << fixed(median(series.rewriteRatios)) << '\n';
    out() << "longest unanswered: " << fixed(unanswered, 0) << " ms\n";
    out() << "median ratio tool/isql-async: " << fixed(median(series.asyncRatios)) << '\n';
    out() << "median ratio job/isql+gbak: " << fixed(median(series.jobRatios)) << '\n';
    out() << "median ratio job/best-by-hand: " << fixed(median(series.bestRatios)) << '\n';
    // Bench.h promises this as the last line of the output, so anything new has to be printed
    // above it.
    out() << "median ratio tool/isql: " << fixed(median(series.ratios)) << '\n';
    out().flush();
    return 0;
}
