/*
 * Supplies the date, the time and the regional time separator, which is found by scanning the
 * locale's short time format past its hour letters.
 */
#include "RunClock.h"

#include <QLocale>

RunClock RunClock::system() {
    return {&QDate::currentDate, &QTime::currentTime, &systemTimeSeparator};
}

QString systemTimeSeparator() {
    // Qt keeps no separate time separator; the locale's short time format carries it.
    return timeSeparatorOf(QLocale::system().timeFormat(QLocale::ShortFormat));
}

QString timeSeparatorOf(const QString& format) {
    const auto isHour = [](QChar c) { return c == QLatin1Char('h') || c == QLatin1Char('H'); };
    qsizetype i = 0;
    while (i < format.size() && !isHour(format.at(i))) ++i;
    while (i < format.size() && isHour(format.at(i))) ++i;
    // Letters and quotes are skipped: H.mm gives a dot, while HH'h'mm reaches the minutes and
    // falls back to a colon.
    for (; i < format.size() && format.at(i) != QLatin1Char('m'); ++i) {
        const QChar c = format.at(i);
        if (!c.isLetter() && c != QLatin1Char('\''))
            return QString(c);
    }
    return QStringLiteral(":");
}
