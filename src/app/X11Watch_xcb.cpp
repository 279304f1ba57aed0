#include "X11Watch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

// Qt reads every X event through its native event filters first; this one only looks.
class DestroyWatch : public QObject, public QAbstractNativeEventFilter {
public:
    DestroyWatch(QWidget* window, std::function<void()> onDestroyed)
        : QObject(window), window_(window), onDestroyed_(std::move(onDestroyed)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~DestroyWatch() override {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !window_)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
            return false;
        // When Qt destroys a window of its own, the widget holds another handle or none by
        // the time the server's notice arrives, so only a foreign destruction matches.
        const WId destroyed = static_cast<const xcb_destroy_notify_event_t*>(message)->window;
        if (destroyed != 0 && destroyed == window_->internalWinId())
            QMetaObject::invokeMethod(this, onDestroyed_, Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> onDestroyed_;
};

}  // namespace

void watchForeignDestroy(QWidget* window, std::function<void()> onDestroyed) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        new DestroyWatch(window, std::move(onDestroyed));
}

namespace {

std::function<void()>& beforeExit() {
    static std::function<void()> call;
    return call;
}
QtMessageHandler previousHandler = nullptr;

bool connectionBroken() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection);
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler)
        previousHandler(type, context, message);
    // The window's thread is the one Qt ends the program from; any other may not wait for it.
    if (type == QtWarningMsg && beforeExit() && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread() && connectionBroken()) {
        const std::function<void()> call = std::move(beforeExit());
        beforeExit() = nullptr;
        call();
    }
}

}  // namespace

void watchConnectionLoss(std::function<void()> call) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    beforeExit() = std::move(call);
    previousHandler = qInstallMessageHandler(onMessage);
}
