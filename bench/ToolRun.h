#pragma once

#include <QList>
#include <QString>

// One run of the tool in a process of its own, as the operator's click would start it but
// with both confirmations answered: the real engine and database layer over one database
// copy, seen by the real window (offscreen) or by a headless view.
//
//     prepara_bench --tool window --database /tmp/x/copy.fdb --report /tmp/x/run.txt
enum class ToolView { Window, Headless };

struct ToolRunReport {
    struct Stage {
        QString title;
        bool extra = false;  // beyond the script's steps: the rewrite of the file
        double ms = 0;
    };
    double runMs = 0;        // PreparationRun::run, start to return
    double ownWallMs = 0;    // inside the view's calls
    double ownCpuMs = 0;     // this thread's CPU inside the view's calls
    double threadCpuMs = 0;  // this thread's CPU during the run, engine included
    double processCpuMs = 0;
    double beforeStepsMs = 0;  // the run's start to its first step: locking, connecting
    double afterStepsMs = 0;   // the last step's end to the run's return: the clean-up
    double startUpMs = 0;      // process start to the run's start (Qt, window, client library)
    // The second confirmation to the first step: forced writes off, the check's first counts,
    // the original values read (the first half of the proof).
    double confirmedToStepsMs = 0;
    // The end of the statements to the rewrite's start: the check of what triggers and other
    // connections wrote (counted in the last step's time).
    double checkMs = 0;
    double maxRssKb = 0;
    double steps = 0;  // kept as figures, like the rest, in the report file
    // The window's run only: the longest time its event loop handled no event, over the whole
    // run; 0 for a headless one.
    double longestUnansweredMs = 0;
    QString unansweredDuring;  // the step or part of the rewrite in which that gap began
    QList<Stage> stages;
    // The parts of the extra stages, by the progress their work reported (the window's run
    // only): the time before the first report, then each kind of report up to the next.
    struct Phase {
        QString name;
        double ms = 0;
    };
    QList<Phase> phases;
    QStringList failures;

    double extraMs() const;  // the extra stages together
    // The script's steps alone, without the check that the last one's time holds.
    double stepsMs() const;
    bool save(const QString& file) const;
    static ToolRunReport load(const QString& file);  // empty (runMs 0) when unreadable
};

// The child's side: runs once and writes the report. With `server` the database name is a
// server connection string and the SYSDBA password is read from the server's file.
int runToolOnce(int& argc, char** argv, ToolView view, const QString& database, bool server,
                const QString& reportFile);

// The child that generates the sample database, so that the benchmark's own process stays
// small (a child's ru_maxrss starts from its parent's resident set).
int generateSample(int& argc, char** argv, int rows, const QString& database);
