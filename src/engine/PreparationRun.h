#pragma once

#include "PreparationStep.h"

#include <QString>

class Database;
class Query;
class RunView;
class Transaction;

// The frame of one preparation run over the file named in the path box, and its step runner.
class PreparationRun {
public:
    PreparationRun(RunView& view, Database& database, Transaction& transaction, Query& query);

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

    RunView& view_;
    Database& database_;
    Transaction& transaction_;
    Query& query_;
};
