/*
 * Records what a run does to its view and lets another thread follow it. Every change to the
 * records goes through record(), which holds the mutex and then wakes the waiters; waitUntil() and
 * snapshot() look at copies made under the same mutex. Hooks run after the lock is released, on
 * the calling thread.
 */
#include "RecordingView.h"

#include <chrono>

namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// The mutex and the condition variable can't be copied, so the copy gets new ones. The other view
// is read without its lock.
RecordingView::RecordingView(const RecordingView& other)
    : RunView(),
      path(other.path),
      answers(other.answers),
      onAtualizaTela(other.onAtualizaTela),
      onProgress(other.onProgress),
      calls(other.calls),
      logLines(other.logLines),
      statusLine(other.statusLine),
      progress(other.progress),
      returned_(other.returned_) {}

// The mutex isn't recursive: a change that called record() or snapshot() would deadlock.
void RecordingView::record(const std::function<void()>& change) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    changed_.notify_all();
}

// The caller holds mutex_. The values are in the order of the members of Records.
RecordingView::Records RecordingView::recordsLocked() const {
    return {calls, logLines, statusLine, progress, returned_};
}

RecordingView::Records RecordingView::snapshot() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return recordsLocked();
}

void RecordingView::runReturned() {
    record([&] { returned_ = true; });
}

// The condition is tested before the first wait, so a moment already past counts. It runs with
// mutex_ held and must use only the records it is given, not call snapshot().
bool RecordingView::waitUntil(const std::function<bool(const Records&)>& reached,
                              int limitMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [&] { return reached(recordsLocked()); });
}

bool RecordingView::waitForProgress(const QString& text, int limitMs) const {
    return waitUntil(
               [&](const Records& records) {
                   for (const RunProgress& shown : records.progress)
                       if (shown.text.startsWith(text))
                           return true;
                   // Ends the wait early when the run is over, instead of sitting out the limit.
                   return records.runReturned;
               },
               limitMs) &&
           [&] {
               // The wait also succeeds when the run returned, so a second look tells which of the
               // two ended it.
               for (const RunProgress& shown : snapshot().progress)
                   if (shown.text.startsWith(text))
                       return true;
               return false;
           }();
}

void RecordingView::setControlsLocked(bool locked) {
    record([&] { calls.append(QStringLiteral("setControlsLocked(%1)").arg(flag(locked))); });
}

void RecordingView::clearLog() {
    record([&] {
        calls.append(QStringLiteral("clearLog()"));
        // Only the shown lines go; calls keeps the earlier AdicionaLog entries.
        logLines.clear();
    });
}

void RecordingView::AdicionaLog(const QString& text) {
    // PREPARA_TEST_LOG=1 shows every run's log as it is written, to read a failing case.
    static const bool shown = qEnvironmentVariableIntValue("PREPARA_TEST_LOG") == 1;
    if (shown)
        qInfo("log: %s",
              qPrintable(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" / "))));
    record([&] {
        calls.append(QStringLiteral("AdicionaLog(%1)").arg(text));
        // "a\r\nb" adds two lines, and a text ending in CR LF adds an empty last one.
        logLines.append(text.split(QStringLiteral("\r\n")));
    });
}

void RecordingView::setStatusLine(const QString& text) {
    record([&] {
        calls.append(QStringLiteral("setStatusLine(%1)").arg(text));
        statusLine = text;
    });
}

void RecordingView::setBusyCursor(bool busy) {
    record([&] { calls.append(QStringLiteral("setBusyCursor(%1)").arg(flag(busy))); });
}

bool RecordingView::confirm(const QString& question) {
    bool yes = false;
    record([&] {
        calls.append(QStringLiteral("confirm(%1)").arg(question));
        // With answers {true}, the first question gets yes and the second no; the check for empty
        // keeps takeFirst() off an empty list.
        yes = !answers.isEmpty() && answers.takeFirst();
    });
    return yes;
}

void RecordingView::AtualizaTela() {
    record([&] { calls.append(QStringLiteral("AtualizaTela()")); });
    // Called outside record(), so the hook can use snapshot() or make the view record more.
    if (onAtualizaTela)
        onAtualizaTela();
}

void RecordingView::showProgress(const RunProgress& shown) {
    // Kept apart from calls, so the number of reports doesn't alter the sequence a test compares.
    record([&] { progress.append(shown); });
    if (onProgress)
        onProgress(shown);
}
