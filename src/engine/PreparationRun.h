#pragma once

#include "PreparationStep.h"
#include "RunJournal.h"
#include "TriggerWrites.h"

#include <QString>
#include <memory>
#include <optional>

class Cancellation;
class Database;
class Query;
class RunView;
class Transaction;
struct DatabaseLocation;

// The frame of one preparation run over the file named in the path box, and its step runner.
class PreparationRun {
public:
    // `cancellation` stops the run from another thread (see Cancellation): the call under
    // way is cancelled, no further step runs, no rewrite starts or goes on, and the run returns
    // through its clean-up, putting back what it changed in the file.
    PreparationRun(RunView& view, Database& database, Transaction& transaction, Query& query,
                   Cancellation& cancellation);
    ~PreparationRun();

    // Locks the window, connects, asks the second confirmation, hands every step to
    // ExecutaComando, rewrites the file without the old record versions (FileRewrite) and
    // cleans up. Throws "Operação Cancelada" when the confirmation is refused; errors of the
    // clean-up pass out as well.
    void run(const Script& script);

    void ExecutaComando(const QString& title, const QString& statement);
    void AdicionaLog(const QString& text);
    void AdicionaSeparador();

private:
    // Close, set the file, open, start the transaction; false, with the failure logged,
    // when any of the four fails.
    bool connect();
    // The reason the file can't be prepared here, before anything changes; empty when none.
    QString refusal() const;
    // Settings an earlier run of any process changed and could not put back.
    void putBackLeftSettings();
    void setForcedWritesForRun();
    void restoreForcedWrites(bool logFailure = true);
    void setFileForcedWrites(bool on);
    // The file as the services manager of the location names it.
    QString serviceFileOf(const DatabaseLocation& location) const;
    void runScript(const Script& script);

    RunView& view_;
    Database& database_;
    Transaction& transaction_;
    Query& query_;
    Cancellation& cancellation_;

    // The database file as this machine sees it, when it sees it at all.
    QString localFile_;
    std::unique_ptr<RunJournal> journal_;
    RunJournal::Changes changes_;
    TriggerWrites triggerWrites_;
    int failedStatements_ = 0;
    bool writeFailed_ = false;
};
