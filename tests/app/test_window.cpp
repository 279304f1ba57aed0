// The real window, offscreen, against real embedded databases, its dialogs answered.
#include "ApplicationSetup.h"
#include "Database.h"
#include "DatabaseAdmin.h"
#include "DialogAnswerer.h"
#include "ErrorDisplay.h"
#include "FileRewrite.h"
#include "LogCompare.h"
#include "RadioGroup.h"
#include "RunTexts.h"
#include "Select.h"
#include "TestDatabase.h"
#include "Transaction.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "ZolmarScript.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTest>
#include <QWindow>
#include <memory>

namespace {

// Puts a Tfrm_Ofusca_Dados window through simulated clicks, keys and close requests, then compares
// its log, status line, dialogs and database with what a user should find. init() builds a
// settings folder and a shown window for each test or data row, and cleanup() takes them down in
// reverse. A test that expects boxes creates its DialogAnswerer first, because the boxes come up
// while clickExecutar() is still at work; what each box showed is then read from answerer.seen.
// Observers built by observing() add the state of the window at that moment, so a test can tell
// what held during a run from what held after it.
const QString zolmarPath = QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-ZOLMAR.FDB");
// The log line of 97 hyphens that stands before each title. Whole log lines are compared with it,
// so its length counts.
const QString separator = QString(97, QLatin1Char('-'));
// Left on the status line when a run ends, also after a failed connection or a refused second
// confirmation.
const QString finished = QStringLiteral("Fim de Processamento...");
const QString zolmarQuestion =
    QStringLiteral("Confirma execução do processo no banco de dados do ZOLMAR ?");
const QString pdvQuestion =
    QStringLiteral("Confirma execução do processo no banco de dados do PDV ?");
// Follows the first question once the database is connected; closeDuringRun() also uses it to tell
// the two boxes apart.
const QString secondQuestion = QStringLiteral("Confirma a execução do processo ?");

QStringList logLines(Tfrm_Ofusca_Dados& w) {
    const QString text = ui(w).mmo_Log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

bool controlsEnabled(Tfrm_Ofusca_Dados& w) {
    return ui(w).btnIniciar->isEnabled() && ui(w).btnFechar->isEnabled() &&
           ui(w).mmo_Log->isEnabled() && ui(w).rg_Banco->isEnabled() &&
           ui(w).gbx_Caminho->isEnabled();
}

void selectKind(Tfrm_Ofusca_Dados& w, int kind) {
    QWidget* item = ui(w).rg_Banco->item(kind);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
}

// The environment variable wins; without it the folder compiled in as PREPARA_SOURCE_SAMPLES is
// used.
QString samplesDir() {
    return qEnvironmentVariable("PREPARA_SAMPLES_DIR", QStringLiteral(PREPARA_SOURCE_SAMPLES));
}

// Looks at the window when a box is up: its status line, log and locked controls.
std::function<void(SeenBox&)> observing(Tfrm_Ofusca_Dados& w) {
    return [&w](SeenBox& box) {
        box.statusLine = ui(w).statusLine();
        box.log = ui(w).mmo_Log->toPlainText();
        box.controlsEnabled = controlsEnabled(w);
    };
}

// The order of dialog buttons a desktop asks for, as its platform theme tells the style.
class DesktopButtonOrder : public QProxyStyle {
public:
    // The proxy takes ownership of the style it is built on, so nothing here has to delete it.
    explicit DesktopButtonOrder(QDialogButtonBox::ButtonLayout layout)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))), layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Just this one hint is replaced; the rest is left to the Windows style, so a row of the
        // test varies the button order and nothing else.
        if (hint == SH_DialogButtonLayout)
            return layout_;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    QDialogButtonBox::ButtonLayout layout_;
};

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsHome> home;
    // Declared after home so that it is destroyed first, the order cleanup() keeps as well.
    std::unique_ptr<Tfrm_Ofusca_Dados> w;

    // Same file name as in the fixed Windows path, but in the folder of the current SettingsHome,
    // so no run touches a database outside it.
    QString zolmarFile() const {
        return home->dataFolder() + QStringLiteral("/COPIA-BD-ZOLMAR.FDB");
    }
    QString pdvFile() const { return home->dataFolder() + QStringLiteral("/COPIA-BD-PDV.FDB"); }

