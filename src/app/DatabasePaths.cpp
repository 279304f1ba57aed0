#include "DatabasePaths.h"

namespace {

const QString fixedFolder = QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA");

QString fileName(int kind) {
    return kind == 0 ? QStringLiteral("COPIA-BD-ZOLMAR.FDB") : QStringLiteral("COPIA-BD-PDV.FDB");
}

}  // namespace

QString databasePath(int kind) {
#ifndef Q_OS_WIN
    const QString folder = qEnvironmentVariable("PREPARA_BD_COPIA_DIR");
    // Set but empty counts as unset: it would otherwise name the root folder.
    if (!folder.isEmpty()) {
        const QString separator =
            folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
        return folder + separator + fileName(kind);
    }
#endif
    return fixedFolder + QLatin1Char('\\') + fileName(kind);
}
