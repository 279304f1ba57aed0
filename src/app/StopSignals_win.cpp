#include "StopSignals.h"

#include <QGuiApplication>

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
#if QT_CONFIG(sessionmanager)
    // The end of the user's session is how Windows asks a window program to stop.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this] { emit received(sessionEnd); });
#endif
}

StopSignals::~StopSignals() = default;

void StopSignals::blockInProcess() {}

int StopSignals::exitCodeFor(int signal) {
    return 128 + signal;
}

void StopSignals::readSignals() {}
