/*
 * Runs one SQL text through the Firebird client's DSQL calls and turns each fetched row into a
 * vector of QVariant. selectRows opens the connection and starts the transaction if needed, then
 * prepares, binds buffers, executes and fetches; valueOf converts each column, reading a blob
 * through the same transaction. The transaction is left active, so the caller decides when it
 * ends. Each client call gets its own StatusVector, and small owning types release the handles and
 * descriptor memory when an error is thrown midway.
 */
#include "Select.h"

#include "ClientLibrary.h"
#include "Cp1252.h"
#include "Database.h"
#include "Error.h"
#include "StatementHandle.h"
#include "StatusVector.h"
#include "Transaction.h"

#include <QDateTime>
#include <cmath>
#include <cstring>

namespace {

constexpr int kOctets = 1;  // the character set whose texts are raw bytes

// Closes the blob however the reading ends. The handle stays 0 until an open succeeds, so a failed
// open closes nothing, and the destructor leaves its status unchecked because it must not throw.
class Blob {
public:
    explicit Blob(const FbApi& api) : api_(api) {}
    ~Blob() {
        if (handle_) {
            StatusVector status(api_);
            api_.isc_close_blob(status, &handle_);
        }
    }
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    isc_blob_handle* handle() { return &handle_; }

private:
    const FbApi& api_;
    isc_blob_handle handle_ = 0;
};

// An XSQLDA with room for a given number of columns.
class Descriptor {
public:
    // The memory is a vector of max_align_t so that the XSQLDA is properly aligned, with the byte
    // count rounded up: with 16-byte units, 100 bytes take 7 units. The vector also zeroes the
    // fields not set here.
    explicit Descriptor(short columns)
        : memory_((XSQLDA_LENGTH(std::max<short>(columns, 1)) + sizeof(std::max_align_t) - 1) /
                  sizeof(std::max_align_t)) {
        get()->version = SQLDA_VERSION1;
        get()->sqln = columns;
    }
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(memory_.data()); }

private:
    std::vector<std::max_align_t> memory_;
};

// Copies the bytes instead of casting the pointer, as a value in a column buffer need not be
// aligned for its type.
template <typename T>
T read(const char* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// NUMERIC and DECIMAL arrive as integers with a negative scale: 12345 with scale -2 becomes the
// double 123.45. With scale 0 the integer is kept exact.
QVariant scaled(qint64 value, short scale) {
    if (scale < 0) {
        return static_cast<double>(value) / std::pow(10.0, -scale);
    }
    return value;
}

QDate dateFrom(ISC_DATE days) {
    // ISC_DATE counts days from 17 November 1858, the modified Julian day origin.
    return QDate::fromJulianDay(static_cast<qint64>(days) + 2400001);
}

QTime timeFrom(ISC_TIME fractions) {
    // ISC_TIME counts 1/10000 s since midnight; QTime stops at milliseconds.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(fractions / 10));
}

// Reads the whole blob, joining its segments without marking where one ended.
QByteArray readBlob(const FbApi& api, Transaction& transaction, ISC_QUAD id) {
    Blob blob(api);
    StatusVector openStatus(api);
    api.isc_open_blob2(openStatus, transaction.database().handle(), transaction.handle(),
                       blob.handle(), &id, 0, nullptr);
    openStatus.check();
    QByteArray contents;
    char buffer[8192];
    for (;;) {
        unsigned short length = 0;
        StatusVector status(api);
        api.isc_get_segment(status, blob.handle(), &length, sizeof buffer, buffer);
        // The end of the blob arrives as an error code, so it has to be tested before check()
        // could throw.
        if (status.code() == isc_segstr_eof) {
            break;
        }
        // isc_segment means the segment was longer than the buffer: the part read is valid and the
        // next call brings the rest.
        if (status.failed() && status.code() != isc_segment) {
            status.check();
        }
        contents.append(buffer, length);
    }
    return contents;
}

QVariant valueOf(const FbApi& api, Transaction& transaction, const XSQLVAR& column) {
    // The indicator is set only for a nullable column, and a negative value means NULL; the data
    // buffer then holds nothing to read.
    if ((column.sqltype & 1) && *column.sqlind < 0) {
        return QVariant();
    }
    const char* data = column.sqldata;
    // The low byte of sqlsubtype is the character set and the high byte the collation, hence the
    // mask. It has this meaning for the text types only.
    const bool octets = (column.sqlsubtype & 0xFF) == kOctets;
    switch (column.sqltype & ~1) {
        case SQL_TEXT: {
            const QByteArray bytes(data, column.sqllen);
            return octets ? QVariant(bytes) : QVariant(fromCp1252(bytes));
        }
        case SQL_VARYING: {
            // A VARCHAR starts with its actual length in 2 bytes; the text follows, without a
            // terminator.
            const QByteArray bytes(data + 2, read<short>(data));
            return octets ? QVariant(bytes) : QVariant(fromCp1252(bytes));
        }
        case SQL_SHORT:
            return scaled(read<short>(data), column.sqlscale);
        case SQL_LONG:
            return scaled(read<ISC_LONG>(data), column.sqlscale);
        case SQL_INT64:
            return scaled(read<ISC_INT64>(data), column.sqlscale);
        case SQL_FLOAT:
            return static_cast<double>(read<float>(data));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return read<double>(data);
        case SQL_TYPE_DATE:
            return dateFrom(read<ISC_DATE>(data));
        case SQL_TYPE_TIME:
            return timeFrom(read<ISC_TIME>(data));
        case SQL_TIMESTAMP: {
            const auto stamp = read<ISC_TIMESTAMP>(data);
            return QDateTime(dateFrom(stamp.timestamp_date), timeFrom(stamp.timestamp_time));
        }
        case SQL_BLOB: {
            const QByteArray bytes = readBlob(api, transaction, read<ISC_QUAD>(data));
            return column.sqlsubtype == isc_blob_text ? QVariant(fromCp1252(bytes))
                                                      : QVariant(bytes);
        }
        case SQL_BOOLEAN:
            return *data != 0;
        case SQL_NULL:
            return QVariant();
        default:
            // A single column of another type makes the whole select fail, unless its value is
            // NULL, which has returned above.
            throw databaseError(QStringLiteral("Tipo de coluna %1 não suportado na consulta")
                                    .arg(column.sqltype & ~1));
    }
}

}  // namespace

