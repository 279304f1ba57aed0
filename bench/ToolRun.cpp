#include "ToolRun.h"

#include "BenchScript.h"
#include "ClientLibrary.h"
#include "DatabaseLocation.h"
#include "DatabasePaths.h"
#include "DatabaseServices.h"
#include "DialogAnswerer.h"
#include "Error.h"
#include "Platform.h"
#include "RecordingView.h"
#include "ResponseWatch.h"
#include "RunSession.h"
#include "RunTexts.h"
#include "SampleData.h"
#include "Settings.h"
#include "TestDatabase.h"
#include "TestRuns.h"
#include "TimingView.h"
#include "WindowParts.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

double ms(qint64 ns) {
    return ns / 1e6;
}

// The name of the phase a progress text opens: the reports of one kind differ only in what
// follows their first word ("Copiando a tabela X").
QString phaseOf(const QString& text) {
    // "Copiando a tabela X" gives "Copiando"; an empty text, which ends the reported work, gets a
    // name of its own.
    return text.isEmpty() ? QStringLiteral("after the work (forced writes put back, clean-up)")
                          : text.section(QLatin1Char(' '), 0, 0);
}

// The extra stages cut at the progress marks inside them, consecutive marks of one kind
// together.
QList<ToolRunReport::Phase> phasesOf(const QList<TimingView::Stage>& stages,
                                     const QList<TimingView::ProgressMark>& marks) {
    QList<ToolRunReport::Phase> phases;
    for (const TimingView::Stage& stage : stages) {
        if (!stage.extra)
            continue;
        // The stage keeps its length in milliseconds, so its end is worked out again in
        // nanoseconds, the unit of the marks.
        const qint64 end = stage.startNs + qint64(stage.wallMs * 1e6);
        qint64 from = stage.startNs;
        QString name = QStringLiteral("before the first report");
        // Charges the time since the last cut to the name in force, which is why the loop below
        // calls it before it changes the name. For a stage from 0 to 100 ms with marks "Copiando
        // A" at 10, "Copiando B" at 40 and an empty text at 70, the phases are 10 ms before the
        // first report, 60 ms of "Copiando" and 30 ms after the work.
        const auto close = [&](qint64 at) {
            // Only the last phase is compared, so a kind that comes back after another one gets a
            // new entry and the order in time is kept.
            if (!phases.isEmpty() && phases.last().name == name)
                phases.last().ms += (at - from) / 1e6;
            else
                phases.append({name, (at - from) / 1e6});
            from = at;
        };
        for (const TimingView::ProgressMark& mark : marks) {
            // A mark at the very end belongs to what follows, not to this stage.
            if (mark.ns < stage.startNs || mark.ns >= end)
                continue;
            close(mark.ns);
            name = phaseOf(mark.text);
        }
        close(end);
    }
    return phases;
}

// What the run was doing at a moment: before its steps, a step (by number and title), a part
// of the rewrite (by the progress report last seen), or after its end.
QString placeOf(qint64 ns, const QList<TimingView::Stage>& stages,
                const QList<TimingView::ProgressMark>& marks) {
    if (stages.isEmpty() || ns < stages.first().startNs)
        return QStringLiteral("before the first step (start, connection)");
    for (int i = 0; i < stages.size(); ++i) {
        const TimingView::Stage& stage = stages[i];
        // Skips the stages that were over by then. A moment in a gap between two stages therefore
        // counts for the later one.
        if (ns >= stage.startNs + qint64(stage.wallMs * 1e6))
            continue;
        if (!stage.extra)
            return QStringLiteral("step #%1 %2").arg(i + 1).arg(stage.title);
        QString phase = QStringLiteral("before the first report");
        // The marks are in order of time, so the last one that passes the test is the report in
        // force at that moment.
        for (const TimingView::ProgressMark& mark : marks)
            if (mark.ns >= stage.startNs && mark.ns <= ns)
                phase = phaseOf(mark.text);
        return stage.title + QStringLiteral(", ") + phase;
    }
    return QStringLiteral("after the last stage (clean-up, the window's last events)");
}

