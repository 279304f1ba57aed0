#include "Patience.h"

#include "Error.h"

#include <QDeadlineTimer>
#include <chrono>
#include <thread>

namespace {

// One try more, by the patience's limits, after `attempts` tries.
bool anotherTry(const Patience& patience, const QDeadlineTimer& deadline, int attempts) {
    if (patience.maxAttempts > 0)
        return attempts < patience.maxAttempts;
    return !deadline.hasExpired();
}

}  // namespace

void retryWhile(const Patience& patience, const std::function<void()>& call,
                const std::function<bool(const Error&)>& lasts,
                const std::function<void()>& waiting) {
    const QDeadlineTimer deadline(patience.limitMs);
    for (int attempts = 1;; ++attempts) {
        try {
            call();
            return;
        } catch (const Error& error) {
            if (!lasts(error) || !anotherTry(patience, deadline, attempts))
                throw;
        }
        if (attempts == 1 && waiting)
            waiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(patience.pauseMs));
    }
}

bool retryUntil(const Patience& patience, const std::function<bool()>& done) {
    const QDeadlineTimer deadline(patience.limitMs);
    for (int attempts = 1;; ++attempts) {
        if (done())
            return true;
        if (!anotherTry(patience, deadline, attempts))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(patience.pauseMs));
    }
}
