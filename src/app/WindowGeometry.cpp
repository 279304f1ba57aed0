#include "WindowGeometry.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace {

// Qt takes a frame from the window manager's _NET_FRAME_EXTENTS or, without it, by measuring
// the window manager's parent window against its own idea of the window's size. Before the
// window is framed, or while a resize is on its way to the server, that measure yields edges
// of negative width, or a right and a bottom edge alone (the size difference): no frame has
// those. Taken for a frame, they would feed back into the minimum size and grow the window.
bool plausibleFrame(const QMargins& frame) {
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return false;
    return frame.isNull() || frame.left() > 0 || frame.top() > 0;
}

QMargins knownFrame(const QWindow* window) {
    const QMargins frame = window ? window->frameMargins() : QMargins();
    return plausibleFrame(frame) ? frame : QMargins();
}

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
        if (!plausibleFrame(frame) || (frame == frame_ && widget_->size() == size_))
            return;
        frame_ = frame;
        size_ = widget_->size();
        // An applier may add another one; indices stay valid where iterators would not.
        for (std::size_t i = 0; i < appliers_.size(); ++i) appliers_[i](frame_);
    }

    QWidget* widget_;
    QWindow* window_;
    QMargins frame_ = knownFrame(window_);
    QSize size_ = widget_->size();
    std::vector<std::function<void(const QMargins&)>> appliers_;
};

void placeCentred(QWidget* window, const QMargins& frame) {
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
}

}  // namespace

void followFrame(QWidget* window, std::function<void(const QMargins& frame)> apply) {
    FrameWatch::of(window)->add(std::move(apply));
}

void centreOnScreen(QWidget* window, const QMargins& expectedFrame) {
    followFrame(window, [window, expectedFrame, framed = false](const QMargins& frame) mutable {
        // A window of fixed size passes through other sizes while it is being mapped (its X
        // window is made before a message box has sized itself): only its own size counts.
        const bool fixed = window->minimumSize() == window->maximumSize();
        if (framed || (fixed && window->size() != window->minimumSize()))
            return;
        placeCentred(window, frame.isNull() ? expectedFrame : frame);
        framed = !frame.isNull();
    });
}

QMargins frameOf(const QWidget* widget) {
    return knownFrame(widget ? widget->window()->windowHandle() : nullptr);
}