// From the end of the statements (the progress of their phase cleared) to the first extra
// stage, the rewrite: the check after the script, and the wait for the reading of the original
// values where it outlasts the statements.
double checkMsOf(const QList<TimingView::Stage>& stages,
                 const QList<TimingView::ProgressMark>& marks) {
    qint64 statementsEnd = 0;
    for (int i = 0; i + 1 < marks.size(); ++i)
        if (marks[i].text == RunTexts::statementsPhase && marks[i + 1].text.isEmpty())
            statementsEnd = marks[i + 1].ns;
    if (!statementsEnd)
        return 0;
    for (const TimingView::Stage& stage : stages)
        if (stage.extra && stage.startNs >= statementsEnd)
            return ms(stage.startNs - statementsEnd);
    if (stages.isEmpty())
        return 0;
    const TimingView::Stage& last = stages.last();
    return ms(last.startNs + qint64(last.wallMs * 1e6) - statementsEnd);
}

// The figures of one run, from the time line its view kept.
void fillIn(ToolRunReport& report, const TimingView& timing, const Script& script) {
    report.confirmedToStepsMs = timing.confirmedToStepsMs();
    report.checkMs = checkMsOf(timing.stages(), timing.progressMarks());
    report.runMs = timing.runMs();
    report.threadCpuMs = timing.runThreadCpuMs();
    report.beforeStepsMs = timing.beforeStepsMs();
    report.afterStepsMs = timing.afterStepsMs();
    report.ownWallMs = timing.ownWallMs();
    report.ownCpuMs = timing.ownCpuMs();
    report.steps = double(script.size());
    for (const TimingView::Stage& stage : timing.stages())
        report.stages.append({stage.title, stage.extra, stage.wallMs});
    report.failures += timing.failures;
}

// Every run of the session passes through a TimingView, kept in `timing`, which hears of the
// run's return on the run's own thread, the moment the run lets go of its view.
// `started` runs as the run starts, on the thread that starts it.
RunSession::ViewFilter timed(std::shared_ptr<TimingView>& timing, int steps,
                             std::function<void()> started = {}) {
    return [&timing, steps, started](std::shared_ptr<RunView> inner) {
        if (started)
            started();
        timing = std::make_shared<TimingView>(std::move(inner), steps);
        return std::shared_ptr<RunView>(timing.get(),
                                        [kept = timing](RunView*) { kept->runReturned(); });
    };
}

