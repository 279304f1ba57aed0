// The window while the database works for a long time: it goes on handling its events, and
// it shows how far the rewrite has got.
#include "ApplicationSetup.h"
#include "Database.h"
#include "DatabaseAdmin.h"
#include "DialogAnswerer.h"
#include "RadioGroup.h"
#include "SampleData.h"
#include "StatementLatch.h"
#include "TestDatabase.h"
#include "Transaction.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestResponsive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        configureApplication(*qApp);
        qApp->setQuitOnLastWindowClosed(false);
    }

    // The first PDV step runs until the test lets it go (it waits on a latch), and the test
    // lets it go only once the window has painted many times while it ran: the window's thread
    // is not the one waiting on it. During the rewrite the progress shows. How long the window
    // went unanswered is printed here and measured by the benchmark (bench/), on a quiet
    // machine; a test run shares the machine with others.
    void answersDuringALongStatement() {
        SettingsHome home;
        home.write(SettingsHome::valid());
        const QString file = home.dataFolder() + QStringLiteral("/COPIA-BD-PDV.FDB");
        createSample(testLibrary(), file, SampleKind::Pdv, {200, 3});
        runScriptOn(file, StatementLatch::schema(QStringLiteral("PDV_CLIENTEINAD")));
        Tfrm_Ofusca_Dados w(testLibrary());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ui(w).rg_Banco->setItemIndex(1);

        const auto* progress = w.findChild<QWidget*>(QStringLiteral("pnl_Progresso"));
        QVERIFY(progress);
        QElapsedTimer sinceLastTick;
        qint64 longestGap = 0, longStepMs = 0;
        int paintsDuringLongStep = 0;
        bool progressShown = false, released = false;
        const QString longStep =
            QStringLiteral("Executando Processo : Ofuscando cliente inadimplente");
        QElapsedTimer longStepClock;
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, this, [&] {
            longestGap = std::max(longestGap, sinceLastTick.restart());
            progressShown = progressShown || progress->isVisible();
            if (ui(w).statusLine() == longStep && !released) {
                if (!longStepClock.isValid())
                    longStepClock.start();
                longStepMs = longStepClock.elapsed();
                w.update();
                // Long enough to have seen the window answer, many times over.
                if (paintsDuringLongStep > 20) {
                    released = true;
                    StatementLatch::release(file);
                }
            }
        });
        struct PaintCounter : QObject {
            std::function<void()> onPaint;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    onPaint();
                return false;
            }
        } counter;
        counter.onPaint = [&] {
            if (ui(w).statusLine() == longStep)
                ++paintsDuringLongStep;
        };
        w.installEventFilter(&counter);

        DialogAnswerer answerer({QStringLiteral("&Sim"), QStringLiteral("&Sim")});
        sinceLastTick.start();
        ticker.start();
        // Runs inside the timer's first tick, so the whole run is measured.
        QTimer::singleShot(0, &w, [&] { ui(w).btnIniciar->click(); });
        QTRY_VERIFY_WITH_TIMEOUT(ui(w).btnIniciar->isEnabled() && answerer.seen.size() == 2,
                                 120000);
        ticker.stop();
        qInfo("longest gap %lld ms, long step %lld ms, %d paints meanwhile", longestGap, longStepMs,
              paintsDuringLongStep);
        QVERIFY2(released, "the long step was never seen");
        QVERIFY(paintsDuringLongStep > 5);
        QVERIFY(progressShown);
        QVERIFY(!progress->isVisible());
    }
};

QTEST_MAIN(TestResponsive)
#include "test_responsive.moc"
