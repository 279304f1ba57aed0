#include "ErrorDisplay.h"

#include "ApplicationSetup.h"
#include "BlankWrap.h"
#include "Error.h"
#include "ToolMessageBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(const QString& message) {
    ToolMessageBox box(QMessageBox::Critical, applicationTitle, errorBoxText(message),
                       QMessageBox::Ok, QApplication::activeWindow());
    // A path in the message (a settings file, a database) stays whole on its line.
    wrapAtBlanks(box);
    box.exec();
}

void showApplicationErrorBox(const QString& text) {
    ToolMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text,
                       QMessageBox::Ok, nullptr);
    wrapAtBlanks(box);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

namespace {

void showStartupFailure(const QString& kind, const QString& message) {
    const QString text =
        QStringLiteral("Exception %1 in module %2.\n%3")
            .arg(kind, QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                 errorBoxText(message));
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);

    // On the offscreen platform there is no screen and nobody to answer the box: stderr is
    // then the only place the failure can be read, and waiting would hang the process.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    showApplicationErrorBox(text);
}

}  // namespace

void showStartupFailure(const Error& error) {
    showStartupFailure(error.className(), error.message());
}

void showStartupFailure(const std::exception& error) {
    showStartupFailure(QStringLiteral("std::exception"), messageOf(error));
}
