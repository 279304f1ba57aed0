/*
 * Runs a callable on a thread started by the constructor and passes its progress, end and
 * exception to the waiting thread through fields guarded by one mutex. inBackground shows the
 * order: construct, wait, then rethrow on the caller's own thread.
 */
#include "BackgroundWork.h"

#include "RunView.h"

BackgroundWork::BackgroundWork(std::function<void(BackgroundWork&)> work) {
    thread_ = std::thread([this, work = std::move(work)] {
        std::exception_ptr error;
        try {
            work(*this);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            error_ = error;
            finished_ = true;
        }
        ended_.notify_all();
        wake();
    });
}

BackgroundWork::~BackgroundWork() {
    // A waiter can resume as soon as finished_ is set, while the thread still has notify_all and
    // wake to run on this object; the join keeps the object alive until then.
    thread_.join();
}

bool BackgroundWork::finished() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

void BackgroundWork::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return finished_; });
}

void BackgroundWork::rethrow() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (error_) {
        std::rethrow_exception(error_);
    }
}

void BackgroundWork::report(const RunProgress& progress) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        progress_ = progress;
    }
    wake();
}

RunProgress BackgroundWork::progress() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

void BackgroundWork::setWakeUp(std::function<void()> wakeUp) {
    const std::lock_guard<std::mutex> lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}

void BackgroundWork::wake() {
    std::function<void()> wakeUp;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that it runs outside the lock: a callback that asks finished() or progress()
        // would otherwise lock mutex_ a second time.
        wakeUp = wakeUp_;
    }
    if (wakeUp) {
        wakeUp();
    }
}

void inBackground(RunView& view, const std::function<void(BackgroundWork&)>& work) {
    BackgroundWork background(work);
    view.waitFor(background);
    // Without this, a waitFor that returned early would let rethrow find error_ still empty and
    // lose the failure.
    background.wait();
    background.rethrow();
}

void inBackground(RunView& view, const std::function<void()>& work) {
    inBackground(view, [&work](BackgroundWork&) { work(); });
}

void RunView::waitFor(BackgroundWork& work) {
    work.wait();
}
