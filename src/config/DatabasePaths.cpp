#include "DatabasePaths.h"

#include "SettingsPlatform.h"

namespace {

const QString fixedFolder = QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA");

QString fileName(DatabaseKind kind) {
    return kind == DatabaseKind::Zolmar ? QStringLiteral("COPIA-BD-ZOLMAR.FDB")
                                        : QStringLiteral("COPIA-BD-PDV.FDB");
}

QString& overriddenFolder() {
    static QString folder;
    return folder;
}

QString inFolder(const QString& folder, DatabaseKind kind) {
    const QString separator = folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return folder + separator + fileName(kind);
}

}  // namespace

QString databasePath(DatabaseKind kind) {
    if (!overriddenFolder().isEmpty())
        return inFolder(overriddenFolder(), kind);
    if (const QString folder = SettingsPlatform::databaseFolderFromEnvironment(); !folder.isEmpty())
        return inFolder(folder, kind);
    return fixedFolder + QLatin1Char('\\') + fileName(kind);
}

void overrideDatabaseFolderForTests(const QString& folder) {
    overriddenFolder() = folder;
}
