#include "WindowGeometry.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <vector>

namespace {

// Watches the frame of one window; lives as long as the window's platform window.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* widget, QWindow* window)
        : QObject(window), widget_(widget), window_(window) {
        window->installEventFilter(this);
    }

    static FrameWatch* of(QWidget* widget) {
        widget = widget->window();
        QWindow* window = widget->windowHandle();
        if (!window) {
            widget->winId();  // a window being shown has one; make sure of it
            window = widget->windowHandle();
        }
        if (auto* watch = window->findChild<FrameWatch*>(QString(), Qt::FindDirectChildrenOnly))
            return watch;
        return new FrameWatch(widget, window);
    }

    void add(std::function<void(const QMargins&)> apply) {
        appliers_.push_back(std::move(apply));
        appliers_.back()(frame_);
    }

protected:
    // The frame arrives with one of these: the window manager reparents the window, moves it
    // into its frame and maps it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Expose || event->type() == QEvent::Move ||
             event->type() == QEvent::Resize))
            update();
        return false;
    }

private:
    void update() {
        // Without _NET_FRAME_EXTENTS Qt measures the frame against its own idea of the
        // window's size, which lags behind a resize made while the window is being shown (a
        // message box sizes itself then): a frame read meanwhile is off by the difference.
        if (window_->size() != widget_->size())
            return;
        const QMargins frame = window_->frameMargins();
        if (frame == frame_)
            return;
        frame_ = frame;
        // An applier may add another one; indices stay valid where iterators would not.
        for (std::size_t i = 0; i < appliers_.size(); ++i) appliers_[i](frame_);
    }

    QWidget* widget_;
    QWindow* window_;
    QMargins frame_ = window_->frameMargins();
    std::vector<std::function<void(const QMargins&)>> appliers_;
};

// Returns where the window's inner top-left corner is now.
QPoint placeCentred(QWidget* window, const QMargins& frame) {
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        const QSize outer = window->size().grownBy(frame);
        const QPoint frameTopLeft(area.x() + (area.width() - outer.width()) / 2,
                                  area.y() + (area.height() - outer.height()) / 2);
        // The inner geometry: where Qt puts the frame itself depends on a frame it may not
        // know yet.
        window->setGeometry(
            QRect(frameTopLeft + QPoint(frame.left(), frame.top()), window->size()));
    }
    return window->geometry().topLeft();
}

}  // namespace

void followFrame(QWidget* window, std::function<void(const QMargins& frame)> apply) {
    FrameWatch::of(window)->add(std::move(apply));
}

void centreOnScreen(QWidget* window, const QMargins& expectedFrame) {
    // Placed again with each new frame for as long as it stays where it was put: once the
    // user or the window manager has moved it (maximised it, say), its place is theirs.
    followFrame(window, [window, expectedFrame, placed = std::optional<QPoint>(),
                         moved = false](const QMargins& frame) mutable {
        moved = moved || (placed && window->geometry().topLeft() != *placed);
        if (!moved)
            placed = placeCentred(window, frame.isNull() ? expectedFrame : frame);
    });
}

QMargins frameOf(const QWidget* widget) {
    const QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
    return window ? window->frameMargins() : QMargins();
}
