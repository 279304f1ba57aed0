#pragma once

#include <QTimer>
#include <functional>

// How long the thread's event loop went without handling events: a timer at a short
// interval on that thread fires only when the loop runs, so the longest gap between two of
// its firings (and from the start to the first, and from the last to the stop) is the longest
// time the window could not answer. Belongs to the benchmark, not to the window it watches.
class ResponseWatch {
public:
    // `onTick` runs at each firing, on the watched thread.
    explicit ResponseWatch(std::function<void()> onTick = {});

    void start();
    void stop();
    double longestGapMs() const { return longestNs_ / 1e6; }
    // Where the longest gap ended, on wallNs()'s clock.
    qint64 longestGapEndNs() const { return longestEndNs_; }
    int ticks() const { return ticks_; }

private:
    void tick();

    QTimer timer_;
    std::function<void()> onTick_;
    qint64 lastNs_ = 0, longestNs_ = 0, longestEndNs_ = 0;
    int ticks_ = 0;
};
