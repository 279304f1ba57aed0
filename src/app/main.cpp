#include "ApplicationSetup.h"
#include "ErrorDisplay.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QApplication>
#include <exception>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    configureApplication(application);

    std::unique_ptr<Tfrm_Ofusca_Dados> frm_Ofusca_Dados;
    try {
        frm_Ofusca_Dados = std::make_unique<Tfrm_Ofusca_Dados>();
    } catch (const std::exception& error) {
        showStartupFailure(error);
        return 1;
    }
    frm_Ofusca_Dados->show();
    return application.exec();
}
