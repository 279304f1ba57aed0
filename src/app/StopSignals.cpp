/*
 * Turns SIGTERM and SIGINT, and the end of the session where Qt manages sessions, into the
 * `received` signal. The handler writes the signal's number as one byte to a pipe; a notifier on
 * the other end has readPipe emit it from the event loop. The pipe belongs to the process and,
 * once made, is reused by later objects.
 */
#include "StopSignals.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef Q_OS_UNIX
int pipeEnds[2] = {-1, -1};

// Async-signal-safe: one byte down the pipe, read on the window's thread.
void onSignal(int signal) {
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

// With no new action given, sigaction only reports the current one.
bool ours(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onSignal;
}

void installFor(int signal) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}
#endif

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    if (pipeEnds[0] < 0 && ::pipe(pipeEnds) == 0) {
        // Non-blocking, so a full pipe can't hang the handler and an empty one ends readPipe's
        // loop.
        for (const int end : pipeEnds) {
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
            ::fcntl(end, F_SETFL, O_NONBLOCK);
        }
    }
    if (pipeEnds[0] >= 0) {
        notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::readPipe);
        reinstall();
    }
#endif
#if QT_CONFIG(sessionmanager)
    // The end of the user's session, which is how Windows asks a window program to stop.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this] { emit received(sessionEnd); });
#endif
}

StopSignals::~StopSignals() = default;

void StopSignals::reinstall() {
#ifdef Q_OS_UNIX
    if (pipeEnds[1] < 0)
        return;
    // A signal that still has this handler is left alone, so repeated calls do no harm.
    for (const int signal : {SIGTERM, SIGINT})
        if (!ours(signal))
            installFor(signal);
#endif
}

int StopSignals::exitCodeFor(int signal) {
    return 128 + signal;
}

void StopSignals::readPipe() {
#ifdef Q_OS_UNIX
    char number = 0;
    while (::read(pipeEnds[0], &number, 1) == 1) emit received(number);
#endif
}
