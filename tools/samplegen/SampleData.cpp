/*
 * Fills sample Firebird databases with made-up rows and, without touching a database, lists the
 * personal texts those rows contain. Both jobs run through generate(), which walks the tables of a
 * kind, turns each column's Fill into a Cell and hands finished rows to a callback. Because the
 * values depend only on the seed, table, column order and row number, the listing matches the
 * database when both use the same options. Rows bound for the database pass through RowInserter,
 * which groups them into blocks and commits at intervals, so its flush() has to come last.
 */
#include "SampleData.h"

#include "ClientLibrary.h"
#include "Database.h"
#include "DatabaseAdmin.h"
#include "Error.h"
#include "FakeBrazil.h"
#include "Query.h"
#include "SampleTables.h"
#include "SqlText.h"
#include "Transaction.h"

#include <QDir>
#include <QFile>
#include <functional>

namespace {

// Firebird 3 takes statements of up to 64 KB and counts each INSERT of a block as one of
// its 255 contexts; both limits are kept well below.
constexpr qsizetype maxBlockText = 60000;
constexpr int maxBlockStatements = 200;
// With at most 200 rows in a batch, a transaction holds no more than 4000 rows before it is
// committed.
constexpr int batchesPerCommit = 20;

// One generated value in two forms: the SQL that goes into the INSERT, and the bare text for
// generatedPersonalValues(). An empty personal member keeps the value out of that list.
struct Cell {
    QString sql;
    QString personal;  // the text itself when it is personal data
};

// Quotes the value for SQL and by default also records it as personal; pass false for texts that
// must not appear in generatedPersonalValues().
Cell text(const QString& value, bool personal = true) {
    return {sqlLiteral(value), personal ? value : QString()};
}

const char* const descriptions[] = {"Bebidas",        "Limpeza",   "Hortifruti", "Ferragens",
                                    "Papelaria",      "Vestuário", "Laticínios", "Elétrica",
                                    "Administrativo", "Comercial", "Financeiro", "Produção"};

// Draws one value. Each case takes its own number of draws from rng, so adding, removing or
// reordering draws, or columns of a table, changes the values that follow in that table for the
// same seed.
Cell makeCell(Fill fill, Prng& rng, int row) {
    using F = Fill;
    switch (fill) {
        case F::Key:
            return {QString::number(row), {}};
        case F::Code:
            return {QString::number(sampleCode(row)), {}};
        case F::ParentCode:
            // Integer division pairs the rows: 1 and 2 get the code of parent row 1 (1003), 3 and
            // 4 that of row 2 (1006).
            return {QString::number(sampleCode((row + 1) / 2)), {}};
        case F::Ref:
            return {QString::number(rng.between(1, 1000)), {}};
        case F::Person:
            return text(fake::personName(rng));
        case F::FirstName:
            return text(fake::firstName(rng));
        case F::Company:
            return text(fake::companyName(rng));
        case F::TradeName:
            return text(fake::tradeName(rng));
        case F::Cpf:
            return text(fake::cpf(rng));
        case F::Cnpj:
            return text(fake::cnpj(rng));
        case F::CpfOrCnpj:
            // below(3) is nonzero for two of its three results, so about two thirds are CPFs and
            // the rest CNPJs.
            return text(rng.below(3) ? fake::cpf(rng) : fake::cnpj(rng));
        case F::Rg:
            return text(fake::rg(rng));
        case F::StateRegistration:
            return text(fake::stateRegistration(rng));
        case F::Street:
            return text(fake::street(rng));
        case F::StreetWithNumber:
            return text(fake::streetWithNumber(rng));
        case F::HouseNumber:
            return text(fake::houseNumber(rng), false);
        case F::Complement:
            return text(fake::complement(rng));
        case F::District:
            return text(fake::district(rng));
        case F::City:
            return text(fake::city(rng));
        case F::Cep:
            return text(fake::cep(rng));
        case F::Phone:
            return text(fake::phone(rng));
        case F::Email: {
            const QString name = fake::personName(rng);
            return text(fake::email(rng, name));
        }
        case F::Login: {
            const QString name = fake::personName(rng);
            return text(fake::login(rng, name));
        }
        case F::Password:
            return text(fake::password(rng));
        case F::Product:
            return text(fake::productName(rng));
        case F::Note:
            return text(fake::note(rng));
        case F::History:
            return text(fake::history(rng));
        case F::ChangeLog: {
            // Each draw gets its own statement because C++ leaves the evaluation order of function
            // arguments open; drawing them all inside arg() could give different data with another
            // compiler.
            const QString before = fake::personName(rng);
            const QString after = fake::personName(rng);
            const QString document = fake::cpf(rng);
            return text(QStringLiteral("NOME: '%1' -> '%2'; CPF: '%3'; ENDERECO: '%4'")
                            .arg(before, after, document, fake::streetWithNumber(rng)));
        }
        case F::BankAccount: {
            // Drawn before the concatenation, since the operands of + may be evaluated in either
            // order and both parts use rng.
            const QString number = fake::digits(rng, 6);
            return text(number + QLatin1Char('-') + fake::digits(rng, 1));
        }
        case F::Certificate:
            return text(fake::hexToken(rng, 32));
        case F::Token:
            return text(fake::hexToken(rng, 36));
        case F::AccessKey:
            return text(fake::accessKey(rng));
        case F::NfeXml:
            return text(fake::fiscalXml(rng, QStringLiteral("nfe")));
        case F::CteXml:
            return text(fake::fiscalXml(rng, QStringLiteral("cte")));
        case F::MdfeXml:
            return text(fake::fiscalXml(rng, QStringLiteral("mdfe")));
        case F::Attachment:
            // A binary literal in hex, x'...', which needs no quoting. The content is not recorded
            // as personal.
            return {QStringLiteral("x'") + QString::fromLatin1(fake::attachment(rng).toHex()) +
                        QLatin1Char('\''),
                    {}};
        case F::FileName: {
            // The personal text is the whole file name, "Contrato ... .pdf", not just the name
            // inside it.
            const QString name = fake::personName(rng);
            return text(QStringLiteral("Contrato ") + name + QStringLiteral(".pdf"));
        }
        case F::Website: {
            const QString name = fake::tradeName(rng);
            return text(QStringLiteral("www.") + fake::login(rng, name) +
                        QStringLiteral(".com.br"));
        }
        case F::Path: {
            const QString name = fake::tradeName(rng);
            return text(QStringLiteral("C:\\Sites\\") + name + QLatin1Char('\\'));
        }
        case F::Imei:
            return text(fake::digits(rng, 15));
        case F::IpAddress: {
            const int a = rng.between(1, 254);
            const int b = rng.between(1, 254);
            return text(QStringLiteral("192.168.%1.%2").arg(a).arg(b));
        }
        case F::Description:
            return text(QString::fromUtf8(rng.pick(descriptions)), false);
        case F::SubAccount:
            // One of three outcomes gives NULL, so the column has both empty and filled rows.
            if (rng.below(3) == 0)
                return {QStringLiteral("NULL"), {}};
            return text(fake::digits(rng, 3), false);
        case F::Date:
            return {sqlLiteral(fake::date(rng).toString(Qt::ISODate)), {}};
        case F::Timestamp: {
            const QDate day = fake::date(rng);
            // The range 0..86399 covers 00:00:00 to 23:59:59; a larger value would wrap round to
            // the start of the same day.
            const int seconds = rng.below(86400);
            return {sqlLiteral(day.toString(Qt::ISODate) + QLatin1Char(' ') +
                               QTime(0, 0).addSecs(seconds).toString(Qt::ISODate)),
                    {}};
        }
        case F::Amount:
            return {fake::amount(rng), {}};
        case F::Flag:
            return {rng.below(4) ? QStringLiteral("'S'") : QStringLiteral("'N'"), {}};
    }
    // Reached only by a Fill without a case above. Leaving out a default label lets the compiler
    // warn when a new Fill is not handled here.
    return {QStringLiteral("NULL"), {}};
}

// Each table draws from its own stream, so one table's rows do not depend on another's.
quint64 tableSeed(quint64 seed, const char* table) {
    quint64 hash = 1469598103934665603ULL;  // FNV-1a
    // The cast to unsigned char keeps the hash the same whether plain char is signed or not; the
    // multiplication wraps modulo 2^64.
    for (const char* c = table; *c; ++c)
        hash = (hash ^ quint64(static_cast<unsigned char>(*c))) * 1099511628211ULL;
    return Prng(seed ^ hash).next();
}

using RowSink = std::function<void(const SampleTable&, const QStringList& columns,
                                   const std::vector<Cell>& cells)>;

// Calls the sink once per row, table by table, with rows numbered from 1; a row count of zero or
// less produces none. The cells vector is reused, so a sink must copy what it wants to keep after
// returning.
void generate(SampleKind kind, const SampleOptions& options, const RowSink& sink) {
    for (const SampleTable& table : sampleTables(kind)) {
        QStringList columns;
        for (const SampleColumn& column : table.columns) columns.append(QLatin1String(column.name));
        // A fresh generator per table, drawn from row by row: raising the row count from 100 to
        // 200 leaves the first 100 rows as they were.
        Prng rng(tableSeed(options.seed, table.name));
        std::vector<Cell> cells;
        for (int row = 1; row <= options.rows; ++row) {
            cells.clear();
            for (const SampleColumn& column : table.columns)
                cells.push_back(makeCell(column.fill, rng, row));
            sink(table, columns, cells);
        }
    }
}

}  // namespace

