#include "StatusVector.h"

#include "Cp1252.h"
#include "DatabaseError.h"

#include <QByteArray>

void StatusVector::check() const {
    if (failed()) {
        throw DatabaseError(message());
    }
}

QString StatusVector::message() const {
    // fb_interpret advances the pointer it is given, so it works on a copy.
    const ISC_STATUS* cursor = status_;
    QString result;
    char buffer[1024];
    // A status vector holds at most ISC_STATUS_LENGTH / 2 clusters; the bound guards
    // against a malformed vector.
    for (int i = 0; i < ISC_STATUS_LENGTH; ++i) {
        const ISC_LONG length = api_.fb_interpret(buffer, sizeof buffer, &cursor);
        if (length <= 0) {
            break;
        }
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n'))) {
            result += QStringLiteral("\r\n");
        }
        result += fromCp1252(QByteArray(buffer, static_cast<int>(qstrnlen(buffer, length))));
    }
    if (result.endsWith(QLatin1Char('.'))) {
        result.chop(1);
    }
    return result;
}
