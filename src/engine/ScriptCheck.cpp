#include "ScriptCheck.h"

#include "Database.h"
#include "Error.h"
#include "Select.h"
#include "SqlText.h"
#include "Transaction.h"

#include <QSet>

namespace {

// A step that triggers keep undoing (each filling the other's table) is repeated this many
// times at most.
constexpr int maxPasses = 3;

qint64 firstNumber(Transaction& transaction, const QString& select) {
    const auto rows = selectRows(transaction, select);
    if (transaction.active())
        transaction.commit();
    return rows.empty() || rows.front().empty() ? 0 : rows.front().front().toLongLong();
}

// How many rows of the step's table don't hold what it leaves: any row, for a DELETE; none
// for an UPDATE whose effect can't be told from a later write.
qint64 wrongRows(Transaction& transaction, const StepEffect& effect) {
    if (effect.kind == StepEffect::Kind::Update)
        return effect.differingRows.isEmpty() ? 0 : firstNumber(transaction, effect.differingRows);
    return firstNumber(transaction,
                       QStringLiteral("SELECT COUNT(*) FROM (SELECT FIRST 1 1 AS X FROM %1)")
                           .arg(sqlIdentifier(effect.table, transaction.database().sqlDialect())));
}

}  // namespace

void ScriptCheck::start(Transaction& transaction, const DatabaseFacts& engine) {
    engine_ = engine;
    steps_.clear();
    ownWrites_ = {};
    before_.reset();
    startFailure_.clear();
    try {
        before_ = WriteStats::read(transaction, engine);
    } catch (const std::exception& error) {
        startFailure_ = messageOf(error);
    }
}

void ScriptCheck::noteSucceeded(const QString& statement, const RowsAffected& rows) {
    ownWrites_ += {rows.inserted, rows.updated, rows.deleted};
    const StepEffect effect = effectOf(statement);
    if (effect.kind == StepEffect::Kind::None)
        return;
    // What the last statement on a table left is what must last (the scripts write each
    // table once; a later statement on the same table changes what an earlier one left).
    for (Step& step : steps_) {
        if (step.effect.table == effect.table) {
            step = {statement, effect};
            return;
        }
    }
    steps_.push_back({statement, effect});
}

ScriptCheck::Outcome ScriptCheck::finish(
    Transaction& transaction,
    const std::function<std::optional<RowsAffected>(const QString&)>& runAgain) {
    Outcome outcome;
    QStringList named;
    QSet<QString> repeated;

    // What the script's own statements left, looked at directly in their tables.
    for (int pass = 1;; ++pass) {
        std::vector<std::pair<const Step*, qint64>> wrong;
        for (const Step& step : steps_)
            if (const qint64 rows = wrongRows(transaction, step.effect); rows > 0)
                wrong.emplace_back(&step, rows);
        if (wrong.empty())
            break;
        if (pass == maxPasses) {
            for (const auto& [step, rows] : wrong)
                named.append(step->effect.kind == StepEffect::Kind::Delete
                                 ? CheckTexts::stillFilled(step->effect.table)
                                 : CheckTexts::stillDiffers(step->effect.table, rows));
            break;
        }
        for (const auto& [step, rows] : wrong) {
            const std::optional<RowsAffected> again = runAgain(step->statement);
            if (again)
                ownWrites_ += {again->inserted, again->updated, again->deleted};
            if (repeated.contains(step->effect.table))
                continue;
            repeated.insert(step->effect.table);
            outcome.lines.append(step->effect.kind == StepEffect::Kind::Delete
                                     ? CheckTexts::emptiedAgain(step->effect.table)
                                     : CheckTexts::anonymisedAgain(step->effect.table));
        }
    }

    // Every other table anyone wrote meanwhile, by the engine's counts.
    QStringList otherLines;
    if (!before_) {
        outcome.incomplete = true;
        otherLines.append(CheckTexts::notChecked + QStringLiteral("\r\n") + startFailure_);
    } else {
        const WriteStats written = WriteStats::read(transaction, engine_).since(*before_);
        QSet<QString> scriptTables;
        for (const Step& step : steps_) scriptTables.insert(step.effect.table);
        for (auto table = written.byTable.cbegin(); table != written.byTable.cend(); ++table) {
            if (scriptTables.contains(table.key()))
                continue;
            if (table.value().inserted > 0 || table.value().updated > 0)
                named.append(CheckTexts::written(table.key(), table.value().inserted,
                                                 table.value().updated));
        }
        if (!engine_.newMonitoring()) {
            // Rows the tables gained show where records went in; changed ones only in total.
            for (auto table = written.rows.cbegin(); table != written.rows.cend(); ++table)
                if (!scriptTables.contains(table.key()) && table.value() > 0)
                    named.append(CheckTexts::written(table.key(), table.value(), 0));
            const qint64 unplaced = written.total.updated - ownWrites_.updated;
            if (unplaced > 0)
                named.append(CheckTexts::changedSomewhere(unplaced));
        }
        if (!written.databaseWide) {
            outcome.incomplete = true;
            otherLines.append(CheckTexts::othersNotSeen);
        }
    }
    if (!named.isEmpty()) {
        outcome.dataLeft = true;
        outcome.lines.append(CheckTexts::notAnonymised);
        outcome.lines.append(named);
    }
    outcome.lines.append(otherLines);
    return outcome;
}
