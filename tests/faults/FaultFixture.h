#pragma once

// What every fault case needs: a watchdog so a hang fails instead of stalling, the real
// window offscreen with its dialogs answered, PDV sample databases, a side connection to
// look at them, and Firebird's own validation of the file afterwards.

#include "DialogAnswerer.h"
#include "FileBytes.h"
#include "Select.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "uOfuscaDadosBancoCliente.h"

#include "TestDatabase.h"

#include <QByteArray>
#include <QLineEdit>
#include <QMap>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Aborts the whole process with a message when the object lives longer than its limit: a
// case that hangs inside a client call can't be stopped any other way.
class Watchdog {
public:
    // The limit of a case: only a hung one takes that long, however loaded the machine.
    static constexpr int notHungSeconds = 600;

    Watchdog(int seconds, QString what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// Readable and writable by the server's own user.
void openToServer(const QString& file);

// A side connection (embedded for a local path, SYSDBA through the server for a serverPath),
// each statement committed on its own.
void execute(const QString& path, const QStringList& statements);
// Every row of every PDV table, one text per row, in key order.
QStringList contentsOf(const QString& path);
// The rows of one table among those contents.
QStringList rowsOfTable(const QStringList& contents, const QString& table);
qint64 countOf(const QString& path, const QString& select);

// A PDV sample of 20 rows per table at the local path, open to the server.
void createPdv(const QString& file);
// The same made through the server. An embedded engine that has had the file open once in this
// process may attach to it later even while the server holds it, so a case about the lock
// keeps this process's engine away from the file until the run.
void createPdvThroughServer(const QString& file);

// The PDV script with the reset password the fixture's settings give.
struct PdvStep {
    QString title;
    QString statement;
};
QList<PdvStep> pdvSteps();

// A run's log cut into what each step wrote: the server's message of every failed step
// (by index), and whatever followed the last step (the rewrite of the file, when the run has
// it). `mismatch` names the first line that is not where the script puts it.
struct StepLog {
    QMap<int, QString> failures;
    QStringList tail;
    QString mismatch;
};
StepLog readStepLog(const QStringList& lines);
// The tail from the rewrite's separator on (before it, a run whose connection was lost says
// that it could not look for what triggers wrote).
QStringList fromRewrite(const QStringList& tail);

// The window with its settings (UserName SYSDBA, the server's password, reset passwords ABC
// and 123), the PDV kind selected, its path box pointing at a folder of the test's choice.
class FaultWindow {
public:
    FaultWindow();
    ~FaultWindow();

    // The settings above, with the password of the server serverPassword() names now.
    void writeSettings();

    // The folder that takes the place of C:\ZENK\PREPARA_BD_COPIA, as the path box shows it:
    // a local folder for the embedded engine, or serverPath(folder) for the server.
    void useFolder(const QString& folder);
    QString path() const { return ui(w).edt_Caminho->text(); }

    // Clicks "Executar" with the boxes answered in order; returns what was shown.
    QList<SeenBox> run(const QStringList& answers);

    QStringList log() const;
    bool idle() const;  // controls enabled, default cursor, connection closed

    // Idle, and answers the next click: the first question is asked (and refused).
    bool usable();

    SettingsHome home;
    std::unique_ptr<Tfrm_Ofusca_Dados> w;
};

// What every fault case starts from, for the fault tests to derive from: the application set
// up once, and for each case a watchdog, a folder of its own and the window pointed at it.
class FaultTestBase : public QObject {
protected:
    void setUpApplication();
    // `seconds`: the case's limit; `useFolder`: point the window's path box at the folder.
    void startCase(int seconds, bool useFolder = true);
    void endCase();

    std::unique_ptr<Watchdog> watchdog;
    std::unique_ptr<TestFolder> folder;
    std::unique_ptr<FaultWindow> window;
};

extern const QString finished;
extern const QString separator;
extern const QString statementFailure;
extern const QString connectionFailureFirst;
extern const QString rewriteTitle;
