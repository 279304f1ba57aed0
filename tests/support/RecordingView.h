#pragma once

#include "RunView.h"

#include <QList>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>

// A RunView without widgets: every call is recorded in order, the log and the status line
// are kept as the window would show them, and each confirmation takes the next scripted
// answer (none left: no).
//
//     RecordingView view(file);
//     view.answers = {true};
//     PreparationRun(view, db, tr, query, cancellation).run(script);
//     QCOMPARE(view.logLines, expected);
//
// A run calls it from its own thread (and the rewrite's copy from the copy's thread): the
// records are kept under a lock, and another thread waits for a moment of the run with
// waitUntil() and reads with snapshot(). Read the public records directly only once the run
// has returned.
class RecordingView : public RunView {
public:
    explicit RecordingView(QString databaseFile = QString()) : path(std::move(databaseFile)) {}
    // Copies what was recorded, once the run has returned.
    RecordingView(const RecordingView& other);

    QString path;
    QList<bool> answers;
    // Run on the run's thread, inside the call, so the run waits for them: at each
    // AtualizaTela, and at each progress report (possibly on the copy's thread).
    std::function<void()> onAtualizaTela;
    std::function<void(const RunProgress&)> onProgress;

    // "setControlsLocked(true)", "clearLog()", "AdicionaLog(<text>)", "setStatusLine(<text>)",
    // "setBusyCursor(false)", "confirm(<question>)", "AtualizaTela()"; tests may add their own.
    QStringList calls;
    QStringList logLines;  // CR LF splits a text into lines
    QString statusLine;
    QList<RunProgress> progress;  // every report shown, in order

    // What has been recorded so far, copied under the lock.
    struct Records {
        QStringList calls, logLines;
        QString statusLine;
        QList<RunProgress> progress;
        bool runReturned = false;
    };
    Records snapshot() const;
    // From another thread: waits until `reached` holds for the records (checked at each call
    // of the run), at most `limitMs`; false when it never did.
    bool waitUntil(const std::function<bool(const Records&)>& reached, int limitMs = 120000) const;
    // The same for a progress report whose text starts with `text`; false too once the run
    // has returned without it.
    bool waitForProgress(const QString& text, int limitMs = 120000) const;
    // The run that calls this view has returned (BackgroundRun says so): waits end.
    void runReturned();

    QString databasePath() const override { return path; }
    void setControlsLocked(bool locked) override;
    void clearLog() override;
    void AdicionaLog(const QString& text) override;
    void setStatusLine(const QString& text) override;
    void setBusyCursor(bool busy) override;
    bool confirm(const QString& question) override;
    void AtualizaTela() override;
    void showProgress(const RunProgress& shown) override;

private:
    void record(const std::function<void()>& change);
    Records recordsLocked() const;
    bool returned_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};
