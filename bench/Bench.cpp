#include "Bench.h"

#include "BenchScript.h"
#include "ChildProcess.h"
#include "SampleData.h"
#include "Stats.h"
#include "TestDatabase.h"
#include "TimingView.h"
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QString fixed(double value, int decimals = 2) {
    return QString::number(value, 'f', decimals);
}

QString seconds(double ms) {
    return fixed(ms / 1000, 3) + QStringLiteral(" s");
}

const QFile::Permissions everyone(0x6666);  // the server's own user reads and writes too

// Where one mode opens its files: the embedded engine or the local server.
struct Mode {
    QString name;
    bool server;
    QString open(const QString& path) const { return server ? serverPath(path) : path; }
    QString serviceManager() const {
        return server ? QStringLiteral("127.0.0.1:service_mgr") : QStringLiteral("service_mgr");
    }
    QStringList environment() const {
        // The password travels in the environment, never on a command line others can read.
        return server ? QStringList{QStringLiteral("ISC_USER=SYSDBA"),
                                    QStringLiteral("ISC_PASSWORD=") + serverPassword()}
                      : QStringList{QStringLiteral("ISC_USER=SYSDBA")};
    }
};

struct ToolMeasure {
    ChildResult process;
    ToolRunReport report;
    double statementsMs() const { return process.wallMs - report.extraMs(); }
};

struct PeerMeasure {
    ChildResult isql;
    int failures = 0;
    double gbakMs = 0;  // backup and restore together; 0 when not run
};

struct Series {
    QList<ToolMeasure> tool;
    QList<PeerMeasure> peer;
    QList<double> ratios, rewriteRatios;
};

class SizeBench {
public:
    SizeBench(const BenchOptions& options, int rows, const QString& folder)
        : options_(options), rows_(rows), folder_(folder), script_(benchScript()) {}

    bool prepare();
    void measure(const Mode& mode);

    double windowRatio(const QString& mode) const {
        return median(series_[mode + QStringLiteral("/window")].ratios);
    }
    QList<double> rewriteRatios(const QString& mode) const {
        return series_.value(mode + QStringLiteral("/window")).rewriteRatios;
    }
    double windowMs(const QString& mode) const;
    double isqlMs(const QString& mode) const;
    int rows() const { return rows_; }
    int totalRows() const { return rows_ * tables_; }

private:
    QString path(const QString& name) const { return QDir(folder_).filePath(name); }
    bool freshCopy();
    ToolMeasure runTool(ToolView view, const Mode& mode);
    PeerMeasure runPeer(const Mode& mode, bool withGbak);
    void summarise(const QString& label, const Series& series, bool rewrite);

    const BenchOptions& options_;
    int rows_;
    int tables_ = 0;
    QString folder_;
    Script script_;
    QMap<QString, Series> series_;
};

bool SizeBench::prepare() {
    tables_ = int(sampleTableNames(SampleKind::Zolmar).size());
    const QString master = path(QStringLiteral("master.fdb"));
    out() << "== ZOLMAR sample, " << rows_ << " rows in each of " << tables_ << " tables\n";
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
    out() << "generated in " << seconds((wallNs() - start) / 1e6) << ", "
          << fixed(QFile(master).size() / 1048576.0, 1) << " MiB\n";
    QFile input(path(QStringLiteral("statements.sql")));
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        input.write(isqlInput(script_)) < 0)
        return false;
    input.close();
    QFile::setPermissions(input.fileName(), everyone);
    return true;
}

bool SizeBench::freshCopy() {
    const QString copy = path(QStringLiteral("copy.fdb"));
    QFile::remove(copy);
    if (!QFile::copy(path(QStringLiteral("master.fdb")), copy))
        return false;
    return QFile::setPermissions(copy, everyone);
}