// The real window, offscreen, as the operator works it: ZOLMAR picked, "Executar" clicked,
// the first question answered "&Sim" (the timing view answers the second at once: the
// operator's reading time is no part of the run's cost), while this thread's event loop, the
// window's, is watched for how long it ever went without answering.
void windowRun(const QString& database, const QString& password, ToolRunReport& report,
               qint64 processStartNs) {
    const DatabaseLocation location = DatabaseLocation::parse(database);
    const QString folder = QFileInfo(location.file).absolutePath();
    // The window opens its kind's file in the folder it is told, with settings written here.
    overrideDatabaseFolderForTests(location.connectionStringFor(folder));
    const QString settings = folder + QStringLiteral("/bench-settings.ini");
    QFile ini(settings);
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        report.failures.append(QStringLiteral("cannot write ") + settings);
        return;
    }
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.write("[Database]\nUserName=SYSDBA\n");
    if (!password.isEmpty())
        ini.write("Password=\"" + password.toUtf8() + "\"\n");
    ini.write("[Reset]\nUserPassword=ABC\nPdvPassword=123\n");
    ini.close();
    Settings::overrideFileForTests(settings);

    Tfrm_Ofusca_Dados window(testLibrary());
    window.show();
    QCoreApplication::processEvents();
    const Script script = benchScript();
    std::shared_ptr<TimingView> timing;
    ResponseWatch watch;
    // Watched from the run's start: the first question's box is the operator's time.
    window.session().setViewFilter(timed(timing, int(script.size()), [&] { watch.start(); }));
    DialogAnswerer answerer({QStringLiteral("&Sim")});
    QEventLoop loop;
    QObject::connect(&window, &Tfrm_Ofusca_Dados::runEnded, &loop, &QEventLoop::quit);
    const double cpuBefore = processCpuMs();
    QTimer::singleShot(0, &window, [&] { ui(window).btnIniciar->click(); });
    loop.exec();
    watch.stop();
    report.processCpuMs = processCpuMs() - cpuBefore;
    if (!timing) {
        report.failures.append(QStringLiteral("the window started no run"));
        return;
    }
    report.startUpMs = ms(timing->createdNs() - processStartNs);
    fillIn(report, *timing, script);
    if (const QString thrown = thrownBy(window.session().lastEnd()); !thrown.isEmpty())
        report.failures.append(thrown);
    report.longestUnansweredMs = watch.longestGapMs();
    report.phases = phasesOf(timing->stages(), timing->progressMarks());
    report.unansweredDuring =
        placeOf(watch.longestGapEndNs() - qint64(report.longestUnansweredMs * 1e6),
                timing->stages(), timing->progressMarks());
}

// The engine with a view of no widgets, through a session as the window's runs go.
void headlessRun(const QString& database, const QString& password, ToolRunReport& report,
                 qint64 processStartNs) {
    RecordingView headless(database);
    headless.answers = {true};
    const Script script = benchScript();
    std::shared_ptr<TimingView> timing;
    RunSession session(testLibrary());
    session.setViewFilter(timed(timing, int(script.size())));
    const double cpuBefore = processCpuMs();
    const RunEnd end =
        session.run({script, QStringLiteral("SYSDBA"), password, borrowed(headless)});
    report.processCpuMs = processCpuMs() - cpuBefore;
    report.startUpMs = ms(timing->createdNs() - processStartNs);
    fillIn(report, *timing, script);
    if (const QString thrown = thrownBy(end); !thrown.isEmpty())
        report.failures.append(thrown);
}

}  // namespace

double ToolRunReport::extraMs() const {
    double total = 0;
    for (const Stage& stage : stages)
        if (stage.extra)
            total += stage.ms;
    return total;
}

double ToolRunReport::stepsMs() const {
    double total = 0;
    for (const Stage& stage : stages)
        if (!stage.extra)
            total += stage.ms;
    return total - checkMs;
}

namespace {

// The report's figures as its file names them, one "key value" line each.
const struct {
    // load takes the key up to the first blank, so a key must not contain one.
    const char* key;
    double ToolRunReport::*field;
} figures[] = {
    {"run_ms", &ToolRunReport::runMs},
    {"own_wall_ms", &ToolRunReport::ownWallMs},
    {"own_cpu_ms", &ToolRunReport::ownCpuMs},
    {"thread_cpu_ms", &ToolRunReport::threadCpuMs},
    {"process_cpu_ms", &ToolRunReport::processCpuMs},
    {"before_steps_ms", &ToolRunReport::beforeStepsMs},
    {"after_steps_ms", &ToolRunReport::afterStepsMs},
    {"start_up_ms", &ToolRunReport::startUpMs},
    {"confirmed_to_steps_ms", &ToolRunReport::confirmedToStepsMs},
    {"check_ms", &ToolRunReport::checkMs},
    {"max_rss_kb", &ToolRunReport::maxRssKb},
    {"steps", &ToolRunReport::steps},
    {"longest_unanswered_ms", &ToolRunReport::longestUnansweredMs},
};

// Each entry of the file is one line; a line break inside a message would make load read its rest
// as another entry.
QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
}

}  // namespace

