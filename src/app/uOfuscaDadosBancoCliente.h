#pragma once

#include "Database.h"
#include "PreparationStep.h"
#include "Query.h"
#include "RunView.h"
#include "Transaction.h"

#include <QWidget>
#include <memory>

class ClientLibrary;
class PreparationRun;
class QGroupBox;
class QProgressBar;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QLabel;
class RadioGroup;
class StopSignals;

// The main window. Every control carries its own name as objectName, so tests find it.
class Tfrm_Ofusca_Dados : public QWidget, public RunView {
    Q_OBJECT
public:
    // Loads the client library: ClientLibrary::defaultName(), or the name in the environment
    // variable PREPARA_BD_COPIA_FBCLIENT (for tests of a missing library). Throws
    // Error when it can't be loaded.
    Tfrm_Ofusca_Dados();
    explicit Tfrm_Ofusca_Dados(std::shared_ptr<const ClientLibrary> library);
    ~Tfrm_Ofusca_Dados() override;

    QPlainTextEdit* mmo_Log;
    QPushButton* btnFechar;
    Database DB_GERAL;
    Transaction TR_GERAL;
    Query QRY_GERAL;
    RadioGroup* rg_Banco;
    QGroupBox* gbx_Caminho;
    QLineEdit* edt_Caminho;
    QStatusBar* sbr_Msg;
    QPushButton* btnIniciar;

    void btnFecharClick(QObject* Sender);
    void rg_BancoClick(QObject* Sender);
    void FormShow(QObject* Sender);
    void btnIniciarClick(QObject* Sender);

    QString statusLine() const;

protected:
    // The form itself handles no window event; these two are where Qt delivers what the
    // platform's form did on its own: centring and FormShow on first show, and a close
    // request during a run, which must not end the program before the run has returned.
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ExecutaProcessoPrincipal();
    void ExecutaProcessoPDV();
    void runScript(const Script& script);
    void setUpWindow();

    // RunView
    QString databasePath() const override;
    void setControlsLocked(bool locked) override;
    void clearLog() override;
    void AdicionaLog(const QString& text) override;
    void setStatusLine(const QString& text) override;
    void setBusyCursor(bool busy) override;
    bool confirm(const QString& question) override;
    void AtualizaTela() override;
    void waitFor(BackgroundWork& work) override;
    void showProgress(const RunProgress& progress) override;

    // SIGTERM, SIGINT or the end of the session: at once when idle, else once the run under
    // way has stopped, the program ends with the signal's exit code.
    void stopOnSignal(int signal);

    QLabel* statusPanel_;
    QProgressBar* progress_;
    StopSignals* stopSignals_;
    PreparationRun* run_ = nullptr;  // the run under way
    int stopExitCode_ = -1;
    // Read from the settings at each click of "Executar", for the run it starts.
    QString userName_, password_, resetPassword_;
    bool shown_ = false;
    bool running_ = false;
    bool closeRequested_ = false;
    bool busy_ = false;
};