// A variable that is set but empty counts as unset, so the path compiled in as PREPARA_SOURCE_DIR
// is used.
QString schemaFile(SampleKind kind) {
    QString folder = qEnvironmentVariable("PREPARA_SAMPLES_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(PREPARA_SOURCE_DIR "/samples");
    return QDir(folder).filePath(kind == SampleKind::Zolmar ? QStringLiteral("zolmar-schema.sql")
                                                            : QStringLiteral("pdv-schema.sql"));
}

// Decodes the file as UTF-8. Only a failure to open it throws here; an empty file gives an empty
// text.
QString schemaText(SampleKind kind) {
    QFile file(schemaFile(kind));
    if (!file.open(QIODevice::ReadOnly))
        throw databaseError(
            QStringLiteral("Não foi possível ler %1: %2").arg(file.fileName(), file.errorString()));
    return QString::fromUtf8(file.readAll());
}

QStringList sampleTableNames(SampleKind kind) {
    QStringList names;
    for (const SampleTable& table : sampleTables(kind)) names.append(QLatin1String(table.name));
    return names;
}

// Row 1 gets 1003 and row 100 gets 1300. For positive rows the result is always larger than the
// row, so a code cannot equal its own key. Widening to qint64 before multiplying avoids int
// overflow.
qint64 sampleCode(int row) {
    return 1000 + 3 * qint64(row);
}

void createSample(std::shared_ptr<const ClientLibrary> library, const QString& path,
                  SampleKind kind, const SampleOptions& options, const QString& userName,
                  const QString& password) {
    NewDatabase request;
    request.path = path;
    request.userName = userName;
    request.password = password;
    createDatabase(*library, request);
    // The library pointer is moved away here, so createDatabase() has to use it first.
    Database database(std::move(library));
    database.setDatabaseName(path);
    database.setUserName(userName);
    database.setPassword(password);
    database.open();
    // Declared after the database it refers to, so it is destroyed before it, also when a later
    // step throws.
    Transaction transaction(database);
    runStatements(database, transaction, schemaText(kind));
    // Ends with a commit, so the rows are stored before the connection closes.
    fillSample(database, transaction, kind, options);
    database.close();
}

// Turns the generated cells into INSERTs. The inserter, the transaction and the values list are
// shared by all rows, so one batch may mix rows of several tables.
void fillSample(Database& database, Transaction& transaction, SampleKind kind,
                const SampleOptions& options) {
    RowInserter inserter(database, transaction);
    QStringList values;
    generate(
        kind, options,
        [&](const SampleTable& table, const QStringList& columns, const std::vector<Cell>& cells) {
            values.clear();
            for (const Cell& cell : cells) values.append(cell.sql);
            inserter.add(QLatin1String(table.name), columns, values);
        });
    // The last batch is usually not full, and RowInserter has no destructor that would send it;
    // without this call those rows would be missing.
    inserter.flush();
}

// Repeats the generation and keeps only the personal texts, in order of first appearance. Pass the
// same kind, seed and row count as for fillSample(), or the list will describe other data.
QStringList generatedPersonalValues(SampleKind kind, const SampleOptions& options) {
    QStringList personal;
    generate(kind, options,
             [&](const SampleTable&, const QStringList&, const std::vector<Cell>& cells) {
                 for (const Cell& cell : cells)
                     if (!cell.personal.isEmpty())
                         personal.append(cell.personal);
             });
    personal.removeDuplicates();
    return personal;
}

// Keeps references only, so the database and the transaction must outlive the inserter.
RowInserter::RowInserter(Database& database, Transaction& transaction)
    : database_(database), transaction_(transaction) {}

// Joins names and values into the statement unchanged; quoting and escaping are the caller's job,
// and values must be in the order of columns.
void RowInserter::add(const QString& table, const QStringList& columns, const QStringList& values) {
    const QString statement = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                              columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                              values.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Checked before appending, so a full batch runs first and the new row starts the next one:
    // row 201 sends the 200 before it. The 32 covers the block's wrapper and this statement's
    // ";\n", 28 characters together. With nothing pending the test is skipped, so an oversized row
    // is accepted and stands alone.
    if (pendingStatements_ > 0 && (pending_.size() + statement.size() + 32 > maxBlockText ||
                                   pendingStatements_ >= maxBlockStatements))
        runPending();
    pending_ += statement + QStringLiteral(";\n");
    lastStatement_ = statement;
    ++pendingStatements_;
}

void RowInserter::flush() {
    runPending();
    // runPending() may just have committed as the twentieth batch, or nothing may have run at all;
    // then there may be no active transaction to commit.
    if (transaction_.active())
        transaction_.commit();
    batchesSinceCommit_ = 0;
}

void RowInserter::runPending() {
    if (pendingStatements_ == 0)
        return;
    Query query(database_, transaction_);
    // A lone statement goes as it is, so one too long for a block still gets its turn.
    query.setSql(pendingStatements_ == 1 ? lastStatement_
                                         : QStringLiteral("EXECUTE BLOCK AS BEGIN\n") + pending_ +
                                               QStringLiteral("END"));
    // Cleared only after setSql() has used the text, but before execution: if execute() throws, a
    // later add() or flush() does not send the failed batch again.
    pending_.clear();
    pendingStatements_ = 0;
    query.execute();
    // Counts executed batches, not rows, so a batch of one long statement weighs as much as one of
    // 200.
    if (++batchesSinceCommit_ >= batchesPerCommit) {
        transaction_.commit();
        batchesSinceCommit_ = 0;
    }
}
