/*
 * Quotes text for SQL by doubling the delimiter inside it: d'água becomes 'd''água'.
 */
#include "SqlText.h"

QString sqlLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString sqlIdentifier(const QString& name, unsigned short dialect) {
    // Below dialect 3 double quotes delimit strings, not names.
    if (dialect < 3)
        return name;
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
