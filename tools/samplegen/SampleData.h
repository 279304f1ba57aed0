#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

class ClientLibrary;
class Database;
class Transaction;

// Sample ZOLMAR and PDV databases full of fake Brazilian personal data, for the tests and
// the benchmark. Every table of the kind's schema gets `rows` rows, keyed 1..rows; rows a
// caller adds itself should use keys above that.
enum class SampleKind { Zolmar, Pdv };

struct SampleOptions {
    int rows = 100;
    quint64 seed = 1;  // the same seed and row count give the same data, value for value
};

// samples/zolmar-schema.sql or samples/pdv-schema.sql: from the folder named by the
// environment variable PREPARA_SAMPLES_DIR, else from the source tree.
QString schemaFile(SampleKind kind);
QString schemaText(SampleKind kind);            // the file's contents; throws Error when unreadable
QStringList sampleTableNames(SampleKind kind);  // in schema order

// The code the generator gives row n of a table with a code column (never equal to n).
// A dependant of PDV_DEPENDENTE row n belongs to the customer of row (n + 1) / 2.
qint64 sampleCode(int row);

// Creates a WIN1252 database at path, runs the kind's schema in it and fills it.
void createSample(std::shared_ptr<const ClientLibrary> library, const QString& path,
                  SampleKind kind, const SampleOptions& options = {},
                  const QString& userName = QStringLiteral("SYSDBA"),
                  const QString& password = QString());

// Fills an existing database that has the kind's schema (and no rows yet), committing as
// it goes.
void fillSample(Database& database, Transaction& transaction, SampleKind kind,
                const SampleOptions& options = {});

// Every text fillSample writes that is personal, commercial or fiscal data (names,
// documents, addresses, contacts, histories, XML...), without duplicates. Keys, codes,
// house numbers, dates, amounts and flags are not in it.
QStringList generatedPersonalValues(SampleKind kind, const SampleOptions& options = {});

// Inserts rows in batches (EXECUTE BLOCK with many INSERTs each) and commits every few
// batches and in flush(). Values are SQL as written: sqlLiteral(text), "NULL", "42".
class RowInserter {
public:
    RowInserter(Database& database, Transaction& transaction);
    RowInserter(const RowInserter&) = delete;
    RowInserter& operator=(const RowInserter&) = delete;

    void add(const QString& table, const QStringList& columns, const QStringList& values);
    void flush();  // runs what is pending and commits; call it before reading the rows

private:
    void runPending();
    Database& database_;
    Transaction& transaction_;
    QString pending_;
    int pendingStatements_ = 0;
    QString lastStatement_;
    int batchesSinceCommit_ = 0;
};
