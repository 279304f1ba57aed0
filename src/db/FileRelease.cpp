#include "FileRelease.h"

#include "Error.h"

#include <QDeadlineTimer>
#include <chrono>
#include <thread>

void whileFileReleased(const std::function<void()>& call) {
    // isc_already_opened of iberror.h, which the installed headers don't always carry.
    constexpr long alreadyOpened = 335545107;
    constexpr int patienceMs = 5000;
    constexpr auto pause = std::chrono::milliseconds(20);
    const QDeadlineTimer deadline(patienceMs);
    for (;;) {
        try {
            call();
            return;
        } catch (const Error& error) {
            if (!error.holds(alreadyOpened) || deadline.hasExpired()) {
                throw;
            }
        }
        std::this_thread::sleep_for(pause);
    }
}
