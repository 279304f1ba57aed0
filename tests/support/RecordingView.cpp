#include "RecordingView.h"

#include "BackgroundWork.h"

namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

void RecordingView::setControlsLocked(bool locked) {
    calls.append(QStringLiteral("setControlsLocked(%1)").arg(flag(locked)));
}

void RecordingView::clearLog() {
    calls.append(QStringLiteral("clearLog()"));
    logLines.clear();
}

void RecordingView::AdicionaLog(const QString& text) {
    calls.append(QStringLiteral("AdicionaLog(%1)").arg(text));
    logLines.append(text.split(QStringLiteral("\r\n")));
}

void RecordingView::setStatusLine(const QString& text) {
    calls.append(QStringLiteral("setStatusLine(%1)").arg(text));
    statusLine = text;
}

void RecordingView::setBusyCursor(bool busy) {
    calls.append(QStringLiteral("setBusyCursor(%1)").arg(flag(busy)));
}

bool RecordingView::confirm(const QString& question) {
    calls.append(QStringLiteral("confirm(%1)").arg(question));
    return !answers.isEmpty() && answers.takeFirst();
}

void RecordingView::AtualizaTela() {
    calls.append(QStringLiteral("AtualizaTela()"));
    if (onAtualizaTela)
        onAtualizaTela();
}

void RecordingView::waitFor(BackgroundWork& work) {
    if (onWaitFor)
        onWaitFor(work);
    work.wait();
    const RunProgress last = work.progress();
    if (!last.text.isEmpty() && (progress.isEmpty() || !(progress.last() == last)))
        progress.append(last);
}

void RecordingView::showProgress(const RunProgress& shown) {
    progress.append(shown);
}
