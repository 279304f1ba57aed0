/*
 * Checks the sample generator in-process, without the make-samples program. Apart from the check
 * digit test and the comparison of value lists, the tests build a database in a folder of their
 * own with createSample, open it again and query it. They compare row counts and stored values
 * with what generatedPersonalValues reports for the same kind and options, so both calls must get
 * the same rows and seed. The last test runs the preparation scripts statement by statement
 * against a sample.
 */
#include "Database.h"
#include "Error.h"
#include "FakeBrazil.h"
#include "PdvScript.h"
#include "Query.h"
#include "SampleData.h"
#include "Select.h"
#include "TestDatabase.h"
#include "Transaction.h"
#include "ZolmarScript.h"

#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(SampleKind)

namespace {

// Every text and blob value of every table of the sample, row by row.
QStringList contents(Database& database, SampleKind kind) {
    Transaction transaction(database);
    QStringList values;
    for (const QString& table : sampleTableNames(kind)) {
        // Sorting by the first column gives two databases with the same data the same row order,
        // which sameSeedSameData needs.
        for (const Row& row :
             selectRows(transaction, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table))) {
            // Numbers are taken as text too. The null marker keeps a null in its place in the list
            // and apart from an empty string.
            for (const QVariant& value : row)
                values.append(value.isValid() ? value.toString() : QStringLiteral("<null>"));
        }
    }
    transaction.commit();
    return values;
}

// Holds no transaction, so callers start their own once the database is open; contents() does so
// as well.
struct OpenSample {
    explicit OpenSample(const QString& path) : database(testLibrary()) {
        connectTo(database, path);
        database.open();
    }
    Database database;
};

}  // namespace

class TestSamples : public QObject {
    Q_OBJECT

private slots:
    void kinds_data() {
        QTest::addColumn<SampleKind>("kind");
        QTest::newRow("zolmar") << SampleKind::Zolmar;
        QTest::newRow("pdv") << SampleKind::Pdv;
    }

    void fillsEveryTable_data() { kinds_data(); }
    void fillsEveryTable() {
        QFETCH(SampleKind, kind);
        TestFolder folder;
        const QString path = folder.filePath(QStringLiteral("sample.fdb"));
        const SampleOptions options{7, 3};
        createSample(testLibrary(), path, kind, options);

        OpenSample sample(path);
        Transaction transaction(sample.database);
        const QStringList tables = sampleTableNames(kind);
        // These counts are fixed, so adding a table to a schema means changing them here.
        QCOMPARE(tables.size(), kind == SampleKind::Zolmar ? 43 : 9);
        for (const QString& table : tables)
            QCOMPARE(selectCount(transaction, QStringLiteral("SELECT COUNT(*) FROM ") + table), 7);
        // Ends this transaction before contents() starts another on the same connection.
        transaction.commit();

        // Every value the generator reports as personal is really stored.
        const QStringList stored = contents(sample.database, kind);
        const QSet<QString> storedSet(stored.begin(), stored.end());
        const QStringList personal = generatedPersonalValues(kind, options);
        // Asks for more than one personal value per row on average: over 301 for the 43 tables and
        // over 63 for the 9.
        QVERIFY(personal.size() > 7 * tables.size());
        for (const QString& value : personal)
            QVERIFY2(storedSet.contains(value), qPrintable(value));
    }

    void documentsAndNamesLookReal() {
        TestFolder folder;
        const QString path = folder.filePath(QStringLiteral("zolmar.fdb"));
        createSample(testLibrary(), path, SampleKind::Zolmar, {40, 11});
        OpenSample sample(path);
        Transaction transaction(sample.database);
        bool accented = false;
        for (const Row& row : selectRows(
                 transaction,
                 QStringLiteral("SELECT FUN_NOME, FUN_CPF, FUN_EMAIL FROM SCA_FUNCIONARIO"))) {
            const QString name = row.at(0).toString();
            // The two encodings differ as soon as a character lies outside ASCII: ã is one byte in
            // Latin-1 and two in UTF-8. One such name among the 40 rows is enough.
            accented = accented || name.toLatin1() != name.toUtf8();
            QVERIFY2(fake::isValidCpf(row.at(1).toString()), qPrintable(row.at(1).toString()));
            QVERIFY(row.at(2).toString().contains(QLatin1Char('@')));
        }
        QVERIFY(accented);
        for (const Row& row :
             selectRows(transaction, QStringLiteral("SELECT EMP_CNPJ FROM SCA_EMPRESA")))
            QVERIFY2(fake::isValidCnpj(row.at(0).toString()), qPrintable(row.at(0).toString()));
        for (const Row& row :
             selectRows(transaction, QStringLiteral("SELECT XNS_XML FROM SCA_XMLNFSAIDA")))
            QVERIFY(row.at(0).toString().contains(QStringLiteral("<nfeProc")));
        transaction.commit();
    }