ToolMeasure SizeBench::runTool(ToolView view, const Mode& mode) {
    ToolMeasure measure;
    if (!freshCopy())
        return measure;
    const QString report = path(QStringLiteral("report.txt"));
    QFile::remove(report);
    QStringList arguments{
        QStringLiteral("--tool"),
        view == ToolView::Window ? QStringLiteral("window") : QStringLiteral("headless"),
        QStringLiteral("--database"),
        mode.open(path(QStringLiteral("copy.fdb"))),
        QStringLiteral("--report"),
        report};
    if (mode.server)
        arguments << QStringLiteral("--server");
    measure.process =
        runChild(options_.self, arguments, path(QStringLiteral("tool.out")),
                 path(QStringLiteral("tool.err")), {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    measure.report = ToolRunReport::load(report);
    if (measure.process.exitCode != 0 || measure.report.runMs <= 0)
        out() << "  the tool's run failed (exit " << measure.process.exitCode
              << "): " << firstLines(path(QStringLiteral("tool.err"))) << '\n';
    return measure;
}

PeerMeasure SizeBench::runPeer(const Mode& mode, bool withGbak) {
    PeerMeasure measure;
    if (!freshCopy())
        return measure;
    const QString copy = mode.open(path(QStringLiteral("copy.fdb")));
    const QString err = path(QStringLiteral("isql.err"));
    measure.isql = runChild(QStringLiteral("isql-fb"),
                            {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("WIN1252"),
                             QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                             QStringLiteral("-i"), path(QStringLiteral("statements.sql")), copy},
                            path(QStringLiteral("isql.out")), err, mode.environment());
    QFile errors(err);
    if (errors.open(QIODevice::ReadOnly | QIODevice::Text))
        measure.failures = int(errors.readAll().count("Statement failed"));
    if (measure.isql.exitCode < 0)
        out() << "  isql-fb did not run\n";
    if (!withGbak)
        return measure;
    const QString backup = path(QStringLiteral("copy.fbk")),
                  restored = path(QStringLiteral("restored.fdb"));
    QFile::remove(backup);
    QFile::remove(restored);
    const QStringList service{QStringLiteral("-se"), mode.serviceManager(), QStringLiteral("-user"),
                              QStringLiteral("SYSDBA")};
    const ChildResult b = runChild(
        QStringLiteral("gbak"),
        QStringList{QStringLiteral("-b"), QStringLiteral("-g")} + service +
            QStringList{path(QStringLiteral("copy.fdb")), backup},
        path(QStringLiteral("gbak.out")), path(QStringLiteral("gbak.err")), mode.environment());
    const ChildResult c = runChild(
        QStringLiteral("gbak"),
        QStringList{QStringLiteral("-c")} + service + QStringList{backup, restored},
        path(QStringLiteral("gbak.out")), path(QStringLiteral("gbak.err")), mode.environment());
    if (b.exitCode != 0 || c.exitCode != 0)
        out() << "  gbak failed: " << firstLines(path(QStringLiteral("gbak.err"))) << '\n';
    measure.gbakMs = b.wallMs + c.wallMs;
    QFile::remove(backup);
    QFile::remove(restored);
    return measure;
}

void SizeBench::measure(const Mode& mode) {
    out() << "-- " << mode.name << " (" << rows_ << " rows per table)\n";
    // Warm-up: the page cache holds the programs, libraries and the master file after it.
    const ToolMeasure warmWindow = runTool(ToolView::Window, mode);
    const bool rewrite = warmWindow.report.extraMs() > 0;
    const PeerMeasure warmPeer = runPeer(mode, rewrite);
    const ToolMeasure warmHeadless = runTool(ToolView::Headless, mode);
    out() << "warm-up: window " << seconds(warmWindow.process.wallMs) << ", isql-fb "
          << seconds(warmPeer.isql.wallMs) << ", headless " << seconds(warmHeadless.process.wallMs)
          << (rewrite ? ", the run rewrites the file" : ", the run has no rewrite stage") << '\n';
    out().flush();

    Series& window = series_[mode.name + QStringLiteral("/window")];
    Series& headless = series_[mode.name + QStringLiteral("/headless")];
    for (int pair = 1; pair <= options_.pairs; ++pair) {
        // A B A B: the window's run, isql-fb, the headless run, isql-fb again.
        const ToolMeasure w = runTool(ToolView::Window, mode);
        const PeerMeasure p1 = runPeer(mode, rewrite);
        const ToolMeasure h = runTool(ToolView::Headless, mode);
        const PeerMeasure p2 = runPeer(mode, rewrite);
        const auto record = [rewrite](Series& series, const ToolMeasure& tool,
                                      const PeerMeasure& peer) {
            series.tool.append(tool);
            series.peer.append(peer);
            series.ratios.append(tool.statementsMs() / peer.isql.wallMs);
            if (rewrite && peer.gbakMs > 0)
                series.rewriteRatios.append(tool.report.extraMs() / peer.gbakMs);
        };
        record(window, w, p1);
        record(headless, h, p2);
        out() << "pair " << pair << ": window " << seconds(w.statementsMs()) << " / isql-fb "
              << seconds(p1.isql.wallMs) << " = " << fixed(window.ratios.last(), 3)
              << "   headless " << seconds(h.statementsMs()) << " / isql-fb "
              << seconds(p2.isql.wallMs) << " = " << fixed(headless.ratios.last(), 3);
        if (rewrite)
            out() << "   rewrite " << seconds(w.report.extraMs()) << " / gbak "
                  << seconds(p1.gbakMs);
        out() << '\n';
        out().flush();
    }
    summarise(mode.name + QStringLiteral(", window"), window, rewrite);
    summarise(mode.name + QStringLiteral(", headless"), headless, rewrite);
}

void SizeBench::summarise(const QString& label, const Series& series, bool rewrite) {
    QList<double> toolMs, runMs, isqlMs, ownWall, ownCpu, threadCpu, processCpu, isqlCpu, startUp,
        rewriteMs, gbakMs, beforeMs, afterMs;
    long rss = 0, isqlRss = 0;
    int toolFailures = 0, isqlFailures = 0;
    QMap<int, QList<double>> stepMs;
    for (const ToolMeasure& tool : series.tool) {
        const ToolRunReport& r = tool.report;
        toolMs.append(tool.statementsMs());
        runMs.append(r.runMs - r.extraMs());
        ownWall.append(r.ownWallMs / qMax(1.0, r.steps));
        ownCpu.append(r.ownCpuMs / qMax(1.0, r.steps));
        threadCpu.append(r.threadCpuMs);
        processCpu.append(tool.process.cpuMs);
        startUp.append(r.startUpMs);
        beforeMs.append(r.beforeStepsMs);
        afterMs.append(r.afterStepsMs - r.extraMs());
        rewriteMs.append(r.extraMs());
        rss = qMax(rss, long(r.maxRssKb));
        toolFailures = qMax(toolFailures, int(r.failures.size()));
        int step = 0;
        for (const ToolRunReport::Stage& stage : r.stages)
            if (!stage.extra)
                stepMs[step++].append(stage.ms);
    }
    for (const PeerMeasure& peer : series.peer) {
        isqlMs.append(peer.isql.wallMs);
        isqlCpu.append(peer.isql.cpuMs);
        gbakMs.append(peer.gbakMs);
        isqlRss = qMax(isqlRss, peer.isql.maxRssKb);
        isqlFailures = qMax(isqlFailures, peer.failures);
    }
    const double tool = median(toolMs);
    out() << "[" << label << "] median tool " << seconds(tool) << " (run itself "
          << seconds(median(runMs)) << ": before the steps " << fixed(median(beforeMs), 1)
          << " ms, after them " << fixed(median(afterMs), 1) << " ms; process start-up "
          << fixed(median(startUp), 1) << " ms), isql-fb " << seconds(median(isqlMs))
          << ", median ratio " << fixed(median(series.ratios), 3) << '\n';
    out() << "  tool's own time per step (inside the view's calls): wall "
          << fixed(median(ownWall), 3) << " ms, CPU " << fixed(median(ownCpu), 3)
          << " ms; main thread CPU " << seconds(median(threadCpu)) << ", process CPU "
          << seconds(median(processCpu)) << " (isql-fb " << seconds(median(isqlCpu)) << ")\n";
    out() << "  peak resident memory: tool " << fixed(rss / 1024.0, 1) << " MiB, isql-fb "
          << fixed(isqlRss / 1024.0, 1) << " MiB; rows per second "
          << fixed(totalRows() / (tool / 1000), 0) << " (" << totalRows() << " rows), "
          << fixed(tool * 1000 / totalRows(), 2) << " us per row (isql-fb "
          << fixed(median(isqlMs) * 1000 / totalRows(), 2) << ")\n";
    if (toolFailures || isqlFailures)
        out() << "  failed statements: tool " << toolFailures << ", isql-fb " << isqlFailures
              << '\n';
    if (rewrite)
        out() << "  rewrite: tool " << seconds(median(rewriteMs)) << ", gbak -b -g + gbak -c "
              << seconds(median(gbakMs)) << ", median ratio "
              << fixed(median(series.rewriteRatios), 3) << '\n';
    QList<QPair<double, int>> slowest;
    for (auto it = stepMs.cbegin(); it != stepMs.cend(); ++it)
        slowest.append({median(it.value()), it.key()});
    std::sort(slowest.begin(), slowest.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    out() << "  slowest steps:";
    for (int i = 0; i < slowest.size() && i < 5; ++i) {
        const int step = slowest[i].second;
        const PreparationStep& s = script_[size_t(step)];
        const QString name = s.title.trimmed().isEmpty() ? s.statement().left(48) : s.title;
        out() << (i ? "; " : " ") << '#' << step + 1 << ' ' << name << ' '
              << fixed(slowest[i].first, 1) << " ms";
    }
    out() << '\n';
    out().flush();
}

double SizeBench::windowMs(const QString& mode) const {
    QList<double> values;
    for (const ToolMeasure& tool : series_.value(mode + QStringLiteral("/window")).tool)
        values.append(tool.statementsMs());
    return median(values);
}

double SizeBench::isqlMs(const QString& mode) const {
    QList<double> values;
    for (const PeerMeasure& peer : series_.value(mode + QStringLiteral("/window")).peer)
        values.append(peer.isql.wallMs);
    return median(values);
}

}  // namespace

int runBench(const BenchOptions& options) {
    QTemporaryDir temporary(QDir::temp().filePath(QStringLiteral("prepara-bench-XXXXXX")));
    const QString root = options.workDir.isEmpty() ? temporary.path() : options.workDir;
    QList<Mode> modes{{QStringLiteral("embedded"), false}};
    if (options.server && serverAvailable() && !serverPassword().isEmpty())
        modes.append({QStringLiteral("server"), true});
    else
        out() << "(the local server is not measured: not running or its password unreadable)\n";

    std::vector<std::unique_ptr<SizeBench>> sizes;
    for (const int rows : options.rows) {
        const QString folder = QDir(root).filePath(QStringLiteral("rows-%1").arg(rows));
        QDir().mkpath(folder);
        QFile::setPermissions(root, QFile::Permissions(0x7777));
        QFile::setPermissions(folder, QFile::Permissions(0x7777));
        auto size = std::make_unique<SizeBench>(options, rows, folder);
        if (!size->prepare())
            return 1;
        for (const Mode& mode : modes) size->measure(mode);
        QDir(folder).removeRecursively();
        sizes.push_back(std::move(size));
    }

    out() << "== growth: median time per row (all data tables)\n";
    for (const auto& size : sizes)
        for (const Mode& mode : modes)
            out() << "rows " << size->rows() << " " << mode.name << ": tool "
                  << fixed(size->windowMs(mode.name) * 1000 / size->totalRows(), 2)
                  << " us/row, isql-fb "
                  << fixed(size->isqlMs(mode.name) * 1000 / size->totalRows(), 2)
                  << " us/row, ratio " << fixed(size->windowRatio(mode.name), 3) << '\n';
    const SizeBench& largest = *sizes.back();
    const QList<double> rewrite = largest.rewriteRatios(modes.first().name);
    if (!rewrite.isEmpty())
        out() << "median ratio rewrite/gbak: " << fixed(median(rewrite)) << '\n';
    out() << "median ratio tool/isql: " << fixed(largest.windowRatio(modes.first().name)) << '\n';
    out().flush();
    return 0;
}
