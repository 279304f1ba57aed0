/*
 * Runs scripts through a RunSession, either waited for on the spot or in the background while the
 * test goes on, and turns what a run threw into text. The session shares a view it does not own,
 * so the view must outlive the run.
 */
#include "TestRuns.h"

#include "Error.h"
#include "TestDatabase.h"

std::shared_ptr<RunView> borrowed(RecordingView& view) {
    // The session lets go of the view as soon as the run has returned: that is the moment
    // waits on the view end.
    return std::shared_ptr<RunView>(
        &view, [](RunView* held) { static_cast<RecordingView*>(held)->runReturned(); });
}

RunEnd runThrough(RecordingView& view, const Script& script, const QString& password,
                  const QString& userName) {
    RunSession session(testLibrary());
    return session.run({script, userName, password, borrowed(view)});
}

QString thrownBy(const RunEnd& end) {
    if (!end.error)
        return QString();
    // Rethrowing gives access to the type and message held in the exception_ptr.
    try {
        std::rethrow_exception(end.error);
    } catch (const std::exception& error) {
        return messageOf(error);
    } catch (...) {
        return QStringLiteral("(not an exception)");
    }
}

BackgroundRun::BackgroundRun(RecordingView& view, Script script, const QString& password)
    : session_(std::make_unique<RunSession>(testLibrary())) {
    session_->start({std::move(script), QStringLiteral("SYSDBA"), password, borrowed(view)});
}

// Waits even when the test returns early, so a view declared before this object outlives the run.
BackgroundRun::~BackgroundRun() {
    join();
}

void BackgroundRun::stop() {
    session_->requestStop();
}

QString BackgroundRun::join() {
    session_->wait(-1);
    return thrownBy(session_->lastEnd());
}
