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

// The user tables that have triggers of their own, active or not. The engine's triggers of
// CHECK constraints only test a row, and those of referential actions write other tables (or
// this one again), which the counts show: neither can change a row unseen.
QSet<QString> tablesWithTriggers(Transaction& transaction) {
    QSet<QString> tables;
    for (const Row& row : selectRows(
             transaction, QStringLiteral("SELECT DISTINCT TRIM(RDB$RELATION_NAME) FROM "
                                         "RDB$TRIGGERS WHERE RDB$RELATION_NAME IS NOT NULL AND "
                                         "COALESCE(RDB$SYSTEM_FLAG, 0) NOT IN (3, 4)")))
        tables.insert(row.at(0).toString());
    if (transaction.active())
        transaction.commit();
    return tables;
}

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
    ownByTable_.clear();
    before_.reset();
    startFailure_.clear();
    limboAtStart_ = true;
    try {
        before_ = WriteStats::read(transaction, engine);
    } catch (const std::exception& error) {
        startFailure_ = messageOf(error);
    }
    try {
        limboAtStart_ = transaction.database().limboTransactions();
    } catch (const Error&) {
        // Untold: every table is read at the end.
    }
}

void ScriptCheck::noteSucceeded(const QString& statement, const RowsAffected& rows) {
    ownWrites_ += {rows.inserted, rows.updated, rows.deleted};
    const StepEffect effect = effectOf(statement);
    if (!effect.table.isEmpty())
        ownByTable_[effect.table] += {rows.inserted, rows.updated, rows.deleted};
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

// A step's table holds what the step left, without a look at its rows, when the engine's counts
// of the writes to it since the check's first reading are exactly those of the run's own
// statements on it, and nothing could have changed a row unseen by them:
// - the counts are the database's own, of every attachment (a shared engine, Firebird 3 or
//   later), at both readings;
// - the table has no trigger of its own: a BEFORE trigger changes the row its statement writes
//   without a write of its own; any other trigger, statement or connection writing the table
//   adds to its counts;
// - no trigger was made, changed or dropped meanwhile (RDB$TRIGGERS' counts unchanged), so the
//   triggers found now are all there were;
// - when the counts began, no other attachment had a transaction under way, and none waited
//   in limbo: rows such a transaction had inserted before then, committed after the step,
//   would be in the table unseen by both the step and the counts.
// Any doubt, a failed reading included, leaves the table to be read.
QSet<QString> ScriptCheck::provenTables(Transaction& transaction) {
    QSet<QString> proven;
    if (!before_ || !engine_.newMonitoring() || limboAtStart_ || !before_->othersIdle)
        return proven;
    try {
        const WriteStats written = WriteStats::read(transaction, engine_).since(*before_);
        if (!written.databaseWide || !written.othersIdle || !written.definitionsCounted ||
            written.triggerDefinitions.any())
            return proven;
        const QSet<QString> triggered = tablesWithTriggers(transaction);
        for (const Step& step : steps_) {
            const QString& table = step.effect.table;
            if (!triggered.contains(table) &&
                written.byTable.value(table) == ownByTable_.value(table))
                proven.insert(table);
        }
    } catch (const Error&) {
        if (transaction.active())
            transaction.commit();
        proven.clear();
    }
    return proven;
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
        const QSet<QString> proven = provenTables(transaction);
        for (const Step& step : steps_) {
            if (proven.contains(step.effect.table))
                continue;
            if (const qint64 rows = wrongRows(transaction, step.effect); rows > 0)
                wrong.emplace_back(&step, rows);
        }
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
            if (again) {
                ownWrites_ += {again->inserted, again->updated, again->deleted};
                ownByTable_[step->effect.table] +=
                    {again->inserted, again->updated, again->deleted};
            }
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
