#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (and, on Windows, the end of the user's session) as a request to stop,
// delivered on the window's thread. The Firebird client installs handlers of its own for the
// two signals that shut every connection down under the run's feet; ours take their place.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // Puts this object's handlers back where the client library put its own; cheap enough to
    // call before every wait for the database.
    static void reinstall();

    // The exit code a process stopped by the signal conventionally has (128 + its number).
    static int exitCodeFor(int signal);
    // What `received` carries for the end of the session: SIGTERM's number.
    static constexpr int sessionEnd = 15;

signals:
    void received(int signal);

private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
};
