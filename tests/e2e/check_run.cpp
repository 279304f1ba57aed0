// For scripts/test-windows: what a run of the installed tool, driven through its window under
// Wine, left in a sample database at its real path, checked as test_e2e checks the runs it
// makes itself. Not a test of its own: the script calls it before and after the run.
//   PREPARA_CHECK_MODE=prepare  the sample gets the outcome's extra rows, then a copy of it
//                               is kept at PREPARA_CHECK_BEFORE
//   PREPARA_CHECK_MODE=verify   every set column, emptied table and spot row as expected,
//                               everything else as in the copy; with PREPARA_CHECK_LOG, the
//                               window's log (a UTF-8 text file) as the run must write it
// PREPARA_CHECK_KIND is ZOLMAR or PDV, PREPARA_CHECK_FILE the sample; for ZOLMAR,
// PREPARA_CHECK_FROM and PREPARA_CHECK_TO (ISO date and time) bound the run, whose clock
// names the establishments. The reset passwords are those of SettingsHome::valid().
// PREPARA_CHECK_OWN_WRITES_ONLY=1: the engine counts the run's own writes only (Firebird 2.5's
// classic engine), so the log says what it could not check.
#include "ExpectedOutcome.h"
#include "LogCompare.h"
#include "OutcomeChecks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTest>

class CheckRun : public QObject {
    Q_OBJECT

    static QString setting(const char* name) { return qEnvironmentVariable(name); }

private slots:
    void check() {
        const bool zolmar = setting("PREPARA_CHECK_KIND") == QLatin1String("ZOLMAR");
        const QString file = setting("PREPARA_CHECK_FILE");
        const QString before = setting("PREPARA_CHECK_BEFORE");
        QVERIFY(!file.isEmpty() && !before.isEmpty());
        ExpectedOutcome outcome = zolmar ? zolmarOutcome(QStringLiteral("ABC"), QString())
                                         : pdvOutcome(QStringLiteral("123"));
        if (setting("PREPARA_CHECK_MODE") == QLatin1String("prepare")) {
            runStatements(file, outcome.extraRows);
            QFile::remove(before);
            QVERIFY(QFile::copy(file, before));
            return;
        }
        QCOMPARE(setting("PREPARA_CHECK_MODE"), QStringLiteral("verify"));
        if (zolmar) {
            const QString name = singleEstablishmentName(file);
            const QDateTime from =
                QDateTime::fromString(setting("PREPARA_CHECK_FROM"), Qt::ISODate);
            const QDateTime to = QDateTime::fromString(setting("PREPARA_CHECK_TO"), Qt::ISODate);
            QVERIFY(from.isValid() && to.isValid());
            QVERIFY2(establishmentNamesBetween(from, to).contains(name), qPrintable(name));
            outcome = zolmarOutcome(QStringLiteral("ABC"), name);
        }
        const Snapshot untouched = untouchedColumns(before, outcome);
        QVERIFY(!untouched.isEmpty());
        verifyOutcome(file, outcome, untouched);
        if (QTest::currentTestFailed())
            return;
        const QString logFile = setting("PREPARA_CHECK_LOG");
        if (!logFile.isEmpty()) {
            QFile log(logFile);
            QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
            QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
            while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
            PREPARA_COMPARE_LOG(
                lines, expectedLog(outcome.titles,
                                   setting("PREPARA_CHECK_OWN_WRITES_ONLY") == QLatin1String("1")));
        }
    }
};

QTEST_GUILESS_MAIN(CheckRun)
#include "check_run.moc"