bool ToolRunReport::save(const QString& file) const {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&out);
    for (const auto& figure : figures) stream << figure.key << ' ' << this->*figure.field << '\n';
    for (const Stage& stage : stages)
        stream << "stage\t" << (stage.extra ? 1 : 0) << '\t' << stage.ms << '\t' << stage.title
               << '\n';
    for (const Phase& phase : phases) stream << "phase\t" << phase.ms << '\t' << phase.name << '\n';
    for (const QString& failure : failures) stream << "failure\t" << oneLine(failure) << '\n';
    if (!unansweredDuring.isEmpty())
        stream << "unanswered\t" << oneLine(unansweredDuring) << '\n';
    return stream.status() == QTextStream::Ok;
}

ToolRunReport ToolRunReport::load(const QString& file) {
    // Fields that the file does not give keep their defaults, and a file that cannot be opened
    // gives a wholly default report.
    ToolRunReport report;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return report;
    QTextStream stream(&in);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        const QStringList tab = line.split(QLatin1Char('\t'));
        // The free text comes last and is joined again, so a tab inside a title survives: a line
        // of five fields gives a title made of the fourth and fifth. A line with too few fields
        // falls through to the figures, where it matches no key.
        if (tab[0] == QLatin1String("stage") && tab.size() >= 4) {
            report.stages.append({tab.mid(3).join(QLatin1Char('\t')), tab[1] == QLatin1String("1"),
                                  tab[2].toDouble()});
        } else if (tab[0] == QLatin1String("phase") && tab.size() >= 3) {
            report.phases.append({tab.mid(2).join(QLatin1Char('\t')), tab[1].toDouble()});
        } else if (tab[0] == QLatin1String("unanswered") && tab.size() >= 2) {
            report.unansweredDuring = tab.mid(1).join(QLatin1Char('\t'));
        } else if (tab[0] == QLatin1String("failure") && tab.size() >= 2) {
            report.failures.append(tab.mid(1).join(QLatin1Char('\t')));
        } else {
            // A key that is not in the table is passed over without an error.
            const QString key = line.section(QLatin1Char(' '), 0, 0);
            for (const auto& figure : figures)
                if (key == QLatin1String(figure.key))
                    report.*figure.field = line.section(QLatin1Char(' '), 1).toDouble();
        }
    }
    return report;
}

int generateSample(int& argc, char** argv, int rows, const QString& database) {
    QCoreApplication application(argc, argv);
    try {
        createSample(testLibrary(), database, SampleKind::Zolmar, SampleOptions{rows, 1});
        // Customers' files have forced writes on, as Firebird gives a new database, and what
        // the run gains by turning them off depends on it: the sample must start that way.
        const ServiceLogin login{QStringLiteral("service_mgr"), QStringLiteral("SYSDBA"),
                                 QString()};
        const bool created = readHeader(*testLibrary(), login, database).forcedWrites;
        if (!created)
            setForcedWrites(*testLibrary(), login, database, true);
        // Reads the header again instead of relying on the call having worked; a sample without
        // forced writes counts as a failure.
        if (!readHeader(*testLibrary(), login, database).forcedWrites) {
            std::fprintf(stderr, "forced writes could not be turned on\n");
            return 1;
        }
        std::printf("forced writes on%s\n", created ? " (as created)" : " (turned on)");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

int runToolOnce(int& argc, char** argv, ToolView view, const QString& database, bool server,
                const QString& reportFile) {
    const qint64 processStart = wallNs();
    ToolRunReport report;
    const QString password = server ? serverPassword() : QString();
    if (view == ToolView::Window) {
        QApplication application(argc, argv);
        windowRun(database, password, report, processStart);
    } else {
        QCoreApplication application(argc, argv);
        headlessRun(database, password, report, processStart);
    }
    report.maxRssKb = double(peakResidentKb());
    return report.save(reportFile) ? 0 : 2;
}
