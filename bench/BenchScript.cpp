/*
 * Builds the benchmark's script from a fixed name, date, time and separator, so repeated calls
 * agree, and turns it into text that isql-fb can read.
 */
#include "BenchScript.h"

#include "Cp1252.h"
#include "ZolmarScript.h"

Script benchScript() {
    const RunClock clock{[] { return QDate(2024, 3, 5); }, [] { return QTime(14, 7, 9); },
                         [] { return QStringLiteral(":"); }};
    return zolmarScript(QStringLiteral("ABC"), clock);
}

QByteArray isqlInput(const Script& script) {
    QString text;
    for (const PreparationStep& step : script)
        text += step.statement() + QStringLiteral(";\nCOMMIT;\n");
    return toCp1252(text);
}
