/*
 * Receives the stop signals as records read from a descriptor, which a notifier watches from the
 * event loop. One set serves both blocking and reading, so the two can't drift apart.
 */
#include "StopSignals.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
    return set;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    const sigset_t set = stopSignals();
    descriptor_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // Without a descriptor there is no notifier, and `received` is never emitted from here.
    if (descriptor_ < 0)
        return;
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::readSignals);
}

StopSignals::~StopSignals() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void StopSignals::blockInProcess() {
    const sigset_t set = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int StopSignals::exitCodeFor(int signal) {
    // SIGINT, number 2, gives 130.
    return 128 + signal;
}

void StopSignals::readSignals() {
    signalfd_siginfo info{};
    // Takes every record waiting; the non-blocking read fails once none is left, which ends the
    // loop.
    while (::read(descriptor_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        emit received(static_cast<int>(info.ssi_signo));
}
