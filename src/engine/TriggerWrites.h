#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Transaction;

// The texts of what the check finds, exactly as the operator reads them.
namespace TriggerTexts {
inline QString emptiedAgain(const QString& table) {
    return QStringLiteral(
               "A tabela %1, esvaziada pelo processo, recebeu registros gravados por "
               "gatilhos e foi esvaziada de novo.")
        .arg(table);
}
inline const QString notAnonymised = QStringLiteral(
    "ATENÇÃO: gatilhos do banco de dados gravaram nestas tabelas durante o processo, e o que "
    "gravaram não foi ofuscado:");
inline QString written(const QString& table, qint64 inserted, qint64 updated) {
    return QStringLiteral("%1: %2 registro(s) incluído(s) e %3 alterado(s) por gatilhos")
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
inline const QString notChecked =
    QStringLiteral("Não foi possível verificar o que gatilhos gravaram durante o processo:");
}  // namespace TriggerTexts

// Triggers of a customer's database can write personal data back while the script runs: an
// audit trigger on a table the script updates refills a log table the script emptied before,
// or fills one the script does not know. After the last step the run's own attachment tells,
// from the monitoring tables, which tables its statements caused to be written; tables the
// script's DELETEs emptied are emptied again with the same statements, and every other table
// written that way is named in the log. Nothing of this reaches the server before the last
// step has run.
class TriggerWrites {
public:
    // Each statement of the script that succeeded, in script order.
    void noteSucceeded(const QString& statement);

    // Runs the checks in `transaction` (committing what it reads), each through `wait`
    // (which runs it while the window waits), and, through `executeAgain`, the DELETEs to
    // repeat (it returns whether the statement succeeded). Returns the lines for the log:
    // none when no trigger wrote anything.
    using Waiting = std::function<void(const std::function<void()>& work)>;
    QStringList check(Transaction& transaction, const Waiting& wait,
                      const std::function<bool(const QString& statement)>& executeAgain);

    // The table a statement of the script writes, and whether it empties it.
    struct Target {
        QString table;
        bool deletes = false;
    };
    static Target targetOf(const QString& statement);

private:
    QStringList deleteStatements_;  // succeeded DELETEs, by table
    QStringList emptiedTables_;
    QStringList updatedTables_;
};
