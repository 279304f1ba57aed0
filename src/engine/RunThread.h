#pragma once

#include <QObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

// The one thread preparation runs live on, for the life of its owner: a run's database objects
// are used there, and only there, from its start to its end, while the owner's thread (the
// window's) goes on handling its events. The owner starts a run and hears of its end on its
// own thread; what the run threw comes along.
class RunThread : public QObject {
public:
    explicit RunThread(QObject* parent = nullptr);
    ~RunThread() override;  // waits for the run under way, then ends the thread

    // From the owner's thread, when no run is under way: `run` goes to the thread, and
    // `finished` comes back to the owner's thread once it has returned or thrown.
    void start(std::function<void()> run, std::function<void(std::exception_ptr)> finished);
    bool running() const;
    // Waits, without handling events, until the run under way has ended (at most
    // `milliseconds`); true when none is under way any more. For the way out of a program
    // whose event loop is gone.
    bool wait(int milliseconds);

private:
    QThread thread_;
    QObject worker_;  // lives on thread_, so what is queued to it runs there
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
};
