#include "OriginalValues.h"

#include "Database.h"
#include "Error.h"
#include "Select.h"
#include "SqlText.h"
#include "StepEffect.h"
#include "Target.h"
#include "Transaction.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// RDB$FIELDS.RDB$FIELD_TYPE of the columns that hold text, and of blobs.
constexpr int charType = 14, varcharType = 37, blobType = 261;

struct Column {
    QString name;
    int type = 0;
    int length = 0;  // bytes, for CHAR and VARCHAR
};

// The stored columns of a table that can hold text, in their order.
std::vector<Column> textColumnsOf(Transaction& transaction, const QString& table) {
    std::vector<Column> columns;
    for (const Row& row : selectRows(
             transaction,
             QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH "
                            "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME "
                            "= RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = %1 AND "
                            "F.RDB$COMPUTED_BLR IS NULL ORDER BY RF.RDB$FIELD_POSITION")
                 .arg(sqlLiteral(table)))) {
        const int type = int(row.at(1).toLongLong());
        if (type == charType || type == varcharType || type == blobType)
            columns.push_back({row.at(0).toString(), type, int(row.at(2).toLongLong())});
    }
    return columns;
}

// The column's bytes as the file stores them: text reinterpreted as OCTETS (no
// transliteration to the connection's character set), a blob's middle piece as binary, cast
// to a string so that it comes inside the row (a blob would take a round trip of its own for
// every row through a server).
QString storedBytes(const Column& column, const QString& qualified, int blobPiece) {
    if (column.type == blobType)
        return QStringLiteral(
                   "CAST(SUBSTRING(CAST(%1 AS BLOB SUB_TYPE 0) FROM MAXVALUE(1, OCTET_LENGTH(%1) "
                   "/ 2 - %2) FOR %3) AS VARCHAR(%3) CHARACTER SET OCTETS)")
            .arg(qualified)
            .arg(blobPiece / 2)
            .arg(blobPiece);
    return QStringLiteral("CAST(%1 AS VARCHAR(%2) CHARACTER SET OCTETS)")
        .arg(qualified)
        .arg(qMax(1, column.length));
}

// The string literals of a statement: the placeholders a step writes.
QStringList literalsOf(const QString& statement) {
    static const QRegularExpression literal(QStringLiteral("'((?:[^']|'')*)'"));
    QStringList found;
    for (auto match = literal.globalMatch(statement); match.hasNext();)
        found.append(match.next().captured(1).replace(QStringLiteral("''"), QStringLiteral("'")));
    return found;
}

}  // namespace

QByteArray OriginalValues::probeOf(const QByteArray& value, const Limits& limits) {
    qsizetype begin = 0, end = value.size();
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
    };
    while (begin < end && blank(value[begin])) ++begin;
    while (end > begin && blank(value[end - 1])) --end;
    // The longest piece between runs of three or more equal bytes.
    qsizetype bestStart = begin, bestLength = 0, pieceStart = begin;
    for (qsizetype i = begin; i <= end; ++i) {
        qsizetype run = 1;
        while (i < end && i + run < end && value[i + run] == value[i]) ++run;
        const bool cut = i == end || run >= 3;
        if (cut) {
            if (i - pieceStart > bestLength) {
                bestStart = pieceStart;
                bestLength = i - pieceStart;
            }
            i += run - 1;
            pieceStart = i + 1;
        }
    }
    if (bestLength < limits.minProbe)
        return QByteArray();
    return value.mid(bestStart, qMin<qsizetype>(bestLength, limits.maxProbe));
}

namespace {

// What the run reads of one step's table: an expression of the stored bytes for each source
// value, with and without the filter that leaves out what the step writes itself.
struct Reading {
    QStringList filtered, unfiltered;
    std::vector<int> sourceOf;  // by expression
};

// The query that reads the expressions of a table: every row, or about `wanted` of them spread
// over the table, each row with the table's number of rows first. Only the rows' keys and
// numbers pass through the window (the engine keeps a window's rows until its end: all of the
// expressions there would take the whole table's worth of memory), and the expressions are
// worked out for the rows picked alone, reached by their keys. Firebird 2.5, without window
// functions, gives the first rows, one more than wanted to tell that there were more, and no
// number.
QString sampleQuery(const QStringList& expressions, const QString& table, int wanted,
                    bool windowFunctions) {
    const QString list = expressions.join(QStringLiteral(", "));
    if (!windowFunctions)
        return QStringLiteral("SELECT FIRST %1 0, %2 FROM %3").arg(wanted + 1).arg(list, table);
    // The names of the window's columns are the run's own, so the expressions' column names
    // can only be the table's.
    return QStringLiteral(
               "SELECT PREPARA_PICKED.PREPARA_ROWS, %1 FROM (SELECT PREPARA_KEY, PREPARA_ROWS FROM "
               "(SELECT RDB$DB_KEY AS PREPARA_KEY, ROW_NUMBER() OVER () AS PREPARA_ROW, "
               "COUNT(*) OVER () AS PREPARA_ROWS FROM %2) WHERE MOD(PREPARA_ROW, "
               "CEILING(PREPARA_ROWS / %3E0)) = 0) PREPARA_PICKED JOIN %2 PREPARA_TABLE ON "
               "PREPARA_TABLE.RDB$DB_KEY = PREPARA_PICKED.PREPARA_KEY")
        .arg(list, table)
        .arg(wanted);
}

}  // namespace

