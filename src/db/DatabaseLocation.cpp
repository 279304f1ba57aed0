/*
 * Splits a connection string at its first colon into server and file, and puts the same server in
 * front of another file or the service manager's name.
 */
#include "DatabaseLocation.h"

namespace {

bool isDriveLetter(const QString& text, qsizetype colon) {
    return colon == 1 && text.at(0).isLetter() && text.at(0).unicode() < 0x80;
}

}  // namespace

DatabaseLocation DatabaseLocation::parse(const QString& connectionString) {
    DatabaseLocation location;
    location.file = connectionString;
    if (connectionString.contains(QStringLiteral("://")) ||
        connectionString.startsWith(QStringLiteral("\\\\"))) {
        // The whole string stays in file and server stays empty, so connectionStringFor() adds no
        // prefix for these forms.
        location.plain = false;
        return location;
    }
    const qsizetype colon = connectionString.indexOf(QLatin1Char(':'));
    // "HOST/3050:/data/a.fdb" gives server "HOST/3050"; "C:\a.fdb", a leading colon or no colon
    // stays local.
    if (colon <= 0 || isDriveLetter(connectionString, colon)) {
        return location;
    }
    location.server = connectionString.left(colon);
    location.file = connectionString.mid(colon + 1);
    return location;
}

QString DatabaseLocation::connectionStringFor(const QString& otherFile) const {
    return server.isEmpty() ? otherFile : server + QLatin1Char(':') + otherFile;
}

QString DatabaseLocation::serviceName() const {
    return connectionStringFor(QStringLiteral("service_mgr"));
}
