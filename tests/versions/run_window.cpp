// For scripts/test-versions: one run of the real window, offscreen, as an operator makes it,
// over the database folder the environment names. Not a test of its own: the script checks
// what the run left.
//
//   prepara-versions-run ZOLMAR|PDV LOG_FILE [--refuse] [--timeout SECONDS]
//
// The tool reads its folder from PREPARA_BD_COPIA_DIR and its settings from XDG_CONFIG_HOME,
// as the program does (no test override is linked in here); the client library is the
// libfbclient.so.2 that the library path finds, so the caller picks the Firebird version.
// The driver picks the kind, clicks "Executar", answers the first confirmation "&Sim" and the
// second "&Sim" (or "&Não" with --refuse, and then "OK" on the error box that follows), and
// waits until the run is over by its signs alone: every control enabled again, the status line
// at "Fim de Processamento...", no confirmation or box open, the window idle and its session's
// last run ended with DB_GERAL closed. The signs are polled until the time limit (600 s unless
// given).
//
// LOG_FILE gets the window's log as UTF-8 text. Standard output gets the path box, every
// message box seen ("box: caption | text") and the final status line.
// Exit code: 0 when the run ended within the limit, 3 when it did not, 2 when the window could
// not be made (no client library) or the arguments are wrong.
#include "ApplicationSetup.h"
#include "ClientLibrary.h"
#include "DialogAnswerer.h"
#include "RadioGroup.h"
#include "RunTexts.h"
#include "WindowParts.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

bool controlsEnabled(const Tfrm_Ofusca_Dados& w) {
    for (const QWidget* control :
         {static_cast<const QWidget*>(ui(w).btnIniciar),
          static_cast<const QWidget*>(ui(w).btnFechar), static_cast<const QWidget*>(ui(w).mmo_Log),
          static_cast<const QWidget*>(ui(w).rg_Banco),
          static_cast<const QWidget*>(ui(w).gbx_Caminho)})
        if (!control->isEnabled())
            return false;
    return true;
}

int usage() {
    std::fprintf(
        stderr, "usage: prepara-versions-run ZOLMAR|PDV LOG_FILE [--refuse] [--timeout SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    configureApplication(application);
    // The window is closed by this driver at the end, not by the last-window rule.
    application.setQuitOnLastWindowClosed(false);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    bool refuse = false;
    int timeoutSeconds = 600;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--refuse")) {
            refuse = true;
        } else if (arguments[i] == QLatin1String("--timeout") && i + 1 < arguments.size()) {
            bool ok = false;
            timeoutSeconds = arguments[++i].toInt(&ok);
            if (!ok || timeoutSeconds <= 0)
                return usage();
        } else {
            positional.append(arguments[i]);
        }
    }
    if (positional.size() != 2 ||
        (positional[0] != QLatin1String("ZOLMAR") && positional[0] != QLatin1String("PDV")))
        return usage();
    const bool zolmar = positional[0] == QLatin1String("ZOLMAR");
    const QString logFile = positional[1];

    std::unique_ptr<Tfrm_Ofusca_Dados> w;
    try {
        w = std::make_unique<Tfrm_Ofusca_Dados>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "prepara-versions-run: the window could not be made: %s\n",
                     error.what());
        return 2;
    }
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) {
        std::fprintf(stderr, "prepara-versions-run: the window was never exposed\n");
        return 2;
    }
    // As the operator picks the kind: a click inside the item's half of the group.
    QWidget* item = ui(w).rg_Banco->item(zolmar ? 0 : 1);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
    out() << "path: " << ui(w).edt_Caminho->text() << "\n";
    out().flush();

    // A refused second confirmation ends with the error box "Operação Cancelada.".
    const QStringList answers =
        refuse ? QStringList{QStringLiteral("&Sim"), QStringLiteral("&Não"), QStringLiteral("OK")}
               : QStringList{QStringLiteral("&Sim"), QStringLiteral("&Sim")};
    DialogAnswerer answerer(answers);
    QElapsedTimer clock;
    clock.start();
    ui(w).btnIniciar->click();

    // Over by its signs, however long the click itself took: no box open, the controls
    // enabled, the status line at its end, the connection closed, and every box the run
    // must show seen (the error box of a refusal comes once the run has returned). A run that
    // could not connect asks no second question; its log then says why.
    const auto over = [&] {
        const bool boxesSeen =
            answerer.seen.size() >= (refuse ? 3 : 2) || !ui(w).mmo_Log->toPlainText().isEmpty();
        if (!boxesSeen || QApplication::activeModalWidget() || w->running() ||
            !controlsEnabled(*w) || ui(w).statusLine() != RunTexts::finished)
            return false;
        const RunEnd end = w->session().lastEnd();
        return !end.connected && !end.transactionActive;
    };
    const bool ended = QTest::qWaitFor(over, timeoutSeconds * 1000);

    for (const SeenBox& box : answerer.seen)
        out() << "box: " << box.caption << " | "
              << QString(box.text).replace(QLatin1Char('\n'), QLatin1String(" / ")) << "\n";
    out() << "status: " << ui(w).statusLine() << "\n";
    out() << "seconds: " << QString::number(clock.elapsed() / 1000.0, 'f', 1) << "\n";
    out().flush();

    QFile log(logFile);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "prepara-versions-run: cannot write %s\n", qPrintable(logFile));
        return 2;
    }
    log.write(ui(w).mmo_Log->toPlainText().toUtf8());
    log.write("\n");
    log.close();

    if (!ended) {
        std::fprintf(stderr, "prepara-versions-run: the run was not over within %d s\n",
                     timeoutSeconds);
        return 3;
    }
    // As the program's main() ends: the window lets go of what it holds, then the client
    // stops its engine while everything is still loaded.
    w->close();
    w.reset();
    ClientLibrary::shutDownAll();
    return 0;
}