std::vector<Row> selectRows(Transaction& transaction, const QString& sql) {
    Database& database = transaction.database();
    if (!database.connected()) {
        database.open();
    }
    if (!transaction.active()) {
        transaction.start();
    }
    const FbApi& api = database.library().api();
    const QByteArray text = toCp1252(sql);

    // Made after start(), which makes a Call of its own, and kept until the last row is read.
    const Database::Call call(database, true);
    StatementHandle statement(api, database.handle());

    auto output = std::make_unique<Descriptor>(16);
    StatusVector prepareStatus(api);
    api.isc_dsql_prepare(prepareStatus, transaction.handle(), statement.get(), 0, text.constData(),
                         database.sqlDialect(), output->get());
    prepareStatus.check();
    // With more than 16 columns prepare reports only how many there are. For 20, a descriptor of
    // 20 is allocated and the statement, already prepared, is described again.
    if (output->get()->sqld > output->get()->sqln) {
        output = std::make_unique<Descriptor>(output->get()->sqld);
        StatusVector describeStatus(api);
        api.isc_dsql_describe(describeStatus, statement.get(), SQLDA_VERSION1, output->get());
        describeStatus.check();
    }

    XSQLDA* columns = output->get();
    // The descriptor points into both vectors, so neither may be resized until the fetching is
    // over.
    std::vector<QByteArray> buffers(columns->sqld);
    std::vector<short> nulls(columns->sqld);
    for (short i = 0; i < columns->sqld; ++i) {
        XSQLVAR& column = columns->sqlvar[i];
        const int extra = (column.sqltype & ~1) == SQL_VARYING ? 2 : 0;
        // A VARCHAR needs 2 bytes more for its length: with sqllen 10 the buffer gets 10 + 2 + 8 =
        // 20 bytes.
        buffers[i] = QByteArray(column.sqllen + extra + 8, '\0');
        column.sqldata = buffers[i].data();
        column.sqltype |= 1;  // always ask for the null flag
        column.sqlind = &nulls[i];
    }

    StatusVector executeStatus(api);
    api.isc_dsql_execute(executeStatus, transaction.handle(), statement.get(), SQLDA_VERSION1,
                         nullptr);
    executeStatus.check();

    std::vector<Row> rows;
    for (;;) {
        StatusVector fetchStatus(api);
        const ISC_STATUS result =
            api.isc_dsql_fetch(fetchStatus, statement.get(), SQLDA_VERSION1, columns);
        // 100 is the client's answer for no more rows, not an error; other failures go to check().
        if (result == 100) {
            break;
        }
        fetchStatus.check();
        Row row;
        row.reserve(columns->sqld);
        for (short i = 0; i < columns->sqld; ++i) {
            // Every fetch overwrites the same buffers, so the values are copied out before the
            // next one.
            row.push_back(valueOf(api, transaction, columns->sqlvar[i]));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Fetches every row although it uses just the first value. No row at all throws, while a NULL
// value gives 0.
qint64 selectCount(Transaction& transaction, const QString& sql) {
    const std::vector<Row> rows = selectRows(transaction, sql);
    if (rows.empty() || rows.front().empty()) {
        throw databaseError(QStringLiteral("A consulta não retornou valor: %1").arg(sql));
    }
    return rows.front().front().toLongLong();
}
