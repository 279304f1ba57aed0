#include "WindowGeometry.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <vector>

namespace {

// Watches one window's frame; lives as long as the window's platform window.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QWindow* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

    static FrameWatch* of(QWidget* widget) {
        QWindow* window = widget->window()->windowHandle();
        if (!window) {
            widget->window()->winId();  // a window being shown has one; make sure of it
            window = widget->window()->windowHandle();
        }
        if (auto* watch = window->findChild<FrameWatch*>(QString(), Qt::FindDirectChildrenOnly))
            return watch;
        return new FrameWatch(window);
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
        const QMargins frame = window_->frameMargins();
        if (frame == frame_)
            return;
        frame_ = frame;
        // An applier may add another one; indices stay valid where iterators would not.
        for (std::size_t i = 0; i < appliers_.size(); ++i) appliers_[i](frame_);
    }

    QWindow* window_;
    QMargins frame_ = window_->frameMargins();
    std::vector<std::function<void(const QMargins&)>> appliers_;
};

void placeCentred(QWidget* window, const QMargins& frame) {
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize outer = window->size().grownBy(frame);
    const QPoint frameTopLeft(area.x() + (area.width() - outer.width()) / 2,
                              area.y() + (area.height() - outer.height()) / 2);
    // The inner geometry: where Qt puts the frame itself depends on a frame it may not know.
    window->setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), window->size()));
}

}  // namespace

void followFrame(QWidget* window, std::function<void(const QMargins& frame)> apply) {
    FrameWatch::of(window)->add(std::move(apply));
}

void centreOnScreen(QWidget* window, const QMargins& expectedFrame) {
    followFrame(window, [window, expectedFrame, framed = false](const QMargins& frame) mutable {
        if (framed)
            return;
        placeCentred(window, frame.isNull() ? expectedFrame : frame);
        framed = !frame.isNull();
    });
}

QMargins frameOf(const QWidget* widget) {
    const QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
    return window ? window->frameMargins() : QMargins();
}
