#pragma once

#include "Query.h"
#include "StepEffect.h"
#include "Target.h"
#include "WriteStats.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class Transaction;

// The texts of what the check finds, exactly as the operator reads them.
namespace CheckTexts {
inline QString emptiedAgain(const QString& table) {
    return QStringLiteral(
               "A tabela %1, esvaziada pelo processo, recebeu registros gravados por "
               "gatilhos e foi esvaziada de novo.")
        .arg(table);
}
inline QString anonymisedAgain(const QString& table) {
    return QStringLiteral(
               "A tabela %1, ofuscada pelo processo, recebeu dados gravados por gatilhos ou "
               "outras conexões e foi ofuscada de novo.")
        .arg(table);
}
inline const QString notAnonymised = QStringLiteral(
    "ATENÇÃO: gatilhos do banco de dados ou outras conexões gravaram nestas tabelas durante o "
    "processo, e o que gravaram não foi ofuscado:");
inline QString written(const QString& table, qint64 inserted, qint64 updated) {
    return QStringLiteral(
               "%1: %2 registro(s) incluído(s) e %3 alterado(s) por gatilhos ou outras conexões")
        .arg(table)
        .arg(inserted)
        .arg(updated);
}
inline QString stillFilled(const QString& table) {
    return QStringLiteral(
               "%1: esvaziada pelo processo, continua com registros gravados por "
               "gatilhos")
        .arg(table);
}
inline QString stillDiffers(const QString& table, qint64 rows) {
    return QStringLiteral(
               "%1: ofuscada pelo processo, continua com %2 registro(s) diferentes do que o "
               "processo gravou")
        .arg(table)
        .arg(rows);
}
// Firebird 2.5 counts changed records in total only.
inline QString changedSomewhere(qint64 updated) {
    return QStringLiteral(
               "%1 registro(s) de tabelas que o Firebird 2.5 não identifica alterado(s) por "
               "gatilhos ou outras conexões")
        .arg(updated);
}
inline const QString othersNotSeen = QStringLiteral(
    "Não foi possível verificar o que outras conexões gravaram durante o processo em tabelas "
    "que ele não altera: este servidor informa só o que a conexão do processo gravou.");
inline const QString notChecked =
    QStringLiteral("Não foi possível verificar o que gatilhos gravaram durante o processo:");
}  // namespace CheckTexts

// Triggers of a customer's database, or another connection, can write personal data back while
// the script runs: an audit trigger on a table the script updates refills a log the script
// emptied before, copies the old values into a table the script updated before or into one it
// does not know, possibly through an attachment of its own (EXECUTE STATEMENT ... ON EXTERNAL).
// After the last step the check looks at what the script's own statements must have left: a
// table a DELETE emptied holds no row, and no row of a table an UPDATE set holds anything but
// what the step writes; either is put right by running the step again (its statements are
// idempotent), a few passes at most, and what stays wrong is named. Every other table that
// anyone wrote during the run, by the database's own counts, is named as data the tool did not
// anonymise.
//
// A step's table is read again only where the engine's own counts can't prove that it holds
// what the step left (provenTables says when they can).
class ScriptCheck {
public:
    // Before the first step: what had been written already.
    void start(Transaction& transaction, const DatabaseFacts& engine);
    // Each statement of the script that succeeded, in script order, with what it did.
    void noteSucceeded(const QString& statement, const RowsAffected& rows);

    // What the check found, for the log (empty when nothing was wrong) and the run's end.
    struct Outcome {
        QStringList lines;
        bool dataLeft = false;    // tables named as holding what the tool did not anonymise
        bool incomplete = false;  // part of the check could not be made (the lines say why)
    };
    // Runs the checks in `transaction`, committing what it reads, and the steps to repeat
    // through `runAgain` (which logs like the step runner and returns what the statement did,
    // or nothing when it failed).
    Outcome finish(Transaction& transaction,
                   const std::function<std::optional<RowsAffected>(const QString&)>& runAgain);

private:
    struct Step {
        QString statement;
        StepEffect effect;
    };
    // The tables of the steps that the engine's counts prove hold what their steps left.
    QSet<QString> provenTables(Transaction& transaction);

    std::vector<Step> steps_;           // the succeeded DELETEs and UPDATEs, the last of each table
    Writes ownWrites_;                  // what the statements themselves did, repeats included
    QMap<QString, Writes> ownByTable_;  // the same, by the table each statement names
    bool limboAtStart_ = true;
    DatabaseFacts engine_;
    std::optional<WriteStats> before_;
    QString startFailure_;
};
