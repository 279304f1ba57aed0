// What the window and its boxes put on the screen, measured offscreen: the rewrite's progress
// at the window's smallest size.
#include "ApplicationSetup.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "WindowView.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTest>
#include <memory>

namespace {

const QString rewriteStatus =
    QStringLiteral("Executando Processo : Regravando o arquivo sem os dados antigos");

// How wide the text is in the widget's own font.
int advanceOf(const QWidget* widget, const QString& text) {
    return QFontMetrics(widget->font()).horizontalAdvance(text);
}

QStyleOptionProgressBar optionOf(const QProgressBar* bar) {
    QStyleOptionProgressBar option;
    option.initFrom(bar);
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.progress = bar->value();
    option.text = bar->text();
    option.textAlignment = bar->alignment();
    option.textVisible = bar->isTextVisible();
    return option;
}

// How many columns of the bar's contents its fill reaches: those with a pixel of the fill's
// colour (the count's text, drawn over the fill in another colour, covers none whole).
int filledColumns(QProgressBar* bar, const QRect& contents) {
    const QImage image = bar->grab().toImage();
    const QRgb fill = bar->palette().color(QPalette::Highlight).rgb();
    int filled = 0;
    for (int x = contents.left(); x <= contents.right(); ++x) {
        bool reached = false;
        for (int y = contents.top(); y <= contents.bottom() && !reached; ++y)
            reached = image.pixel(x, y) == fill;
        filled += reached;
    }
    return filled;
}

}  // namespace

class TestDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        configureApplication(*qApp);
        qApp->setQuitOnLastWindowClosed(false);
    }

    // Each phase the rewrite reports, at the window's smallest size, with the status line the
    // run shows meanwhile: the phase named whole (a phase longer than any window is
    // shortened in the middle, whole in its tooltip), the count "n de N" whole inside a bar
    // filled in proportion to it, a busy bar for a phase without a count, the status line's
    // own text whole, and nothing covered. An empty phase takes it all away.
    void rewriteProgress_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("whole");
        QTest::newRow("counting") << "Contando os registros do arquivo original" << 0 << 0 << true;
        QTest::newRow("first table") << "Copiando a tabela SCA_CLIENTE_CUSTO" << 1 << 43 << true;
        QTest::newRow("long name")
            << "Copiando a tabela SCA_CONTACORRENTEFORNECEDOR" << 10 << 43 << true;
        QTest::newRow("31 characters")
            << "Copiando a tabela SCA_MOVIMENTOCONTACORRENTEFUNCI" << 30 << 43 << true;
        QTest::newRow("31 of the widest")
            << QStringLiteral("Copiando a tabela ") + QString(31, QLatin1Char('W')) << 42 << 43
            << true;
        QTest::newRow("last table")
            << "Copiando a tabela PDV_ESTABELECIMENTORESUMIDO" << 9 << 9 << true;
        QTest::newRow("checking") << "Conferindo o arquivo regravado" << 0 << 0 << true;
        QTest::newRow("replacing") << "Substituindo o arquivo original" << 0 << 0 << true;
        QTest::newRow("a phase to come, counted")
            << "Gravando os índices da tabela SCA_NOTAFISCALENTRADAITEM" << 1200 << 4800 << true;
        QTest::newRow("longer than any window")
            << QStringLiteral("Uma fase de nome comprido demais ") + QString(40, QLatin1Char('X')) +
                   QStringLiteral(" para caber na largura da janela, com a tabela FIM")
            << 3 << 7 << false;
    }
    void rewriteProgress() {
        QFETCH(QString, phase);
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(bool, whole);
        SettingsHome home;
        Tfrm_Ofusca_Dados w(testLibrary());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(w.minimumSize());
        QTRY_COMPARE(w.size(), w.minimumSize());
        QVERIFY(w.width() <= 800);

        auto* panel = w.findChild<QWidget*>(QStringLiteral("pnl_Progresso"));
        QVERIFY(panel);
        auto* label = panel->findChild<QLabel*>();
        auto* bar = panel->findChild<QProgressBar*>();
        auto* status = w.findChild<QLabel*>(QStringLiteral("sbr_Msg_Panel"));
        QVERIFY(label && bar && status);
        QVERIFY(!panel->isVisible());

        // As the run reaches the window, from its own thread's view of it.
        const auto view = std::make_shared<WindowView>(w, w.edt_Caminho->text());
        view->setStatusLine(rewriteStatus);
        view->showProgress({phase, done, total});
        QTRY_VERIFY(panel->isVisible());
        QTRY_COMPARE(status->text(), rewriteStatus);

        const QRect area = panel->geometry();
        QVERIFY(w.rect().contains(area));
        for (const QWidget* other :
             {static_cast<QWidget*>(w.btnIniciar), static_cast<QWidget*>(w.btnFechar),
              static_cast<QWidget*>(w.mmo_Log), static_cast<QWidget*>(w.sbr_Msg)})
            QVERIFY2(!area.intersects(other->geometry()), qPrintable(other->objectName()));
        QVERIFY(panel->rect().contains(label->geometry()));
        QVERIFY(panel->rect().contains(bar->geometry()));
        QVERIFY(!label->geometry().intersects(bar->geometry()));

        // The phase: whole where it fits, else both its ends.
        const int room = label->contentsRect().width();
        QVERIFY2(
            advanceOf(label, label->text()) <= room,
            qPrintable(QStringLiteral("%1 > %2").arg(advanceOf(label, label->text())).arg(room)));
        if (whole) {
            QCOMPARE(label->text(), phase);
            QCOMPARE(label->toolTip(), QString());
        } else {
            QVERIFY(label->text() != phase);
            QVERIFY(label->text().startsWith(phase.left(10)));
            QVERIFY(label->text().endsWith(phase.right(3)));
            QCOMPARE(label->toolTip(), phase);
        }

        // The count, inside the bar and whole; the fill in proportion.
        const QStyleOptionProgressBar option = optionOf(bar);
        const QRect contents =
            bar->style()->subElementRect(QStyle::SE_ProgressBarContents, &option, bar);
        if (total > 0) {
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), total);
            QCOMPARE(bar->value(), done);
            QCOMPARE(bar->text(), QStringLiteral("%1 de %2").arg(done).arg(total));
            const QRect text =
                bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, bar);
            QVERIFY(bar->rect().contains(text));
            QVERIFY2(
                advanceOf(bar, bar->text()) <= text.width(),
                qPrintable(
                    QStringLiteral("%1 > %2").arg(advanceOf(bar, bar->text())).arg(text.width())));
            const int expected = contents.width() * done / total;
            const int filled = filledColumns(bar, contents);
            QVERIFY2(filled > 0 && qAbs(filled - expected) <= qMax(10, contents.width() / 30),
                     qPrintable(QStringLiteral("filled %1 of %2, expected %3")
                                    .arg(filled)
                                    .arg(contents.width())
                                    .arg(expected)));
        } else {
            QCOMPARE(bar->minimum(), 0);  // busy
            QCOMPARE(bar->maximum(), 0);
        }

        // The status line keeps its whole text beside it.
        QVERIFY2(advanceOf(status, rewriteStatus) <= status->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(advanceOf(status, rewriteStatus))
                                .arg(status->contentsRect().width())));

        view->showProgress({});
        QTRY_VERIFY(!panel->isVisible());
    }
};

QTEST_MAIN(TestDisplay)
#include "test_display.moc"
