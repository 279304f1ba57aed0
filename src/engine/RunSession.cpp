#include "RunSession.h"

#include "Cancellation.h"
#include "Database.h"
#include "Patience.h"
#include "PreparationRun.h"
#include "Query.h"
#include "RunView.h"
#include "Transaction.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// The run's database objects, as the window of old owned them: made on the session's thread,
// used there alone, destroyed there.
struct RunObjects {
    explicit RunObjects(std::shared_ptr<const ClientLibrary> library)
        : DB_GERAL(std::move(library)), TR_GERAL(DB_GERAL), QRY_GERAL(DB_GERAL, TR_GERAL) {}
    Database DB_GERAL;
    Transaction TR_GERAL;
    Query QRY_GERAL;
};

}  // namespace

// What the session and its thread share. The thread holds it too, so a thread left behind by
// a session that could not wait for it any longer still has everything it uses.
struct RunSession::Shared {
    std::shared_ptr<const ClientLibrary> library;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // The run handed to the thread, until it takes it.
    struct Job {
        RunRequest request;
        std::function<void(const RunEnd&)> ended;
    };
    std::optional<Job> job;
    bool running = false;
    bool closing = false;
    bool threadDone = false;
    std::unique_ptr<Cancellation> stop;  // of the run under way
    RunEnd last;
    // Where `ended` is delivered: the session itself, on its owner's thread.
    QPointer<QObject> owner;

    void loop();
    RunEnd execute(RunObjects& objects, const RunRequest& request, Cancellation& cancellation);
};

void RunSession::Shared::loop() {
    QThread::currentThread()->setObjectName(QStringLiteral("PreparationRun"));
    std::optional<RunObjects> objects;
    objects.emplace(library);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return closing || job.has_value(); });
        if (!job)
            break;
        Job taken = std::move(*job);
        job.reset();
        Cancellation* cancellation = stop.get();
        lock.unlock();

        const RunEnd end = execute(*objects, taken.request, *cancellation);
        // The view goes here, on this thread, with the run that used it.
        taken.request.view.reset();

        lock.lock();
        // The stop's own thread is joined before anyone hears of the end: an exit() may follow.
        std::unique_ptr<Cancellation> done = std::move(stop);
        lock.unlock();
        done.reset();
        lock.lock();
        last = end;
        running = false;
        changed.notify_all();
        if (taken.ended && owner) {
            QMetaObject::invokeMethod(
                owner.data(), [ended = std::move(taken.ended), end] { ended(end); },
                Qt::QueuedConnection);
        }
    }
    lock.unlock();
    // Commits and detaches whatever a run left attached (a clean-up whose commit failed).
    objects.reset();
    lock.lock();
    threadDone = true;
    changed.notify_all();
}

RunEnd RunSession::Shared::execute(RunObjects& objects, const RunRequest& request,
                                   Cancellation& cancellation) {
    RunEnd end;
    objects.DB_GERAL.setUserName(request.userName);
    objects.DB_GERAL.setPassword(request.password);
    try {
        PreparationRun(*request.view, objects.DB_GERAL, objects.TR_GERAL, objects.QRY_GERAL,
                       cancellation)
            .run(request.script);
    } catch (...) {
        end.error = std::current_exception();
    }
    end.connected = objects.DB_GERAL.connected();
    end.transactionActive = objects.TR_GERAL.active();
    return end;
}

RunSession::RunSession(std::shared_ptr<const ClientLibrary> library, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->library = std::move(library);
    shared_->owner = this;
    thread_ = std::thread([shared = shared_] { shared->loop(); });
}

RunSession::~RunSession() {
    requestStop();
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->owner = nullptr;
    shared_->closing = true;
    shared_->changed.notify_all();
    const bool done =
        shared_->changed.wait_for(lock, std::chrono::milliseconds(Patiences::runCleanUpMs),
                                  [this] { return shared_->threadDone; });
    lock.unlock();
    // A thread whose clean-up hangs is left to end with the process; what it uses lives as long
    // as it does.
    if (done)
        thread_.join();
    else
        thread_.detach();
}

bool RunSession::start(RunRequest request, std::function<void(const RunEnd&)> ended) {
    if (filter_)
        request.view = filter_(std::move(request.view));
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->running || shared_->closing)
        return false;
    shared_->running = true;
    shared_->stop = std::make_unique<Cancellation>();
    shared_->job = Shared::Job{std::move(request), std::move(ended)};
    shared_->changed.notify_all();
    return true;
}

RunEnd RunSession::run(RunRequest request) {
    if (!start(std::move(request)))
        return lastEnd();
    wait(-1);
    return lastEnd();
}

bool RunSession::running() const {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->running;
}

void RunSession::requestStop() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->stop)
        shared_->stop->request();
}

bool RunSession::wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    const auto idle = [this] { return !shared_->running; };
    if (milliseconds < 0) {
        shared_->changed.wait(lock, idle);
        return true;
    }
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), idle);
}

RunEnd RunSession::lastEnd() const {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->last;
}

void RunSession::setViewFilter(ViewFilter filter) {
    filter_ = std::move(filter);
}
