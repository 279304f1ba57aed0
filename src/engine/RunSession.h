#pragma once

#include "PreparationStep.h"

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

class ClientLibrary;
class RunView;

// What a run needs besides the file its view names: the script and the login of DB_GERAL.
struct RunRequest {
    Script script;
    QString userName;
    QString password;  // empty: none passed
    // What the run tells and asks; kept alive until the run has returned.
    std::shared_ptr<RunView> view;
};

// How a run ended, as its owner learns it once the run's thread is done with it.
struct RunEnd {
    std::exception_ptr error;  // what the run threw ("Operação Cancelada", a clean-up's failure)
    // DB_GERAL and TR_GERAL after the clean-up, which skips the close when its commit fails.
    bool connected = false;
    bool transactionActive = false;
};

// The owner of preparation runs, and the only way to start, stop and wait for one: the
// window, the tests and the benchmark all go through it.
//
// It owns the thread runs live on, for its own life, and the run's database objects DB_GERAL,
// TR_GERAL and QRY_GERAL, which are made on that thread, used there alone and destroyed there:
// nothing outside the session can reach them. A run reaches its window only through its
// RunView, and every stop from outside goes through requestStop(), which hands it to the run's
// Cancellation.
class RunSession : public QObject {
public:
    explicit RunSession(std::shared_ptr<const ClientLibrary> library, QObject* parent = nullptr);
    // Stops a run under way and waits for its clean-up, at most Patiences::runCleanUpMs:
    // a clean-up that hangs (a dead server's link) is left to the journal beside the file,
    // and its thread to the process's end.
    ~RunSession() override;
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // From the owner's thread, when no run is under way (false otherwise, and nothing starts):
    // the run goes to the session's thread, and `ended`, when given, follows on the owner's
    // thread once the run has returned (its event loop must run for it).
    bool start(RunRequest request, std::function<void(const RunEnd&)> ended = {});
    // The same, returning once the run has ended, without an event loop: for the tests and the
    // headless benchmark.
    RunEnd run(RunRequest request);

    // Any thread.
    bool running() const;
    // Stops the run under way, if any: the call under way is cancelled, no further step runs,
    // no rewrite starts or goes on, and the run returns through its clean-up.
    void requestStop();
    // Waits, without handling events, until no run is under way, at most `milliseconds`
    // (-1: as long as it takes); true when none is.
    bool wait(int milliseconds);
    // The end of the last run that ended.
    RunEnd lastEnd() const;

    // Every run's view passes through the filter before the run sees it: for an instrument (the
    // benchmark's timing) that watches what a run tells its window. Owner's thread, while idle.
    using ViewFilter = std::function<std::shared_ptr<RunView>(std::shared_ptr<RunView>)>;
    void setViewFilter(ViewFilter filter);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    ViewFilter filter_;
    std::thread thread_;
};
