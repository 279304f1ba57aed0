#include "TimingView.h"

#include "FileRewrite.h"
#include "RunTexts.h"

// The span of one call into the view, added to the view's own time.
class TimingView::Call {
public:
    explicit Call(const TimingView& view) : view_(view), wall_(wallNs()), cpu_(threadCpuNs()) {
        if (view_.firstCallCpuNs_ < 0)
            view_.firstCallCpuNs_ = cpu_;
    }
    ~Call() {
        view_.ownWallNs_ += wallNs() - wall_;
        view_.ownCpuNs_ += threadCpuNs() - cpu_;
    }
    qint64 startNs() const { return wall_; }

private:
    const TimingView& view_;
    qint64 wall_, cpu_;
};

TimingView::TimingView(std::shared_ptr<RunView> inner, int scriptSteps)
    : innerHeld_(std::move(inner)),
      inner_(*innerHeld_),
      scriptSteps_(scriptSteps),
      createdNs_(wallNs()) {}

double TimingView::beforeStepsMs() const {
    return marks_.isEmpty() ? 0 : (marks_.first().ns - createdNs_) / 1e6;
}

// A zero lastStepEndNs_ means that the script's last step never ended, as when the run stopped
// early.
double TimingView::afterStepsMs() const {
    return lastStepEndNs_ ? (returnedNs_ - lastStepEndNs_) / 1e6 : 0;
}

double TimingView::confirmedToStepsMs() const {
    return marks_.isEmpty() || !confirmedNs_ ? 0 : (marks_.first().ns - confirmedNs_) / 1e6;
}

QList<TimingView::Stage> TimingView::stages() const {
    QList<Stage> result;
    // Bounded by both lists: a stage without an end yet is left out.
    for (int i = 0; i < marks_.size() && i < ends_.size(); ++i)
        result.append(
            {marks_[i].title, marks_[i].extra, (ends_[i] - marks_[i].ns) / 1e6, marks_[i].ns});
    return result;
}

void TimingView::runReturned() {
    returnedNs_ = wallNs();
    if (firstCallCpuNs_ >= 0)
        runThreadCpuNs_ = threadCpuNs() - firstCallCpuNs_;
    endOpenStage(returnedNs_);
}

void TimingView::startStage(qint64 ns, const QString& title, bool extra) {
    endOpenStage(ns);
    marks_.append({ns, title, extra});
}

// Does nothing to the lists when no stage is open, so callers need not check. With three script
// steps, the third end also sets lastStepEndNs_, and the ends of extra stages leave it alone.
void TimingView::endOpenStage(qint64 ns) {
    if (ends_.size() < marks_.size())
        ends_.append(ns);
    if (ends_.size() == scriptSteps_ && !lastStepEndNs_)
        lastStepEndNs_ = ns;
}

QString TimingView::databasePath() const {
    const Call call(*this);
    return inner_.databasePath();
}

void TimingView::setControlsLocked(bool locked) {
    const Call call(*this);
    // Unlocking is the first thing the clean-up does: the last step has ended.
    if (!locked && stepsSeen_ >= scriptSteps_)
        endOpenStage(call.startNs());
    inner_.setControlsLocked(locked);
}

void TimingView::clearLog() {
    const Call call(*this);
    inner_.clearLog();
}

void TimingView::AdicionaLog(const QString& text) {
    const Call call(*this);
    // A refused run, a failed statement or connection, a rewrite that failed: the figures are
    // not a run's that did the job.
    if (text.startsWith(RunTexts::statementFailure) ||
        text.startsWith(RunTexts::connectionFailure) || text.startsWith(RunTexts::refused) ||
        text.startsWith(RewriteTexts::failure))
        failures.append(text);
    inner_.AdicionaLog(text);
}

void TimingView::setStatusLine(const QString& text) {
    const Call call(*this);
    if (text.startsWith(RunTexts::stepStatusPrefix)) {
        title_ = text.mid(RunTexts::stepStatusPrefix.size());
        titleSetNs_ = call.startNs();
        // Past the script's steps, a titled status line opens a stage of its own.
        if (stepsSeen_ >= scriptSteps_)
            startStage(call.startNs(), title_, true);
    } else if (stepsSeen_ >= scriptSteps_) {
        // An untitled status line after the script's steps closes the last step or the extra
        // stage.
        endOpenStage(call.startNs());
    }
    inner_.setStatusLine(text);
}

void TimingView::setBusyCursor(bool busy) {
    const Call call(*this);
    inner_.setBusyCursor(busy);
}

bool TimingView::confirm(const QString&) {
    confirmedNs_ = wallNs();
    return true;
}

void TimingView::AtualizaTela() {
    const Call call(*this);
    if (stepsSeen_ < scriptSteps_) {
        startStage(titleSetNs_ >= 0 ? titleSetNs_ : call.startNs(), title_, false);
        ++stepsSeen_;
    }
    // Forgotten once used, or an untitled next step would start at this step's title.
    titleSetNs_ = -1;
    inner_.AtualizaTela();
}

QList<TimingView::ProgressMark> TimingView::progressMarks() const {
    const std::lock_guard<std::mutex> lock(progressMutex_);
    return progressMarks_;
}

void TimingView::showProgress(const RunProgress& progress) {
    {
        // The lock covers the list only and is released before the inner view is called, so a slow
        // view cannot hold up progressMarks.
        const std::lock_guard<std::mutex> lock(progressMutex_);
        if (progressMarks_.isEmpty() || progressMarks_.last().text != progress.text)
            progressMarks_.append({wallNs(), progress.text});
    }
    inner_.showProgress(progress);
}
