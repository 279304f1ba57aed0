// What the window and its boxes put on the screen, measured offscreen: the rewrite's progress
// at the window's smallest size, where long messages in the error box break, each box's
// frame, width and font, and the window's own menus in Portuguese.
#include "ApplicationSetup.h"
#include "ConfirmDialog.h"
#include "Error.h"
#include "ErrorDisplay.h"
#include "RunTexts.h"
#include "Settings.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "WindowView.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <functional>
#include <map>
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

// The lines a label shows its text in, as Qt lays them out at the label's width, and whether
// each of them fits in that width.
struct ShownLines {
    QStringList lines;
    bool fit = true;
};
ShownLines shownLines(const QLabel* label) {
    const int width = label->contentsRect().width() - qMax(0, label->indent());
    ShownLines shown;
    for (const QString& paragraph : label->text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            shown.lines.append(paragraph.mid(line.textStart(), line.textLength()));
            shown.fit = shown.fit && line.naturalTextWidth() <= width;
            any = true;
        }
        layout.endLayout();
        if (!any)
            shown.lines.append(QString());
    }
    return shown;
}

// Where the shown lines break the text, by the text's own characters: each break at a blank
// (or at the text's own line break), every character shown, in order. Empty when so; else
// what went wrong.
QString breaksAtBlanks(const QString& text, const QStringList& lines) {
    qsizetype at = 0;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        while (line.endsWith(QLatin1Char(' '))) line.chop(1);
        if (text.mid(at, line.size()) != line)
            return QStringLiteral("line %1 \"%2\" is not what follows in the text")
                .arg(n)
                .arg(line);
        at += line.size();
        if (n + 1 == lines.size())
            break;
        if (at >= text.size() || (text[at] != QLatin1Char(' ') && text[at] != QLatin1Char('\n')))
            return QStringLiteral("line %1 \"%2\" ends inside a word").arg(n).arg(line);
        if (text[at] == QLatin1Char('\n'))
            ++at;
        else
            while (at < text.size() && text[at] == QLatin1Char(' ')) ++at;
    }
    return at == text.size() ? QString() : QStringLiteral("the text goes on past the last line");
}

// How wide a frame must be, at least, to show a caption whole: the caption in the title bar's
// font, in bold as window managers draw it, and beside it the window's icon and its close
// button, each as wide as the title bar is tall, with a few pixels between them.
int captionNeeds(const QString& caption) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int button =
        qMax(metrics.height(), QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));
    return metrics.horizontalAdvance(caption) + 2 * button + 8;
}

// A box as it stood on the screen.
struct SeenFrame {
    QString caption, text;
    int width = 0;
    bool fixedSize = false;
    Qt::WindowFlags flags;
    QString textFamily;  // of the label that shows the text, as drawn
    int textPointSize = 0;
    QStringList buttonFamilies;
};

// Shows a box through `show`, which returns once the box is answered, looks at it and closes
// it.
SeenFrame seenBox(const std::function<void()>& show) {
    const auto letters = [](QString all) {
        return all.remove(QRegularExpression(QStringLiteral("\\s")));
    };
    SeenFrame seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.width = box->width();
        seen.fixedSize = box->minimumSize() == box->maximumSize();
        seen.flags = box->windowFlags();
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->isVisible() && letters(label->text()) == letters(box->text())) {
                seen.textFamily = QFontInfo(label->font()).family();
                seen.textPointSize = label->font().pointSize();
            }
        }
        for (const QAbstractButton* button : box->buttons())
            seen.buttonFamilies.append(QFontInfo(button->font()).family());
        box->close();
    });
    poll.start(10);
    show();
    poll.stop();
    return seen;
}

