#pragma once

#include "Platform.h"
#include "RunView.h"

#include <QList>
#include <QString>
#include <memory>
#include <mutex>

// A RunView that hands every call on to another one (the real window or a headless view)
// and keeps the time line of the run: where each step starts, how long the calls into the
// view took, in wall time and in this thread's CPU time. The time between the calls is the
// engine's: the step runner does nothing but execute and commit there.
//
// Each step of a script calls AtualizaTela exactly once; a titled one calls setStatusLine
// first, so its start is that call. The second confirmation is answered yes at once: the
// operator's reading time is no part of the run's cost.
class TimingView : public RunView {
public:
    TimingView(std::shared_ptr<RunView> inner, int scriptSteps);

    struct Stage {
        QString title;  // the status line title it ran under (the prefix removed)
        bool extra;     // a stage of the run beyond the script's steps (the rewrite)
        double wallMs;
        qint64 startNs;
    };

    // Call when the run has returned, on the run's thread: ends a stage still open.
    void runReturned();

    // From the view's creation (the run's start) to runReturned.
    double runMs() const { return (returnedNs_ - createdNs_) / 1e6; }
    qint64 createdNs() const { return createdNs_; }
    // The run's thread's CPU time from its first call into the view to runReturned, the
    // engine's work included (the embedded engine works on the calling thread).
    double runThreadCpuMs() const { return runThreadCpuNs_ / 1e6; }

    // The steps and extra stages, in order; valid once the run has returned.
    QList<Stage> stages() const;
    // From the view's creation to the first step, and from the end of the script's last
    // step to runReturned: connecting, and the clean-up with the rewrite.
    double beforeStepsMs() const;
    double afterStepsMs() const;
    // From the second confirmation (answered at once) to the first step: the file's forced
    // writes turned off, the check's first counts and the original values read.
    double confirmedToStepsMs() const;
    double ownWallMs() const { return ownWallNs_ / 1e6; }
    double ownCpuMs() const { return ownCpuNs_ / 1e6; }
    QStringList failures;  // the failure entries the run logged

    // The progress texts the work under way reported, each with the moment it was first seen:
    // the parts of a long stage such as the rewrite, whose end is an empty text.
    struct ProgressMark {
        qint64 ns;
        QString text;
    };
    QList<ProgressMark> progressMarks() const;

    QString databasePath() const override;
    void setControlsLocked(bool locked) override;
    void clearLog() override;
    void AdicionaLog(const QString& text) override;
    void setStatusLine(const QString& text) override;
    void setBusyCursor(bool busy) override;
    bool confirm(const QString& question) override;
    void AtualizaTela() override;
    // Possibly from the rewrite's copy thread.
    void showProgress(const RunProgress& progress) override;

private:
    class Call;
    struct Mark {
        qint64 ns;
        QString title;
        bool extra;
    };
    void startStage(qint64 ns, const QString& title, bool extra);
    void endOpenStage(qint64 ns);

    std::shared_ptr<RunView> innerHeld_;
    RunView& inner_;
    int scriptSteps_;
    int stepsSeen_ = 0;
    QString title_;
    qint64 titleSetNs_ = -1;  // entry of the setStatusLine that opened the coming step
    QList<Mark> marks_;
    QList<qint64> ends_;
    qint64 createdNs_, returnedNs_ = 0, lastStepEndNs_ = 0, confirmedNs_ = 0;
    mutable qint64 firstCallCpuNs_ = -1;
    qint64 runThreadCpuNs_ = 0;
    mutable qint64 ownWallNs_ = 0, ownCpuNs_ = 0;
    mutable std::mutex progressMutex_;
    QList<ProgressMark> progressMarks_;
};