    void checkDigits() {
        // For 529982247 the weights 10 down to 2 sum to 295, remainder 9 modulo 11, so the first
        // digit is 11 - 9 = 2. With that digit added, weights 11 down to 2 sum to 347, remainder
        // 6, which gives 5.
        QVERIFY(fake::isValidCpf(QStringLiteral("529.982.247-25")));
        QVERIFY(!fake::isValidCpf(QStringLiteral("529.982.247-24")));
        // Repeated digits satisfy the check digit sums, so a validator has to refuse them
        // separately.
        QVERIFY(!fake::isValidCpf(QStringLiteral("111.111.111-11")));
        // Here the weighted sums are 102 and 120, with remainders 3 and 10 modulo 11, giving the
        // digits 8 and 1.
        QVERIFY(fake::isValidCnpj(QStringLiteral("11.222.333/0001-81")));
        QVERIFY(!fake::isValidCnpj(QStringLiteral("11.222.333/0001-80")));
    }

    void sameSeedSameData_data() { kinds_data(); }
    void sameSeedSameData() {
        QFETCH(SampleKind, kind);
        TestFolder folder;
        const QString first = folder.filePath(QStringLiteral("a.fdb"));
        const QString second = folder.filePath(QStringLiteral("b.fdb"));
        createSample(testLibrary(), first, kind, {5, 42});
        createSample(testLibrary(), second, kind, {5, 42});
        OpenSample a(first);
        OpenSample b(second);
        // Compares position by position, so a difference in values, nulls or row count fails.
        QCOMPARE(contents(a.database, kind), contents(b.database, kind));
        QCOMPARE(generatedPersonalValues(kind, {5, 42}), generatedPersonalValues(kind, {5, 42}));
        // Guards against a generator that ignores its seed, which the comparisons above would not
        // notice.
        QVERIFY(generatedPersonalValues(kind, {5, 42}) != generatedPersonalValues(kind, {5, 43}));
    }

    void callerRowsGoInToo() {
        TestFolder folder;
        const QString path = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), path, SampleKind::Pdv, {3, 1});
        OpenSample sample(path);
        Transaction transaction(sample.database);
        RowInserter inserter(sample.database, transaction);
        // Values are given as SQL text, so NULL here stores a null and not a four-letter word.
        inserter.add(QStringLiteral("PDV_CLIENTERESUMIDO"),
                     {QStringLiteral("CLR_ID"), QStringLiteral("CLR_CODIGO")},
                     {QStringLiteral("100"), QStringLiteral("NULL")});
        // Must come before the count, so that rows still held by the inserter reach the database.
        // The count runs in the same transaction and sees them uncommitted.
        inserter.flush();
        // A count of 1 also means that none of the 3 generated rows has a null CLR_CODIGO.
        QCOMPARE(selectCount(transaction, QStringLiteral("SELECT COUNT(*) FROM PDV_CLIENTERESUMIDO "
                                                         "WHERE CLR_CODIGO IS NULL")),
                 1);
        transaction.commit();
    }

    // The schema matches the scripts: each statement runs as it stands.
    void everyStatementRuns_data() { kinds_data(); }
    void everyStatementRuns() {
        QFETCH(SampleKind, kind);
        TestFolder folder;
        const QString path = folder.filePath(QStringLiteral("sample.fdb"));
        createSample(testLibrary(), path, kind, {20, 5});
        OpenSample sample(path);
        Transaction transaction(sample.database);
        Query query(sample.database, transaction);
        const Script script = kind == SampleKind::Zolmar ? zolmarScript(QStringLiteral("ABC"))
                                                         : pdvScript(QStringLiteral("123"));
        for (const PreparationStep& step : script) {
            const QString sql = step.statement();
            try {
                query.setSql(sql);
                query.execute();
                // Commits after each statement, since Firebird completes schema changes at commit
                // and later statements may build on them.
                transaction.commit();
            } catch (const Error& error) {
                // Leaves the test at the first failing statement, showing its SQL with the error.
                QFAIL(qPrintable(sql + QStringLiteral("\n") + error.message()));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSamples)
#include "test_samples.moc"
