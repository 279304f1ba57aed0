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
    double startUpMs = 0;  // process start to the run's start (Qt, window, client library)
    long maxRssKb = 0;
    int steps = 0;
    QList<Stage> stages;
    QStringList failures;

    double extraMs() const;  // the extra stages together
    bool save(const QString& file) const;
    static ToolRunReport load(const QString& file);  // empty (runMs 0) when unreadable
};

// The child's side: runs once and writes the report. With `server` the database name is a
// server connection string and the SYSDBA password is read from the server's file.
int runToolOnce(int& argc, char** argv, ToolView view, const QString& database, bool server,
                const QString& reportFile);