private slots:
    // Runs once before the tests. confirmationButtonOrder() calls configureApplication() again to
    // undo its change of style.
    void initTestCase() {
        configureApplication(*qApp);
        // The window closes in some tests; the test process itself goes on.
        qApp->setQuitOnLastWindowClosed(false);
    }

    void init() {
        // The folder and a valid settings file come before the window, since kindSwitch() expects
        // the path box to show this folder before anything has been clicked.
        home = std::make_unique<SettingsHome>();
        home->write(SettingsHome::valid());
        w = std::make_unique<Tfrm_Ofusca_Dados>(testLibrary());
        w->show();
        // Clicks sent to the native window and geometry checks need a window that is really up. A
        // failure here makes Qt Test skip the test function.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup() {
        w.reset();
        home.reset();
        // A run that left its busy cursor behind fails in its own test instead of disturbing the
        // next one.
        QVERIFY(!QApplication::overrideCursor());
    }

    void firstShow() {
        Tfrm_Ofusca_Dados fresh(testLibrary());
        QCOMPARE(fresh.size(), QSize(792, 616));
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        QCOMPARE(fresh.windowTitle(),
                 QStringLiteral("Quintalvora Softwares > Prepara base de dados para cópia"));
        QCOMPARE(fresh.objectName(), QStringLiteral("frm_Ofusca_Dados"));
        QCOMPARE(ui(fresh).rg_Banco->itemIndex(), 0);
        QCOMPARE(ui(fresh).rg_Banco->title(), QStringLiteral(" Banco de Dados "));
        QCOMPARE(ui(fresh).gbx_Caminho->title(), QStringLiteral(" Caminho "));
        QCOMPARE(ui(fresh).btnIniciar->text(), QStringLiteral("Executar"));
        QCOMPARE(ui(fresh).btnFechar->text(), QStringLiteral("Fechar"));
        QCOMPARE(fresh.focusWidget(), ui(fresh).edt_Caminho);
        QCOMPARE(ui(fresh).statusLine(), QString());
        QVERIFY(ui(fresh).mmo_Log->toPlainText().isEmpty());
        QVERIFY(controlsEnabled(fresh));
        QCOMPARE(fresh.font().pointSize(), 8);
        // Tahoma as drawn, not only as asked for: a missing family falls back silently.
        QCOMPARE(QFontInfo(fresh.font()).family(), QStringLiteral("Tahoma"));
        QCOMPARE(QFontInfo(ui(fresh).rg_Banco->font()).family(), QStringLiteral("Tahoma"));
        QCOMPARE(QFontInfo(ui(fresh).mmo_Log->font()).family(), QStringLiteral("Tahoma"));
        QCOMPARE(ui(fresh).mmo_Log->font().pointSize(), 8);
        QCOMPARE(ui(fresh).mmo_Log->palette().color(QPalette::Text), QColor(Qt::black));
        for (QWidget* info : {static_cast<QWidget*>(ui(fresh).mmo_Log),
                              static_cast<QWidget*>(ui(fresh).edt_Caminho)})
            QCOMPARE(info->palette().color(QPalette::Base),
                     info->palette().color(QPalette::ToolTipBase));
        for (QPushButton* button : {ui(fresh).btnIniciar, ui(fresh).btnFechar})
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QVERIFY(ui(fresh).sbr_Msg->isSizeGripEnabled());
        QCOMPARE(ui(fresh).mmo_Log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(ui(fresh).mmo_Log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(fresh.windowFlags() & Qt::WindowMinMaxButtonsHint);
        QCOMPARE(fresh.findChild<QLineEdit*>(QStringLiteral("edt_Caminho")), ui(fresh).edt_Caminho);
        QCOMPARE(fresh.findChild<QStatusBar*>(QStringLiteral("sbr_Msg")), ui(fresh).sbr_Msg);
    }

    // Without the tests' override (and PREPARA_BD_COPIA_DIR) the path box shows the Windows
    // path as it stands. Only the text is looked at: no run opens it.
    void fixedPaths() {
        overrideDatabaseFolderForTests(QString());
        qunsetenv("PREPARA_BD_COPIA_DIR");
        const auto isolateAgain = qScopeGuard([this] { home->useDataFolder(home->dataFolder()); });
        selectKind(*w, 1);
        QCOMPARE(ui(w).edt_Caminho->text(),
                 QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-PDV.FDB"));
        selectKind(*w, 0);
        QCOMPARE(ui(w).edt_Caminho->text(), zolmarPath);
    }

    void kindSwitch() {
        QCOMPARE(ui(w).edt_Caminho->text(), zolmarFile());
        selectKind(*w, 1);
        QCOMPARE(ui(w).rg_Banco->itemIndex(), 1);
        QCOMPARE(ui(w).edt_Caminho->text(), pdvFile());
        selectKind(*w, 0);
        QCOMPARE(ui(w).edt_Caminho->text(), zolmarFile());
        QVERIFY(ui(w).mmo_Log->toPlainText().isEmpty());
        QCOMPARE(ui(w).statusLine(), QString());
    }

    // Each rectangle is relative to the control's parent, so edt_Caminho is measured inside
    // gbx_Caminho and not inside the window.
    void layout_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("geometry");
        // The second size is 208 wider and 184 higher, and the later rows follow from that.
        // mmo_Log grows from 777 x 485 to 985 x 669, while btnIniciar keeps its size and moves
        // from 488, 547 to 696, 731. A change to the design size means working out both sets
        // again.
        const QSize design(792, 616), big(1000, 800);
        QTest::newRow("rg_Banco") << design << "rg_Banco" << QRect(8, 8, 345, 41);
        QTest::newRow("gbx_Caminho") << design << "gbx_Caminho" << QRect(360, 8, 426, 41);
        QTest::newRow("edt_Caminho") << design << "edt_Caminho" << QRect(9, 14, 410, 21);
        QTest::newRow("mmo_Log") << design << "mmo_Log" << QRect(8, 55, 777, 485);
        QTest::newRow("btnIniciar") << design << "btnIniciar" << QRect(488, 547, 145, 44);
        QTest::newRow("btnFechar") << design << "btnFechar" << QRect(640, 547, 145, 44);
        QTest::newRow("sbr_Msg") << design << "sbr_Msg" << QRect(0, 597, 792, 19);
        QTest::newRow("rg_Banco stays") << big << "rg_Banco" << QRect(8, 8, 345, 41);
        QTest::newRow("gbx_Caminho stretches") << big << "gbx_Caminho" << QRect(360, 8, 634, 41);
        QTest::newRow("edt_Caminho stretches") << big << "edt_Caminho" << QRect(9, 14, 618, 21);
        QTest::newRow("mmo_Log takes the room") << big << "mmo_Log" << QRect(8, 55, 985, 669);
        QTest::newRow("btnIniciar keeps its distance")
            << big << "btnIniciar" << QRect(696, 731, 145, 44);
        QTest::newRow("btnFechar keeps its distance")
            << big << "btnFechar" << QRect(848, 731, 145, 44);
        QTest::newRow("sbr_Msg docked") << big << "sbr_Msg" << QRect(0, 781, 1000, 19);
    }
    void layout() {
        QFETCH(QSize, size);
        QFETCH(QString, control);
        QFETCH(QRect, geometry);
        w->setMinimumSize(0, 0);  // the offscreen frame would raise the floor above 792
        w->resize(size);
        // A resize may reach the window only after some events have been handled, so the size is
        // polled before the geometry is read.
        QTRY_COMPARE(w->size(), size);
        QCOMPARE(w->findChild<QWidget*>(control)->geometry(), geometry);
    }

    // 800 x 600 outside; a window without a frame keeps its created width as the floor.
    void minimumSize() {
        // Smaller than the floor in both directions, so the window has to stop at its minimum.
        w->resize(300, 200);
        // With a frame, the outer size is held to 800 x 600 and the inside is smaller by the
        // margins. Without one, the inside is the whole window: 792 wide, as created, and 600
        // high.
        if (w->windowHandle()->frameMargins().isNull())
            QTRY_COMPARE(w->size(), QSize(792, 600));
        else
            QTRY_COMPARE(w->frameGeometry().size(), QSize(800, 600));
    }

    // Each item fills its column below the caption: a click anywhere in it selects it, and
    // rg_BancoClick follows once.
    void radioItemFillsItsColumn_data() {
        QTest::addColumn<QPoint>("at");  // in rg_Banco, 345 x 41 with its caption on top
        QTest::addColumn<int>("kind");
        QTest::newRow("PDV, top left") << QPoint(174, 16) << 1;
        QTest::newRow("PDV, middle") << QPoint(260, 27) << 1;
        QTest::newRow("PDV, top right") << QPoint(341, 16) << 1;
        QTest::newRow("PDV, bottom right") << QPoint(341, 38) << 1;
        QTest::newRow("ZOLMAR, bottom left") << QPoint(3, 38) << 0;
        QTest::newRow("ZOLMAR, right of the word") << QPoint(120, 27) << 0;
        QTest::newRow("ZOLMAR, top right") << QPoint(171, 16) << 0;
    }
    void radioItemFillsItsColumn() {
        QFETCH(QPoint, at);
        QFETCH(int, kind);
        ui(w).rg_Banco->setItemIndex(1 - kind);
        QSignalSpy clicks(ui(w).rg_Banco, &RadioGroup::itemClicked);
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                          ui(w).rg_Banco->mapTo(w.get(), at));
        QCOMPARE(ui(w).rg_Banco->itemIndex(), kind);
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(ui(w).edt_Caminho->text(), kind == 0 ? zolmarFile() : pdvFile());
        // A second click on the selected item changes nothing, so nothing follows.
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                          ui(w).rg_Banco->mapTo(w.get(), at));
        QCOMPARE(clicks.size(), 1);
    }

    // Up and left go to the item before, down and right to the one after, selecting it; at
    // either end nothing moves and nothing follows.
    void radioArrowKeys_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("ZOLMAR, right") << 0 << int(Qt::Key_Right) << 1;
        QTest::newRow("ZOLMAR, down") << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("PDV, left") << 1 << int(Qt::Key_Left) << 0;
        QTest::newRow("PDV, up") << 1 << int(Qt::Key_Up) << 0;
        QTest::newRow("PDV, right") << 1 << int(Qt::Key_Right) << 1;
        QTest::newRow("PDV, down") << 1 << int(Qt::Key_Down) << 1;
        QTest::newRow("ZOLMAR, left") << 0 << int(Qt::Key_Left) << 0;
        QTest::newRow("ZOLMAR, up") << 0 << int(Qt::Key_Up) << 0;
    }
    void radioArrowKeys() {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        selectKind(*w, from);
        QCOMPARE(QApplication::focusWidget(), ui(w).rg_Banco->item(from));
        QSignalSpy clicks(ui(w).rg_Banco, &RadioGroup::itemClicked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(ui(w).rg_Banco->itemIndex(), to);
        QCOMPARE(QApplication::focusWidget(), ui(w).rg_Banco->item(to));
        QCOMPARE(clicks.size(), from == to ? 0 : 1);
        QCOMPARE(ui(w).edt_Caminho->text(), to == 0 ? zolmarFile() : pdvFile());
    }

    void tabOrderAndPathBox() {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        ui(w).mmo_Log->setFocus();
        QTest::keyClick(w.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), ui(w).rg_Banco->item(0));
        QTest::keyClick(w.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), ui(w).mmo_Log);

        ui(w).edt_Caminho->setFocus();
        QTest::keyClicks(ui(w).edt_Caminho, QStringLiteral("xyz"));
        QTest::keyClick(ui(w).edt_Caminho, Qt::Key_Backspace);
        QCOMPARE(ui(w).edt_Caminho->text(), zolmarFile());
        ui(w).edt_Caminho->selectAll();
        ui(w).edt_Caminho->copy();
        QCOMPARE(QApplication::clipboard()->text(), zolmarFile());
    }

    void firstConfirmationRefused_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("question");
        QTest::newRow("ZOLMAR, Não") << 0 << "&Não" << zolmarQuestion;
        QTest::newRow("PDV, Esc") << 1 << "Esc" << pdvQuestion;
        QTest::newRow("ZOLMAR, close box") << 0 << "close" << zolmarQuestion;
    }
    void firstConfirmationRefused() {
        QFETCH(int, kind);
        QFETCH(QString, answer);
        QFETCH(QString, question);
        createFromScript(kind == 0 ? zolmarFile() : pdvFile(),
                         QStringLiteral("CREATE TABLE T (A INTEGER);"));
        selectKind(*w, kind);
        DialogAnswerer answerer({answer}, observing(*w));
        QVERIFY(clickExecutar(*w));

        QCOMPARE(answerer.seen.size(), 1);
        const SeenBox& box = answerer.seen[0];
        QCOMPARE(box.caption, QStringLiteral("Confirma"));
        QCOMPARE(box.text, question);
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.buttons, QStringList({QStringLiteral("&Sim"), QStringLiteral("&Não")}));
        QCOMPARE(box.defaultButton, QStringLiteral("&Sim"));
        QCOMPARE(box.focusButton, QStringLiteral("&Sim"));
        QCOMPARE(box.escapeAnswer, QStringLiteral("&Não"));
        QVERIFY(!box.busyCursor);
        QVERIFY(ui(w).mmo_Log->toPlainText().isEmpty());
        QCOMPARE(ui(w).statusLine(), QString());
        QVERIFY(controlsEnabled(*w));
        QVERIFY(!w->session().lastEnd().connected);
    }

    // Both confirmations stand in the middle of the screen, wherever the main window is.
    void confirmationsCentredOnScreen() {
        createFromScript(zolmarFile(), QStringLiteral("CREATE TABLE T (A INTEGER);"));
        // Puts the main window in the corner, so a box centred on it rather than on the screen
        // would be found out.
        w->move(0, 0);
        QTRY_COMPARE(w->frameGeometry().topLeft(), QPoint(0, 0));
        // The third answer is for the error box that follows a refused second confirmation.
        DialogAnswerer answerer(
            {QStringLiteral("&Sim"), QStringLiteral("&Não"), QStringLiteral("OK")});
        QVERIFY(clickExecutar(*w));

        QCOMPARE(answerer.seen.size(), 3);
        const QRect screen = w->screen()->availableGeometry();
        // Takes the two confirmations only; the error box after them is not held to this position.
        for (const SeenBox& box : answerer.seen.mid(0, 2)) {
            QCOMPARE(box.caption, QStringLiteral("Confirma"));
            // Compares doubled centres to stay in whole numbers. QRect's bottom right corner is
            // inclusive, hence the added 1: a frame at x 100 and 200 wide gives 100 + 299 + 1 =
            // 400, twice its centre of 200. A difference of 1 is half a pixel, which odd sizes
            // make unavoidable.
            const QPoint offset = (box.frame.topLeft() + box.frame.bottomRight() + QPoint(1, 1)) -
                                  (screen.topLeft() + screen.bottomRight() + QPoint(1, 1));
            QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4 on a screen of %5x%6")
                                    .arg(box.frame.x())
                                    .arg(box.frame.y())
                                    .arg(box.frame.width())
                                    .arg(box.frame.height())
                                    .arg(screen.width())
                                    .arg(screen.height())));
        }
    }

    // Whatever order the desktop gives a dialog's buttons, "&Sim" stands left of "&Não".
    void confirmationButtonOrder_data() {
        QTest::addColumn<int>("layout");
        QTest::newRow("Windows") << int(QDialogButtonBox::WinLayout);
        QTest::newRow("macOS") << int(QDialogButtonBox::MacLayout);
        QTest::newRow("KDE") << int(QDialogButtonBox::KdeLayout);
        QTest::newRow("GNOME") << int(QDialogButtonBox::GnomeLayout);
        QTest::newRow("Android") << int(QDialogButtonBox::AndroidLayout);
    }
    void confirmationButtonOrder() {
        QFETCH(int, layout);
        QApplication::setStyle(new DesktopButtonOrder(QDialogButtonBox::ButtonLayout(layout)));
        const auto restore = qScopeGuard([] { configureApplication(*qApp); });
        DialogAnswerer answerer({QStringLiteral("&Não")});
        QVERIFY(clickExecutar(*w));

        QCOMPARE(answerer.seen.size(), 1);
        const SeenBox& box = answerer.seen[0];
        QCOMPARE(box.buttons, QStringList({QStringLiteral("&Sim"), QStringLiteral("&Não")}));
        QCOMPARE(box.defaultButton, QStringLiteral("&Sim"));
        QCOMPARE(box.focusButton, QStringLiteral("&Sim"));
        QCOMPARE(box.escapeAnswer, QStringLiteral("&Não"));
        QVERIFY(!w->session().lastEnd().connected);
    }

    void secondConfirmationRefused_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Não") << "&Não";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("close box") << "close";
    }
    void secondConfirmationRefused() {
        QFETCH(QString, answer);
        createFromScript(zolmarFile(), QStringLiteral("CREATE TABLE T (A INTEGER);"));
        w->findChild<QLabel*>(QStringLiteral("sbr_Msg_Panel"))->setText(QStringLiteral("antes"));
        DialogAnswerer answerer({QStringLiteral("&Sim"), answer, QStringLiteral("OK")},
                                observing(*w));
        QVERIFY(clickExecutar(*w));

        QCOMPARE(answerer.seen.size(), 3);
        const SeenBox& second = answerer.seen[1];
        QCOMPARE(second.caption, QStringLiteral("Confirma"));
        QCOMPARE(second.text, secondQuestion);
        QCOMPARE(second.buttons, QStringList({QStringLiteral("&Sim"), QStringLiteral("&Não")}));
        QVERIFY(second.busyCursor);
        QCOMPARE(second.statusLine, QStringLiteral("antes"));
        QVERIFY(second.log.isEmpty());
        QVERIFY(!second.controlsEnabled);

        const SeenBox& error = answerer.seen[2];
        QCOMPARE(error.caption, applicationTitle);
        QCOMPARE(error.text, QStringLiteral("Operação Cancelada."));
        QCOMPARE(error.icon, QMessageBox::Critical);
        QCOMPARE(error.buttons.size(), 1);
        QVERIFY(!error.busyCursor);
        QCOMPARE(error.statusLine, finished);
        QVERIFY(error.controlsEnabled);

        QVERIFY(ui(w).mmo_Log->toPlainText().isEmpty());
        QVERIFY(!w->session().lastEnd().connected);
        QVERIFY(!w->session().lastEnd().transactionActive);
    }

    void connectionFailure() {
        DialogAnswerer answerer({QStringLiteral("&Sim")}, observing(*w));
        QVERIFY(clickExecutar(*w));

        QCOMPARE(answerer.seen.size(), 1);  // no second confirmation, no error box
        const QStringList lines = logLines(*w);
        QVERIFY(lines.size() > 2);
        PREPARA_COMPARE_LOG(
            lines.mid(0, 2),
            QStringList({QStringLiteral("Falha durante Tentativa de Conexão com o Banco de Dados."),
                         QStringLiteral("Verifique se o Caminho está Correto.")}));
        QVERIFY(lines.join(QLatin1Char('\n')).contains(zolmarFile()));
        QCOMPARE(ui(w).statusLine(), finished);
        QVERIFY(controlsEnabled(*w));
        QVERIFY(!w->session().lastEnd().connected);
    }

    // Every step of the PDV script succeeds on its schema: only separator and title pairs,
    // the untitled step leaves nothing, and the reset password is committed.
    void pdvRunSucceeds() {
        createFromSchema(pdvFile(), samplesDir() + QStringLiteral("/pdv-schema.sql"));
        {
            Database db(testLibrary());
            connectTo(db, pdvFile());
            Transaction tr(db);
            runStatements(
                db, tr,
                QStringLiteral("INSERT INTO PDV_USUARIORESUMIDO (USR_ID, USR_CODIGO, "
                               "USR_NOME, USR_SENHA) VALUES (1, 7, 'Fulano', 'segredo');"));
            db.close();
        }
        selectKind(*w, 1);
        DialogAnswerer answerer({QStringLiteral("&Sim"), QStringLiteral("&Sim")});
        QVERIFY(clickExecutar(*w));

        QCOMPARE(answerer.seen.size(), 2);
        const QStringList titles = {QStringLiteral("Ofuscando cliente inadimplente"),
                                    QStringLiteral("Ofuscando clientes"),
                                    QStringLiteral("Ofuscando dependentes"),
                                    QStringLiteral("Ofuscando empresa"),
                                    QStringLiteral("Ofuscando estabelecimentos"),
                                    QStringLiteral("Ofuscando produtos"),
                                    QStringLiteral("Ofuscando usuários"),
                                    QStringLiteral("Ofuscando vendedores")};
        QStringList expected;
        for (const QString& title : titles) expected << separator << title;
        // The file written anew at the end, and the line that says so.
        expected << separator << RewriteTexts::title << readyLine();
        PREPARA_COMPARE_LOG(logLines(*w), expected);
        QCOMPARE(ui(w).statusLine(), finished);
        QVERIFY(controlsEnabled(*w));
        QVERIFY(!w->session().lastEnd().connected);

        Database db(testLibrary());
        connectTo(db, pdvFile());
        Transaction tr(db);
        const auto rows =
            selectRows(tr, QStringLiteral("SELECT USR_NOME, USR_SENHA FROM PDV_USUARIORESUMIDO"));
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0][0].toString(), QStringLiteral("ZENK7"));
        QCOMPARE(rows[0][1].toString(), QStringLiteral("123"));
        tr.commit();
        db.close();
    }

    // On a database without the ZOLMAR tables every step fails and every step still runs;
    // a second run empties the log as soon as it starts, here failing to connect.
    void failingStepsThenSecondRun() {
        createFromScript(zolmarFile(), QStringLiteral("CREATE TABLE T (A INTEGER);"));
        {
            DialogAnswerer answerer({QStringLiteral("&Sim"), QStringLiteral("&Sim")});
            QVERIFY(clickExecutar(*w));
            QCOMPARE(answerer.seen.size(), 2);
        }
        const Script script = zolmarScript(QStringLiteral("ABC"));
        const QStringList lines = logLines(*w);
        QCOMPARE(lines.count(QStringLiteral("Falha na execução do Comando:")), int(script.size()));
        int titled = 0;
        for (const PreparationStep& step : script) titled += step.title.trimmed().isEmpty() ? 0 : 1;
        // and the rewrite of the file, and the summary of the failures
        QCOMPARE(lines.count(separator), titled + 2);
        PREPARA_COMPARE_LOG(lines.mid(lines.size() - 5),
                            QStringList({separator, RewriteTexts::title, readyLine(false),
                                         separator, RunTexts::failureSummary(int(script.size()))}));
        QCOMPARE(lines.value(0), separator);
        QCOMPARE(lines.value(1), script[0].title);
        QCOMPARE(lines.value(2), QStringLiteral("Falha na execução do Comando:"));
        QCOMPARE(lines.value(3), script[0].statement());
        QCOMPARE(ui(w).statusLine(), finished);
        const QScrollBar* scroll = ui(w).mmo_Log->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), scroll->maximum());  // the newest line in sight

        QVERIFY(QFile::remove(zolmarFile()));
        DialogAnswerer answerer({QStringLiteral("&Sim")});
        QVERIFY(clickExecutar(*w));
        QCOMPARE(logLines(*w).value(0),
                 QStringLiteral("Falha durante Tentativa de Conexão com o Banco de Dados."));
        QVERIFY(!logLines(*w).contains(separator));
    }

    // A close request during the steps: the window stays, every step and the clean-up run,
    // then the window closes.
    void closeDuringRun() {
        createFromScript(zolmarFile(), QStringLiteral("CREATE TABLE T (A INTEGER);"));
        bool visibleAfterRequest = false;
        DialogAnswerer answerer({QStringLiteral("&Sim"), QStringLiteral("&Sim")},
                                [&](SeenBox& box) {
                                    if (box.text != secondQuestion)
                                        return;
                                    QTimer::singleShot(0, w.get(), [&] {
                                        w->windowHandle()->close();
                                        visibleAfterRequest = w->isVisible();
                                    });
                                });
        QVERIFY(clickExecutar(*w));

        QVERIFY(visibleAfterRequest);
        QVERIFY(!w->isVisible());
        QCOMPARE(logLines(*w).count(QStringLiteral("Falha na execução do Comando:")),
                 int(zolmarScript(QStringLiteral("ABC")).size()));
        QCOMPARE(ui(w).statusLine(), finished);
        QVERIFY(!w->session().lastEnd().connected);
    }

    // Whether a full stop is added depends on the last character. In these rows it is added after
    // those with a code above that of the full stop: slash, digits, colon, question mark and
    // letters. Those at or below it stay as they are, among them comma, hyphen, closing
    // parenthesis, blank and line feed, and so does an empty message.
    void errorBox_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Operação Cancelada"
                                << "Operação Cancelada.";
        QTest::newRow("full stop") << "Pronto."
                                   << "Pronto.";
        QTest::newRow("question mark") << "Pergunta ?"
                                       << "Pergunta ?.";
        QTest::newRow("colon") << "Motivo:"
                               << "Motivo:.";
        QTest::newRow("digit") << "Erro 9"
                               << "Erro 9.";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("exclamation") << "Pare!"
                                     << "Pare!";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("parenthesis") << "(a)"
                                     << "(a)";
        QTest::newRow("blank") << "a "
                               << "a ";
        QTest::newRow("line break") << "a\r\n"
                                    << "a\r\n";
        QTest::newRow("slash") << "a/"
                               << "a/.";
    }
    void errorBox() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The text is checked first on its own and then as it arrives in a box, so a failure tells
        // which of the two is wrong.
        QCOMPARE(errorBoxText(message), shown);
        DialogAnswerer answerer({QStringLiteral("OK")});
        // handleEvent() turns the exception into an error box and returns normally. The message
        // travels as UTF-8, and the accents of the first row show that it comes back intact.
        handleEvent([&] { throw std::runtime_error(message.toStdString()); });
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].caption, applicationTitle);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(answerer.seen[0].buttons.size(), 1);
        QCOMPARE(answerer.seen[0].text, shown);
    }

    // No settings file, a missing or malformed reset password, or a password others can read:
    // the error box, and nothing else: no confirmation, no connection, log and status line
    // untouched.
    void settingsRefused_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("named");
        const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
        const int group = owner | int(QFile::ReadGroup);
        const int others = owner | int(QFile::ReadOther);
        QTest::newRow("no file") << 0 << QByteArray() << -1 << "não existe";
        QTest::newRow("user missing")
            << 0 << QByteArray("[Reset]\nPdvPassword=123\n") << owner << "Reset/UserPassword";
        QTest::newRow("user lower case")
            << 0 << QByteArray("[Reset]\nUserPassword=abc\n") << owner << "Reset/UserPassword";
        QTest::newRow("user four letters")
            << 0 << QByteArray("[Reset]\nUserPassword=ABCD\n") << owner << "Reset/UserPassword";
        QTest::newRow("user accented")
            << 0 << QByteArray("[Reset]\nUserPassword=ÁBC\n") << owner << "Reset/UserPassword";
        QTest::newRow("pdv missing")
            << 1 << QByteArray("[Reset]\nUserPassword=ABC\n") << owner << "Reset/PdvPassword";
        QTest::newRow("pdv letters")
            << 1 << QByteArray("[Reset]\nPdvPassword=12a\n") << owner << "Reset/PdvPassword";
        QTest::newRow("pdv two digits")
            << 1 << QByteArray("[Reset]\nPdvPassword=12\n") << owner << "Reset/PdvPassword";
        const QByteArray withPassword = SettingsHome::valid() + "[Database]\nPassword=segredo\n";
        QTest::newRow("password, group") << 0 << withPassword << group << "chmod 600";
        QTest::newRow("password, others") << 1 << withPassword << others << "chmod 600";
        QTest::newRow("others may write")
            << 0 << SettingsHome::valid() << (owner | int(QFile::WriteGroup | QFile::WriteOther))
            << "chmod 600";
        QTest::newRow("password cut by ;")
            << 1 << SettingsHome::valid() + "[Database]\nPassword=segredo;2\n"
            << owner << "Database/Password";
    }
    void settingsRefused() {
        QFETCH(int, kind);
        QFETCH(QByteArray, ini);
        QFETCH(int, permissions);
        QFETCH(QString, named);
        QFile::remove(home->file());
        if (permissions >= 0)
            home->write(ini, QFile::Permissions(permissions));
        createFromScript(kind == 0 ? zolmarFile() : pdvFile(),
                         QStringLiteral("CREATE TABLE T (A INTEGER);"));
        selectKind(*w, kind);
        ui(w).mmo_Log->setPlainText(QStringLiteral("antes"));
        w->findChild<QLabel*>(QStringLiteral("sbr_Msg_Panel"))->setText(QStringLiteral("antes"));
#ifdef Q_OS_WIN
        // File modes mean nothing there (the profile folder's ACL keeps the file the user's
        // own): the settings are taken and the first question comes.
        if (named == QLatin1String("chmod 600")) {
            DialogAnswerer answerer({QStringLiteral("&Não")});
            QVERIFY(clickExecutar(*w));
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen[0].text, kind == 0 ? zolmarQuestion : pdvQuestion);
            return;
        }
