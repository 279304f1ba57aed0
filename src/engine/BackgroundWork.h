#pragma once

#include <QString>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class RunView;

// How far a long piece of work has got, for the window to show beside the status line (the
// log and the status line keep their texts). An empty text shows nothing.
struct RunProgress {
    QString text;
    int done = 0;
    int total = 0;  // 0: no count to show
    bool operator==(const RunProgress& other) const {
        return text == other.text && done == other.done && total == other.total;
    }
};

// A call into the database that may take minutes, run on a thread of its own so the window
// goes on answering (repainting, moving, noting a close request) while it waits. Only the
// work touches the database objects until it has ended; the window's own thread just waits.
class BackgroundWork {
public:
    explicit BackgroundWork(std::function<void(BackgroundWork&)> work);
    ~BackgroundWork();  // waits for the work to end
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    bool finished() const;
    void wait();
    // Once finished: throws what the work threw.
    void rethrow() const;

    // From the work's thread.
    void report(const RunProgress& progress);
    // From any thread: the latest report.
    RunProgress progress() const;

    // Called from the work's thread after each report and once the work has ended, so a
    // waiting event loop wakes up; set before the view waits.
    void setWakeUp(std::function<void()> wakeUp);

private:
    void wake();

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
    std::exception_ptr error_;
    RunProgress progress_;
    std::function<void()> wakeUp_;
    std::thread thread_;
};

// Runs `work` on its own thread while the view waits for it, and passes on what it threw.
void inBackground(RunView& view, const std::function<void(BackgroundWork&)>& work);
void inBackground(RunView& view, const std::function<void()>& work);
