#pragma once

#include "PreparationStep.h"
#include "RecordingView.h"
#include "RunSession.h"

#include <QString>
#include <memory>

// Runs of the real engine for the tests, each through a RunSession of its own (the window's
// way: the run on the session's thread, with its own database objects), seen by a
// RecordingView. A password is given only where the run may go through the server.

// The view as a run holds it, without taking it from the test that owns it; it hears that the
// run has returned (RecordingView::runReturned) when the run lets go of it.
std::shared_ptr<RunView> borrowed(RecordingView& view);

// One whole run, waited for; how it ended.
RunEnd runThrough(RecordingView& view, const Script& script, const QString& password = QString(),
                  const QString& userName = QStringLiteral("SYSDBA"));

// The message of what a run threw; empty when it threw nothing.
QString thrownBy(const RunEnd& end);

// A run under way while the test's thread acts on the database and waits for moments of the
// run through the view (RecordingView::waitUntil).
//
//     BackgroundRun run(view, script);
//     QVERIFY(view.waitForProgress("Copiando"));
//     run.stop();
//     QCOMPARE(run.join(), QString());
class BackgroundRun {
public:
    BackgroundRun(RecordingView& view, Script script, const QString& password = QString());
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // As a signal stops the window's run.
    void stop();
    // Waits for the run's end; the message of what it threw, empty when nothing.
    QString join();

private:
    std::unique_ptr<RunSession> session_;
};