// The texts of the menu a right click on `target` opens (and leaves open: the widgets pop it
// up without waiting for it), shortcuts left out; empty when none opened.
QStringList contextMenuOf(QWidget* target) {
    const QPoint at = target->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &click);
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }))
        return {};
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
    menu->close();
    return texts;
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
        const auto view = std::make_shared<WindowView>(w, ui(w).edt_Caminho->text());
        view->setStatusLine(rewriteStatus);
        view->showProgress({phase, done, total});
        QTRY_VERIFY(panel->isVisible());
        QTRY_COMPARE(status->text(), rewriteStatus);

        const QRect area = panel->geometry();
        QVERIFY(w.rect().contains(area));
        for (const QWidget* other :
             {static_cast<QWidget*>(ui(w).btnIniciar), static_cast<QWidget*>(ui(w).btnFechar),
              static_cast<QWidget*>(ui(w).mmo_Log), static_cast<QWidget*>(ui(w).sbr_Msg)})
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
    // Long messages in the error box, as the settings and the engine give them: each line
    // breaks at a blank, every path stays whole on one line (a path wider than the text's
    // usual width too, the box widening for it), and nothing stands past the box's edge. Only
    // a run of characters wider than the screen is broken where it has to be. The box still
    // reports the text it was given.
    void errorBoxBreaksAtBlanks_data() {
        QTest::addColumn<QString>("message");  // empty: the settings' own, for no file
        QTest::addColumn<QStringList>("whole");
        QTest::addColumn<bool>("wider");  // than the screen: broken anywhere
        const QString home = QStringLiteral("/home/maria.aparecida.souza/.config/Quintalvora/");
        QTest::newRow("no settings file") << QString() << QStringList() << false;
        QTest::newRow("a folder in its place")
            << QStringLiteral(
                   "O arquivo de configurações %1PreparaBDCopia.ini não pode ser lido: "
                   "nesse caminho há uma pasta, não um arquivo. Renomeie ou remova a "
                   "pasta e crie no lugar dela o arquivo de configurações")
                   .arg(home)
            << QStringList{home + QStringLiteral("PreparaBDCopia.ini")} << false;
        const QString windows = QStringLiteral(
            "C:\\Users\\maria.aparecida.souza\\AppData\\Roaming\\Quintalvora\\PreparaBDCopia.ini");
        QTest::newRow("a Windows path")
            << QStringLiteral(
                   "O arquivo %1 guarda a senha do banco de dados e pode ser lido por "
                   "outros usuários. Restrinja o acesso e tente de novo")
                   .arg(windows)
            << QStringList{windows} << false;
        const QString database =
            QStringLiteral("/srv/firebird/clientes/quintalvora-matriz/COPIA-BD-ZOLMAR.FDB");
        QTest::newRow("the engine's text")
            << QStringLiteral(
                   "Falha ao conectar ao banco de dados %1: I/O error during \"open\" "
                   "operation for file \"%1\"\nError while trying to open file\nNo "
                   "such file or directory")
                   .arg(database)
            << QStringList{database, QLatin1Char('"') + database + QLatin1Char('"')} << false;
        const QString deep = QStringLiteral(
            "/srv/firebird/clientes/quintalvora-softwares-matriz-sao-paulo/copias-diarias/"
            "2024-06-30/COPIA-BD-ZOLMAR.FDB");
        QTest::newRow("a path wider than the usual line")
            << QStringLiteral(
                   "O processo não foi executado: o arquivo %1 está em uso por outra "
                   "conexão. Feche os outros programas que o usam e tente de novo")
                   .arg(deep)
            << QStringList{deep} << false;
        QTest::newRow("a run wider than the screen")
            << QStringLiteral("Caminho longo demais: /") +
                   QString(60, QLatin1Char('x')).repeated(4) + QStringLiteral(" recusado")
            << QStringList() << true;
    }
    void errorBoxBreaksAtBlanks() {
        QFETCH(QString, message);
        QFETCH(QStringList, whole);
        QFETCH(bool, wider);
        SettingsHome home;
        if (message.isEmpty()) {
            try {
                Settings().userResetPassword();
            } catch (const Error& error) {
                message = error.message();
            }
            QVERIFY(message.contains(QStringLiteral("não existe")));
            whole = QStringList{home.file(),
                                QDir::toNativeSeparators(QFileInfo(home.file()).absolutePath())};
        }
        const QString text = errorBoxText(message);
        const auto letters = [](QString all) {
            return all.remove(QRegularExpression(QStringLiteral("\\s")));
        };

        QString reported;
        ShownLines shown;
        QRect frame;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            reported = box->text();
            frame = box->frameGeometry();
            // The label that shows the text: whatever the box does with its own.
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (label->isVisible() && letters(label->text()) == letters(text))
                    shown = shownLines(label);
            }
            box->close();
        });
        poll.start(10);
        showErrorBox(message);
        poll.stop();

        QCOMPARE(reported, text);
        const QStringList& lines = shown.lines;
        QVERIFY2(lines.size() > 2, qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY2(shown.fit, qPrintable(lines.join(QLatin1Char('\n'))));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(frame.width() <= screen.width(), qPrintable(QString::number(frame.width())));
        if (wider) {
            // Every character there, in order, whatever the breaks.
            QCOMPARE(letters(lines.join(QString())), letters(text));
            return;
        }
        const QString breaks = breaksAtBlanks(text, lines);
        QVERIFY2(breaks.isEmpty(),
                 qPrintable(breaks + QStringLiteral("\n") + lines.join(QLatin1Char('\n'))));
        for (const QString& path : whole) {
            bool found = false;
            for (const QString& line : lines) found = found || line.contains(path);
            QVERIFY2(found,
                     qPrintable(path + QStringLiteral("\n") + lines.join(QLatin1Char('\n'))));
        }
    }

    // Every box of the tool: its caption whole in its frame (the box at least as wide as the
    // caption needs in the title bar's font, with the frame's buttons beside it), a frame of
    // a fixed size with a close button only, and the window's font, Tahoma at 8 points, for
    // its text and its buttons. The settings' box comes from a click on "Executar" without a
    // settings file; the cancelled run's is the one the window shows when the second question
    // is answered no.
    void boxFrames_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("caption");
        QTest::newRow("settings refused") << "settings" << applicationTitle;
        QTest::newRow("run cancelled") << "cancelled" << applicationTitle;
        QTest::newRow("application error") << "startup"
                                           << "Application Error";
        QTest::newRow("confirmation") << "confirma"
                                      << "Confirma";
    }
    void boxFrames() {
        QFETCH(QString, which);
        QFETCH(QString, caption);
        SettingsHome home;  // no settings file
        Tfrm_Ofusca_Dados w(testLibrary());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const std::map<QString, std::function<void()>> shows = {
            {QStringLiteral("settings"), [&] { ui(w).btnIniciar->click(); }},
            {QStringLiteral("cancelled"), [] { showErrorBox(RunTexts::cancelled); }},
            {QStringLiteral("startup"),
             [] {
                 showApplicationErrorBox(QStringLiteral(
                     "Exception DatabaseError in module PreparaBDCopia.\nInterBase library "
                     "gds32.dll not found in the path. Please install InterBase to use this "
                     "functionality."));
             }},
            {QStringLiteral("confirma"),
             [&] {
                 confirma(&w, QStringLiteral(
                                  "Confirma execução do processo no banco de dados do ZOLMAR ?"));
             }},
        };
        const SeenFrame seen = seenBox(shows.at(which));

        QCOMPARE(seen.caption, caption);
        if (which == QLatin1String("settings"))
            QVERIFY2(seen.text.contains(QStringLiteral("não existe")), qPrintable(seen.text));
        if (which == QLatin1String("cancelled"))
            QCOMPARE(seen.text, QStringLiteral("Operação Cancelada."));
        QVERIFY2(seen.width >= captionNeeds(caption),
                 qPrintable(QStringLiteral("%1 < %2").arg(seen.width).arg(captionNeeds(caption))));
        QVERIFY(seen.fixedSize);
        QVERIFY(seen.flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!seen.flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!seen.flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(seen.textFamily, QStringLiteral("Tahoma"));
        QCOMPARE(seen.textPointSize, 8);
        QVERIFY(!seen.buttonFamilies.isEmpty());
        for (const QString& family : seen.buttonFamilies)
            QCOMPARE(family, QStringLiteral("Tahoma"));
    }

    // What Qt itself writes in the window is Portuguese too: the menu a right click opens on
    // the log and on the path box.
    void contextMenusInPortuguese() {
        SettingsHome home;
        Tfrm_Ofusca_Dados w(testLibrary());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QStringList portuguese{QStringLiteral("&Copiar"), QStringLiteral("Selecionar tudo")};
        QCOMPARE(contextMenuOf(ui(w).mmo_Log->viewport()), portuguese);
        QCOMPARE(contextMenuOf(ui(w).edt_Caminho), portuguese);
    }
};

QTEST_MAIN(TestDisplay)
#include "test_display.moc"
