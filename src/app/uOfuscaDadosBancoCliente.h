#pragma once

#include "PreparationStep.h"
#include "RunView.h"

#include <QWidget>
#include <memory>

class ClientLibrary;
class ProgressPanel;
class RunSession;
class WindowView;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QLabel;
class RadioGroup;
class StopSignals;
struct RunEnd;

// The main window. Its controls and handlers keep the names the tool has always had
// (mmo_Log, rg_Banco, btnIniciarClick, ...), and every control carries its name as its
// objectName: that is how tests and the benchmark find them.
//
// Runs belong to the window's RunSession, which owns their thread and their database objects
// (DB_GERAL, TR_GERAL, QRY_GERAL); the window reaches a run only through the session, and the
// run reaches the window only through a WindowView. The window itself is a small state
// machine: idle, running, closing (a close request during a run, carried out once the run has
// ended) and stopping (a stop from outside: the run puts the file back, then the program ends
// with the stop's exit code). Every request to stop from outside (a signal, the end of the
// session, the program's exit) goes through requestStop() or stopForExit().
class Tfrm_Ofusca_Dados : public QWidget {
    Q_OBJECT
public:
    // Loads the client library: ClientLibrary::defaultName(), or the name in the environment
    // variable PREPARA_BD_COPIA_FBCLIENT (for tests of a missing library). Throws
    // Error when it can't be loaded.
    Tfrm_Ofusca_Dados();
    explicit Tfrm_Ofusca_Dados(std::shared_ptr<const ClientLibrary> library);
    ~Tfrm_Ofusca_Dados() override;

    // Idle, or a run under way (or its close or stop requested).
    bool running() const { return state_ != State::Idle; }
    // The owner of the window's runs: for tests and the benchmark, to wait for a run and read
    // how it ended.
    RunSession& session() { return *session_; }

    // The one way in for a stop from outside, on the window's thread: idle, the program ends at
    // once with `exitCode`; during a run the question on the screen is answered no, the call
    // under way is cancelled, no further step runs, the run puts back what it changed in the
    // file, and then the program ends with `exitCode`.
    void requestStop(int exitCode);
    // The program is being ended from outside its event loop (Qt ends it when the X
    // connection breaks): the run under way stops as on requestStop and this waits for it to
    // put the file back, at most Patiences::runCleanUpMs. Returns at once when idle.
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

private slots:
    void btnFecharClick(QObject* Sender);
    void rg_BancoClick(QObject* Sender);
    void FormShow(QObject* Sender);
    void btnIniciarClick(QObject* Sender);

private:
    friend class WindowView;
    enum class State { Idle, Running, Closing, Stopping };

    void ExecutaProcessoPrincipal();
    void ExecutaProcessoPDV();
    void startRun(const Script& script);
    void runFinished(const RunEnd& end);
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

    QPlainTextEdit* mmo_Log;
    QPushButton* btnFechar;
    RadioGroup* rg_Banco;
    QGroupBox* gbx_Caminho;
    QLineEdit* edt_Caminho;
    QStatusBar* sbr_Msg;
    QPushButton* btnIniciar;
    QLabel* statusPanel_;
    ProgressPanel* progress_;
    StopSignals* stopSignals_;
    RunSession* session_;

    State state_ = State::Idle;
    int stopExitCode_ = 0;  // of the Stopping state
    // Of the run under way, or of the last one.
    std::shared_ptr<WindowView> view_;
    // Read from the settings at each click of "Executar", for the run it starts.
    QString userName_, password_, resetPassword_;
    bool shown_ = false;
    bool busy_ = false;
};
