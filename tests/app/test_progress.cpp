// The count inside the progress bar, read off the pixels: at every fill, at the window's usual
// and smallest sizes and in each style the tool can run under, each character of "n de N"
// stands out from what lies behind it. Offscreen the pixels are those of the window's backing
// store; countReadableOnXvfb runs the same cases again in a process of this executable on an X
// server of its own, and reads them there off the screen.
#include "ApplicationSetup.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "WindowView.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#include <csignal>
#endif

namespace {

// Set in the process that countReadableOnXvfb starts: the pixels come from the X server.
const char* const onScreenVariable = "PREPARA_PROGRESS_ON_SCREEN";

const QString phase = QStringLiteral("Executando os comandos do processo");
const int total = 43;

// The WCAG contrast ratio of two colours, from 1 to 21; small text reads with ease from 4.5.
double luminance(QRgb colour) {
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// What the bar shows now, as the window's pixels hold it (the backing store offscreen, the
// screen under X): painted first, so that nothing waits in the event queue.
QImage pixelsOf(QProgressBar* bar) {
    bar->repaint();
    const QPoint at = bar->mapTo(bar->window(), QPoint());
    return bar->screen()
        ->grabWindow(bar->window()->winId(), at.x(), at.y(), bar->width(), bar->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// How much of each pixel of the bar its text covers, laid out where a progress bar puts it
// (the style's label rectangle, the bar's alignment), in the bar's font; and where each
// character of the text starts and ends.
struct TextCover {
    QImage coverage;                    // alpha: 255 where a glyph covers the pixel whole
    QList<QPair<int, int>> characters;  // [first column, column past the last)
};
TextCover coverOf(const QProgressBar* bar, const QString& text) {
    QStyleOptionProgressBar option;
    option.initFrom(bar);
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.progress = bar->value();
    option.text = text;
    option.textAlignment = bar->alignment();
    option.textVisible = true;
    const QRect label = bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, bar);
    TextCover cover;
    cover.coverage = QImage(bar->size(), QImage::Format_ARGB32_Premultiplied);
    cover.coverage.fill(Qt::transparent);
    QRect placed;
    {
        QPainter painter(&cover.coverage);
        painter.setFont(bar->font());
        painter.setPen(Qt::black);
        painter.drawText(label, int(bar->alignment() | Qt::AlignVCenter) | Qt::TextSingleLine, text,
                         &placed);
    }
    const QFontMetricsF metrics(bar->font());
    for (qsizetype n = 0; n < text.size(); ++n)
        cover.characters.append(
            {qRound(placed.left() + metrics.horizontalAdvance(text.left(n))),
             qRound(placed.left() + metrics.horizontalAdvance(text.left(n + 1)))});
    return cover;
}

// Each character whose glyph does not stand out from what lies behind it: the median contrast
// between the pixels the glyph covers (almost) whole, as shown, and the same pixels without
// the text, under 4.5. Empty when all are readable.
QStringList unreadable(const QString& text, const TextCover& cover, const QImage& shown,
                       const QImage& behind) {
    QStringList found;
    for (qsizetype n = 0; n < text.size(); ++n) {
        if (text[n].isSpace())
            continue;
        QList<double> ratios;
        const auto [first, past] = cover.characters[n];
        for (int y = 0; y < cover.coverage.height(); ++y)
            for (int x = qMax(0, first); x < qMin(past, cover.coverage.width()); ++x)
                if (qAlpha(cover.coverage.pixel(x, y)) >= 204)
                    ratios.append(contrast(shown.pixel(x, y), behind.pixel(x, y)));
        if (ratios.size() < 3) {
            found.append(QStringLiteral("'%1' covers %2 pixels").arg(text[n]).arg(ratios.size()));
            continue;
        }
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios[ratios.size() / 2];
        if (median < 4.5)
            found.append(QStringLiteral("'%1' (character %2) at %3:1")
                             .arg(text[n])
                             .arg(n)
                             .arg(median, 0, 'f', 2));
    }
    return found;
}

}  // namespace

class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        configureApplication(*qApp);
        qApp->setQuitOnLastWindowClosed(false);
        if (qEnvironmentVariableIsSet(onScreenVariable))
            QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // The classic Windows style, which the tool sets everywhere, and Fusion, Qt's own on Linux;
    // both are part of Qt Widgets on every system. Each at the window's usual size and at its
    // smallest, where the bar is narrower.
    void countReadable_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("smallest");
        for (const QString& style :
             QStringList{QStringLiteral("Windows"), QStringLiteral("Fusion")}) {
            QTest::addRow("%s, usual size", qPrintable(style)) << style << false;
            QTest::addRow("%s, smallest size", qPrintable(style)) << style << true;
        }
    }
    void countReadable() {
        QFETCH(QString, style);
        QFETCH(bool, smallest);
        QVERIFY2(QStyleFactory::keys().contains(style, Qt::CaseInsensitive),
                 qPrintable(QStyleFactory::keys().join(QLatin1Char(' '))));
        QApplication::setStyle(style);
        const auto classicAgain = qScopeGuard([] { configureApplication(*qApp); });

        SettingsHome home;
        Tfrm_Ofusca_Dados w(testLibrary());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (smallest) {
            w.resize(w.minimumSize());
            QTRY_COMPARE(w.size(), w.minimumSize());
        }
        auto* panel = w.findChild<QWidget*>(QStringLiteral("pnl_Progresso"));
        QVERIFY(panel);
        auto* bar = panel->findChild<QProgressBar*>();
        QVERIFY(bar);

        const auto view = std::make_shared<WindowView>(w, ui(w).edt_Caminho->text());
        for (const int done : {0, 1, 10, 20, 21, 22, 23, 30, 40, 42, 43}) {
            view->showProgress({phase, done, total});
            QTRY_VERIFY(panel->isVisible());
            QTRY_COMPARE(bar->value(), done);
            const QString text = QStringLiteral("%1 de %2").arg(done).arg(total);
            QCOMPARE(bar->text(), text);
            const QImage shown = pixelsOf(bar);
            // What lies behind the text: the same bar at the same fill without it.
            bar->setTextVisible(false);
            QImage behind;
            QTRY_VERIFY((behind = pixelsOf(bar)) != shown);
            bar->setTextVisible(true);

            const QStringList found = unreadable(text, coverOf(bar, text), shown, behind);
            QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1, %2 px wide: %3")
                                                     .arg(text)
                                                     .arg(bar->width())
                                                     .arg(found.join(QStringLiteral("; ")))));
        }
    }

    // The same cases on a real X server (Xvfb), the pixels read off its screen.
    void countReadableOnXvfb() {
#ifdef Q_OS_WIN
        QSKIP("an X server is Linux's; under Wine scripts/test-windows looks at the screen");
#else
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed");
        const QTemporaryDir server;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QString::fromLatin1(onScreenVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("SELF"), QCoreApplication::applicationFilePath());
        env.insert(QStringLiteral("DISPLAY_FILE"), server.filePath(QStringLiteral("display")));
        env.insert(QStringLiteral("XVFB_LOG"), server.filePath(QStringLiteral("xvfb.log")));
        env.remove(QStringLiteral("XAUTHORITY"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // A session of its own, so that a hang takes the server and the cases with it. The
        // server never resets (see test_executable): a reset refuses whoever connects meanwhile.
        process.setChildProcessModifier([] { ::setsid(); });
        process.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x900x24 "
                 "3>\"$DISPLAY_FILE\" "
                 ">\"$XVFB_LOG\" 2>&1 & xvfb=$!\n"
                 "trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT\n"
                 "for i in $(seq 6000); do [ -s \"$DISPLAY_FILE\" ] && break;"
                 " kill -0 $xvfb 2>/dev/null || break; sleep 0.05; done\n"
                 "[ -s \"$DISPLAY_FILE\" ] || { echo XVFB FAILED; cat \"$XVFB_LOG\"; exit 9; }\n"
                 "DISPLAY=:$(cat \"$DISPLAY_FILE\"); export DISPLAY\n"
                 "\"$SELF\" countReadable\n")});
        if (!process.waitForFinished(240000)) {
            ::kill(-pid_t(process.processId()), SIGKILL);
            process.waitForFinished();
            QFAIL("the cases on Xvfb did not end");
        }
        const QString out = QString::fromLocal8Bit(process.readAll());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(out));
        QCOMPARE(out.count(QStringLiteral("PASS   : TestProgress::countReadable(")), 4);
        QVERIFY2(!out.contains(QStringLiteral("SKIP")), qPrintable(out));
#endif
    }
};

QTEST_MAIN(TestProgress)
#include "test_progress.moc"
