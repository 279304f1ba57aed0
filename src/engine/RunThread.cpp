/*
 * Hands runs to a worker thread through Qt's event queues and brings the outcome back the same
 * way. start() sets running_ and queues the work; the worker clears the flag, wakes wait() and
 * queues the callback. mutex_ guards running_ between the two threads.
 */
#include "RunThread.h"

#include <QMetaObject>
#include <chrono>

RunThread::RunThread(QObject* parent) : QObject(parent) {
    thread_.setObjectName(QStringLiteral("PreparationRun"));
    worker_.moveToThread(&thread_);
    thread_.start();
}

RunThread::~RunThread() {
    // Comes before quit(), which could otherwise end the event loop with a queued run not yet
    // begun.
    wait(-1);
    thread_.quit();
    thread_.wait();
}

void RunThread::start(std::function<void()> run, std::function<void(std::exception_ptr)> finished) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set before the run is queued, so a wait() right after start() already blocks.
        running_ = true;
    }
    QMetaObject::invokeMethod(
        &worker_,
        [this, run = std::move(run), finished = std::move(finished)] {
            std::exception_ptr error;
            try {
                run();
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // Cleared before `finished` is queued, so running() can be false while the
                // callback is still to come.
                running_ = false;
            }
            ended_.notify_all();
            QMetaObject::invokeMethod(
                this, [finished, error] { finished(error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool RunThread::running() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

bool RunThread::wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto idle = [this] { return !running_; };
    if (milliseconds < 0) {
        ended_.wait(lock, idle);
        return true;
    }
    return ended_.wait_for(lock, std::chrono::milliseconds(milliseconds), idle);
}
