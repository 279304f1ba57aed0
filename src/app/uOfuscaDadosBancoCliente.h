#pragma once

#include "Database.h"
#include "PreparationStep.h"
#include "Query.h"
#include "RunView.h"
#include "Transaction.h"

#include <QWidget>
#include <exception>
#include <memory>

class Cancellation;
class ClientLibrary;
class ProgressPanel;
class RunThread;
class WindowView;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QLabel;
class RadioGroup;
class StopSignals;

// The main window. Every control carries its own name as objectName, so tests find it.
//
// A run lives on a thread of its own (RunThread), which uses DB_GERAL, TR_GERAL and QRY_GERAL
// from the run's start to its end and reaches the window only through a WindowView; the window
// itself is a small state machine: idle, running, or closing (a close request during a run,
// carried out once the run has ended). Every request to stop from outside (a signal, the end
// of the session, the program's exit) goes through requestStop().
class Tfrm_Ofusca_Dados : public QWidget {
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
    bool running() const { return state_ != State::Idle; }

    // The one way in for a stop from outside, on the window's thread: idle, the program ends at
    // once with `exitCode`; during a run the question on the screen is answered no, the call
    // under way is cancelled, no further step runs, the run puts back what it changed in the
    // file, and then the program ends with `exitCode`.
    void requestStop(int exitCode);
    // The program is being ended from outside its event loop (Qt ends it when the X
    // connection breaks): the run under way stops as on requestStop and this waits for it to
    // put the file back. Returns at once when idle.
    void stopForExit();

signals:
    // A run has ended, its clean-up and its error box (if any) included.
    void runEnded();

protected:
    // The form itself handles no window event; these two are where Qt delivers what the
    // platform's form did on its own: centring and FormShow on first show, and a close
    // request during a run, which must not end the program before the run has returned.
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowView;
    enum class State { Idle, Running, Closing };

    void ExecutaProcessoPrincipal();
    void ExecutaProcessoPDV();
    void runScript(const Script& script);
    void runFinished(const std::exception_ptr& error);
    void setUpWindow();

    // What the run asks of the window, on the window's thread (see WindowView).
    void setControlsLocked(bool locked);
    void clearLog();
    void AdicionaLog(const QString& text);
    void setStatusLine(const QString& text);
    void setBusyCursor(bool busy);
    bool confirm(const QString& question);
    void AtualizaTela();
    void showProgress(const RunProgress& progress);

    QLabel* statusPanel_;
    ProgressPanel* progress_;
    StopSignals* stopSignals_;
    RunThread* runThread_;
    State state_ = State::Idle;
    // Of the run under way, or of the last one.
    std::shared_ptr<WindowView> view_;
    std::unique_ptr<Cancellation> cancellation_;
    int stopExitCode_ = -1;
    // Read from the settings at each click of "Executar", for the run it starts.
    QString userName_, password_, resetPassword_;
    bool shown_ = false;
    bool busy_ = false;
};
