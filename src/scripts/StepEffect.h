#pragma once

#include <QString>
#include <QStringList>

// What a step's statement leaves in its table, and how to see that it still does: after the
// last step, triggers of the database or other connections may have written there since. The
// statements hold no WHERE clause and every UPDATE writes constants, the run's own clock
// text or values made from the row's own columns, so every row of the table must hold, in
// every column the step sets, what the step's expression makes of that row.
struct StepEffect {
    enum class Kind { None, Update, Delete };
    Kind kind = Kind::None;
    QString table;  // as the server names it: upper case
    // For an UPDATE: the columns it sets (upper case) and, in the same order, the expression
    // each gets, as the statement writes it.
    QStringList columns;
    QStringList values;
    // For an UPDATE: a SELECT COUNT(*) of the rows where a column the step sets holds anything
    // else, each value compared as the assignment stores it (cast to the column's own type).
    // Empty for an UPDATE whose values are made from the columns it sets, which no check
    // after it can tell from a later write (and which running again would change once more).
    QString differingRows;
};

// None for a statement that is not an UPDATE or DELETE of one table as the scripts write them.
StepEffect effectOf(const QString& statement);
