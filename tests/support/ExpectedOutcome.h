#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// What a whole run of a script must leave in its database, written out apart from the
// scripts themselves so that a wrong statement cannot agree with its own check.
struct ExpectedColumn {
    QString table, column;
    QString expression;  // SQL over the row's own columns that the column must equal
};

// One value read back by key, as a literal: the expressions above cannot see a missing row.
struct ExpectedRow {
    QString table, keyColumn;
    int key = 0;
    QString column;
    QVariant value;  // invalid: NULL
};

struct ExpectedOutcome {
    QStringList titles;             // of the titled steps, in list order
    QList<ExpectedColumn> columns;  // every column a step sets
    QStringList emptiedTables;
    QStringList extraRows;  // INSERTs run before the run, keyed above the sample's rows
    QList<ExpectedRow> rows;
};

ExpectedOutcome zolmarOutcome(const QString& userResetPassword, const QString& establishmentName);
ExpectedOutcome pdvOutcome(const QString& pdvResetPassword);