OriginalValues OriginalValues::take(Transaction& transaction, const Script& script,
                                    const DatabaseFacts& engine, const Limits& limits) {
    OriginalValues values;
    // The placeholders every step writes: an original value equal to one is no residue.
    QSet<QByteArray> placeholders;
    std::vector<StepEffect> effects;
    for (const PreparationStep& step : script) {
        if (step.shape.isEmpty())
            continue;
        for (const QString& literal : literalsOf(step.shape)) placeholders.insert(literal.toUtf8());
        const StepEffect effect = effectOf(step.shape);
        if (effect.kind != StepEffect::Kind::None)
            effects.push_back(effect);
    }
    QString stopped;  // why nothing more can be read: a stop asked for, a connection gone
    for (const StepEffect& effect : effects) {
        if (!stopped.isEmpty()) {
            values.unread_.append(effect.table + QStringLiteral(": ") + stopped);
            continue;
        }
        try {
            values.read(transaction, effect, placeholders, engine, limits);
        } catch (const Error& error) {
            values.unread_.append(effect.table + QStringLiteral(": ") + error.message());
            if (error.kind() == Error::Kind::Cancelled || connectionLost(error))
                stopped = error.message();
            values.lostConnection_ = values.lostConnection_ || connectionLost(error);
        }
        // A snapshot stays: a new one would see what the statements changed meanwhile.
        if (transaction.active() && !transaction.holdsSnapshot()) {
            try {
                transaction.commit();
            } catch (const Error&) {
                // What was read is in; the next table's reading meets the refusal again.
            }
        }
    }
    // Kept through the rewrite: without the room their growth left.
    values.probes_.shrink_to_fit();
    values.probeBytes_.squeeze();
    return values;
}

void OriginalValues::read(Transaction& transaction, const StepEffect& effect,
                          const QSet<QByteArray>& placeholders, const DatabaseFacts& engine,
                          const Limits& limits) {
    const unsigned short dialect = transaction.database().sqlDialect();
    const std::vector<Column> columns = textColumnsOf(transaction, effect.table);
    const QString table = sqlIdentifier(effect.table, dialect);
    Reading reading;
    const auto addSource = [&](const QString& column) {
        sources_.push_back({effect.table, column});
        return int(sources_.size()) - 1;
    };
    if (effect.kind == StepEffect::Kind::Delete) {
        const int source = addSource(QString());
        for (const Column& column : columns) {
            reading.filtered.append(
                storedBytes(column, sqlIdentifier(column.name, dialect), limits.maxProbe * 2));
            reading.unfiltered.append(reading.filtered.last());
            reading.sourceOf.push_back(source);
        }
    } else {
        for (qsizetype i = 0; i < effect.columns.size(); ++i) {
            const auto column = std::find_if(columns.begin(), columns.end(), [&](const Column& c) {
                return c.name == effect.columns[i];
            });
            if (column == columns.end())
                continue;
            const QString name = sqlIdentifier(column->name, dialect);
            const QString stored = storedBytes(*column, name, limits.maxProbe * 2);
            // Only what the step will change: a row that already holds what the step writes
            // (a copy prepared before) has nothing of its own to leave.
            reading.filtered.append(
                QStringLiteral(
                    "CASE WHEN %1 IS DISTINCT FROM CAST(%2 AS TYPE OF COLUMN %3.%1) THEN %4 END")
                    .arg(name, effect.values[i], table, stored));
            reading.unfiltered.append(stored);
            reading.sourceOf.push_back(addSource(column->name));
        }
    }
    if (reading.filtered.isEmpty())
        return;
    std::vector<Row> read;
    try {
        read = selectRows(transaction, sampleQuery(reading.filtered, table, limits.rowsPerTable,
                                                   engine.newMonitoring()));
    } catch (const Error& error) {
        if (error.kind() == Error::Kind::Cancelled || connectionLost(error))
            throw;
        // A step's value that its column can't take (the step will fail the same way): every
        // value counts then.
        if (transaction.active() && !transaction.holdsSnapshot())
            transaction.commit();
        read = selectRows(transaction, sampleQuery(reading.unfiltered, table, limits.rowsPerTable,
                                                   engine.newMonitoring()));
    }
    bool sampled = false;
    if (engine.newMonitoring()) {
        sampled = !read.empty() && read.front().at(0).toLongLong() > limits.rowsPerTable;
    } else if (read.size() > std::size_t(limits.rowsPerTable)) {
        sampled = true;
        read.resize(std::size_t(limits.rowsPerTable));
    }
    std::vector<QSet<QByteArray>> seen(reading.sourceOf.size());
    for (const Row& row : read) {
        // The row's first column is the table's number of rows.
        for (std::size_t i = 0; i + 1 < row.size() && i < reading.sourceOf.size(); ++i) {
            if (!row[i + 1].isValid())
                continue;
            const QByteArray stored = row[i + 1].toByteArray();
            const QByteArray probe = probeOf(stored, limits);
            if (probe.isEmpty() || placeholders.contains(stored.trimmed()) ||
                placeholders.contains(probe) || seen[i].contains(probe))
                continue;
            seen[i].insert(probe);
            probes_.push_back(
                {quint32(probeBytes_.size()), reading.sourceOf[i], quint16(probe.size())});
            probeBytes_.append(probe);
            ++sources_[reading.sourceOf[i]].values;
        }
    }
    for (const int source : reading.sourceOf) sources_[source].sampled = sampled;
}

void OriginalValues::excuse(const QString& table) {
    for (Source& source : sources_)
        if (source.table.compare(table, Qt::CaseInsensitive) == 0)
            source.excused = true;
}
