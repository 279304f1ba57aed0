#pragma once

#include "Cancellation.h"
#include "Database.h"
#include "Error.h"
#include "PreparationRun.h"
#include "PreparationStep.h"
#include "Query.h"
#include "RecordingView.h"
#include "TestDatabase.h"
#include "Transaction.h"

#include <exception>
#include <thread>

// The window's three database objects and the stop of its run, for one run. A password is
// given only where the run may go through the server.
struct RunObjects {
    Database database{testLibrary()};
    Transaction transaction{database};
    Query query{database, transaction};
    Cancellation cancellation;
    explicit RunObjects(const QString& password = QString()) {
        database.setUserName(QStringLiteral("SYSDBA"));
        database.setPassword(password);
    }
    PreparationRun run(RecordingView& view) {
        return {view, database, transaction, query, cancellation};
    }
};

// A run on a thread of its own, as the window starts one, while the test's thread acts on the
// database and waits for moments of the run through the view (RecordingView::waitUntil).
//
//     BackgroundRun run(objects, view, script);
//     QVERIFY(view.waitForProgress("Copiando"));
//     objects.cancellation.request();
//     QCOMPARE(run.join(), QString());
class BackgroundRun {
public:
    BackgroundRun(RunObjects& objects, RecordingView& view, Script script)
        : thread_([this, &objects, &view, script = std::move(script)] {
              try {
                  objects.run(view).run(script);
              } catch (const std::exception& error) {
                  thrown_ = messageOf(error);
              }
              view.runReturned();
          }) {}
    ~BackgroundRun() { join(); }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // Waits for the run's end; the message of what it threw, empty when nothing.
    QString join() {
        if (thread_.joinable())
            thread_.join();
        return thrown_;
    }

private:
    QString thrown_;
    std::thread thread_;
};