#endif
        DialogAnswerer answerer({QStringLiteral("OK")});
        QVERIFY(clickExecutar(*w));

        QCOMPARE(answerer.seen.size(), 1);
        const SeenBox& box = answerer.seen[0];
        QCOMPARE(box.caption, applicationTitle);
        QVERIFY2(box.text.contains(named), qPrintable(box.text));
        QVERIFY2(box.text.contains(home->file()), qPrintable(box.text));
        QVERIFY(!box.text.contains(QStringLiteral("segredo")));
        QCOMPARE(ui(w).mmo_Log->toPlainText(), QStringLiteral("antes"));
        QCOMPARE(ui(w).statusLine(), QStringLiteral("antes"));
        QVERIFY(!w->session().lastEnd().connected);
    }

    // Settings are read at each click: a file put right after a refusal is used at once.
    void settingsReadFresh() {
        // One letter is too short for this password, so the first click ends in the error box.
        home->write("[Reset]\nUserPassword=A\n");
        {
            DialogAnswerer answerer({QStringLiteral("OK")});
            QVERIFY(clickExecutar(*w));
            QCOMPARE(answerer.seen.value(0).caption, applicationTitle);
        }
        // The same window stays open and only the file changes, so reaching the question below
        // shows that nothing was kept from the first reading.
        home->write(SettingsHome::valid() + "\n");
        DialogAnswerer answerer({QStringLiteral("&Não")});
        QVERIFY(clickExecutar(*w));
        QCOMPARE(answerer.seen.value(0).text, zolmarQuestion);
    }

    // "Fechar" when idle closes the window at once, asking nothing.
    void fecharCloses() {
        DialogAnswerer answerer({});
        ui(w).btnFechar->click();
        QVERIFY(!w->isVisible());
        QVERIFY(answerer.seen.isEmpty());
    }
};

// Provides main() and creates the QApplication, so qApp is ready when initTestCase() runs. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
