/*
 * Reads a step's SQL text back into what it should leave in its table and, for an UPDATE, builds
 * the query that counts the rows no longer matching. The SET list is cut into assignments, each
 * split into column and expression, and the names in the expressions are checked against the
 * columns being set. It works on the text alone, without a database; a statement neither pattern
 * recognises gives None.
 */
#include "StepEffect.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The SET list cut at its commas, outside literals, quoted names and parentheses.
QStringList assignmentsOf(const QString& list) {
    QStringList parts;
    QString current;
    int depth = 0;
    QChar quote;
    // Only a comma outside quotes at depth 0 cuts: A = COALESCE(B, ''), C = 'x, y' gives two
    // parts.
    for (const QChar c : list) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();  // a doubled quote closes and opens again: the same text
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            parts.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    // A comma at the end adds no part; an empty part between two commas is kept and makes effectOf
    // give None.
    if (!current.trimmed().isEmpty())
        parts.append(current.trimmed());
    return parts;
}

// The names an expression refers to, outside its literals and quoted names, upper case.
QStringList namesIn(const QString& expression) {
    QStringList names;
    QString current;
    QChar quote;
    const auto flush = [&] {
        // A run starting with a digit is a number. Keywords and functions such as COALESCE do get
        // in, but the caller looks only for columns the step sets.
        if (!current.isEmpty() && !current.front().isDigit())
            names.append(current.toUpper());
        current.clear();
    };
    for (const QChar c : expression) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            flush();
            quote = c;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            current += c;
        } else {
            flush();
        }
    }
    flush();
    return names;
}

}  // namespace

StepEffect effectOf(const QString& statement) {
    static const QRegularExpression deletion(
        QStringLiteral("^\\s*DELETE\\s+FROM\\s+([A-Za-z][A-Za-z0-9_$]*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression update(
        QStringLiteral("^\\s*UPDATE\\s+([A-Za-z][A-Za-z0-9_$]*)\\s+SET\\s+(.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression assignment(
        QStringLiteral("^([A-Za-z][A-Za-z0-9_$]*)\\s*=\\s*(.+)$"),
        QRegularExpression::DotMatchesEverythingOption);

    StepEffect effect;
    if (const QRegularExpressionMatch match = deletion.match(statement); match.hasMatch()) {
        effect.kind = StepEffect::Kind::Delete;
        effect.table = match.captured(1).toUpper();
        return effect;
    }
    const QRegularExpressionMatch match = update.match(statement);
    if (!match.hasMatch())
        return effect;
    const QString table = match.captured(1).toUpper();
    // Gathered apart from effect, so a part that isn't column = expression leaves None, not a
    // half-filled result.
    QStringList columns, values;
    for (const QString& part : assignmentsOf(match.captured(2))) {
        const QRegularExpressionMatch set = assignment.match(part);
        if (!set.hasMatch())
            return effect;
        columns.append(set.captured(1).toUpper());
        values.append(set.captured(2).trimmed());
    }
    if (columns.isEmpty())
        return effect;
    effect.kind = StepEffect::Kind::Update;
    effect.table = table;
    effect.columns = columns;
    effect.values = values;
    QStringList differs;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // After A = A || 'x' the old A is gone, so no query can recompute the value; the kind
        // stays Update with differingRows empty.
        for (const QString& name : namesIn(values[i]))
            if (columns.contains(name))
                return effect;
        // IS DISTINCT FROM also compares NULLs, which <> can't. A single arg() call fills every
        // place in one pass, so a %1 inside a value stays text.
        differs.append(QStringLiteral("%1 IS DISTINCT FROM CAST(%2 AS TYPE OF COLUMN %3.%1)")
                           .arg(columns[i], values[i], table));
    }
    effect.differingRows = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                               .arg(table, differs.join(QStringLiteral(" OR ")));
    return effect;
}
