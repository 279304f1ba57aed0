#include "ResponseWatch.h"

#include "TimingView.h"

#include <utility>

namespace {
// Short against the 100 ms in which a window must answer, long against a firing's own cost.
constexpr int intervalMs = 5;
}  // namespace

ResponseWatch::ResponseWatch(std::function<void()> onTick) : onTick_(std::move(onTick)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
}

void ResponseWatch::start() {
    lastNs_ = wallNs();
    longestNs_ = 0;
    ticks_ = 0;
    timer_.start();
}

void ResponseWatch::stop() {
    tick();
    timer_.stop();
}

void ResponseWatch::tick() {
    const qint64 now = wallNs();
    if (now - lastNs_ > longestNs_) {
        longestNs_ = now - lastNs_;
        longestEndNs_ = now;
    }
    lastNs_ = now;
    ++ticks_;
    if (onTick_)
        onTick_();
}
