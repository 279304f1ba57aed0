#include "ApplicationSetup.h"
#include "ClientLibrary.h"
#include "ErrorDisplay.h"
#include "StopSignals.h"
#include "X11Watch.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// The window, for the way out that bypasses main(): Qt calls exit() when the X connection
// breaks, and a run under way must still put the file back first.
Tfrm_Ofusca_Dados* window = nullptr;

void stopRunAtExit() {
    if (window)
        window->stopForExit();
}

}  // namespace

int main(int argc, char* argv[]) {
#if defined(Q_OS_WIN) && defined(Q_CC_MINGW)
    // Qt keeps each thread's PCRE2 JIT stack in a thread_local with a destructor; under MinGW
    // that destructor, run as a thread or the process ends, crashed a statement's thread and
    // hung the exit after a run. Without JIT the stack is never made; the tool's few
    // patterns need no JIT.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
    // Before Qt or the Firebird client start a thread, so that every thread holds them.
    StopSignals::blockInProcess();
    QApplication application(argc, argv);
    configureApplication(application);

    std::unique_ptr<Tfrm_Ofusca_Dados> frm_Ofusca_Dados;
    try {
        frm_Ofusca_Dados = std::make_unique<Tfrm_Ofusca_Dados>();
    } catch (const Error& error) {
        showStartupFailure(error);
        return 1;
    } catch (const std::exception& error) {
        showStartupFailure(error);
        return 1;
    }
    window = frm_Ofusca_Dados.get();
    // Qt ends the program with exit() when the X connection breaks; the Firebird client's
    // plug-ins shut it down in their exit handlers, which run before this one, so the run is
    // stopped when Qt warns that it is about to (and, for any other exit(), here).
    watchConnectionLoss(stopRunAtExit);
    std::atexit(stopRunAtExit);
    frm_Ofusca_Dados->show();
    const int exitCode = application.exec();
    window = nullptr;
    // The window commits and detaches what it still holds; then the client stops its engine
    // here, while everything is loaded, and not from the exit handlers, whose order towards
    // the client library's own clean-up is not ours to choose.
    frm_Ofusca_Dados.reset();
    ClientLibrary::shutDownAll();
    return exitCode;
}
