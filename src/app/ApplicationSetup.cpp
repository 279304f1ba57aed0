#include "ApplicationSetup.h"

#include "QtTranslation.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>

void configureApplication(QApplication& application) {
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows")))
        application.setStyle(classic);
    installQtTranslation(application);

    // The images come from the icon resources linked into the executable; a test binary
    // without them simply keeps the platform's default icon.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 72, 96, 128, 256}) {
        const QString file = QStringLiteral(":/icons/preparabdcopia-%1.png").arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}
