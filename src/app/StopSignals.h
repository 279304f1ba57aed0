#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (and, on Windows, the end of the user's session) as a request to
// stop, delivered on the window's thread.
//
// On Linux the signals never reach a handler: main() blocks them in every thread before any
// other exists (blockInProcess), and this object reads them from a signalfd. So the Firebird
// client, which installs handlers of its own for SIGINT and SIGTERM that shut every
// connection down under the run's feet, never sees them, whichever thread they are sent to.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // From main(), before any thread is started: the stop signals are held for this object in
    // this thread and in every thread started after it. Without it (tests) they keep their
    // default action.
    static void blockInProcess();

    // The exit code a process stopped by the signal conventionally has (128 + its number).
    static int exitCodeFor(int signal);
    // What `received` carries for the end of the session: SIGTERM's number.
    static constexpr int sessionEnd = 15;

signals:
    void received(int signal);

private:
    void readSignals();
    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
