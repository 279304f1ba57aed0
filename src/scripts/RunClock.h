#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <functional>

// Where the establishment name takes its date, time and time separator from. The system
// clock reads the local date, then the local time; tests fix all three.
struct RunClock {
    std::function<QDate()> today;
    std::function<QTime()> now;
    std::function<QString()> timeSeparator;

    static RunClock system();
};

// The user's regional time separator, derived from the system locale's time format.
QString systemTimeSeparator();
// The separator a Qt time format puts between its hour and minute fields; ":" when none.
QString timeSeparatorOf(const QString& timeFormat);
