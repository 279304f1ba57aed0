// The sample databases scripts/try hands to the tool: what make-samples writes, and what a
// real run of each script leaves of their personal data.
#include "Database.h"
#include "PdvScript.h"
#include "PreparationRun.h"
#include "Query.h"
#include "RecordingView.h"
#include "RunTexts.h"
#include "SampleData.h"
#include "Select.h"
#include "TestDatabase.h"
#include "TestRuns.h"
#include "Transaction.h"
#include "ZolmarScript.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTest>

// Lets SampleKind travel as a test data column, from addColumn to QFETCH.
Q_DECLARE_METATYPE(SampleKind)

namespace {

// exitCode stays -1 when the program did not finish normally, so a check for exit code 1 cannot
// take a crash or a timeout for a refusal.
struct MakeSamples {
    int exitCode = -1;
    QString output;  // stdout and stderr together
};

// Runs the program named by PREPARA_MAKESAMPLES and blocks until it ends, for at most 60 seconds.
MakeSamples makeSamples(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qEnvironmentVariable("PREPARA_MAKESAMPLES"), arguments);
    MakeSamples result;
    // waitForFinished is also false when the program could not be started, so this branch covers a
    // bad path as well as a hang.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to go before its QProcess is destroyed.
        process.waitForFinished();
        result.output = QStringLiteral("make-samples did not finish: ") + process.errorString();
        return result;
    }
    result.output = QString::fromUtf8(process.readAll());
    // After a crash exitCode() means nothing, hence the check of exitStatus() first.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString sampleFileName(SampleKind kind) {
    return kind == SampleKind::Zolmar ? QStringLiteral("COPIA-BD-ZOLMAR.FDB")
                                      : QStringLiteral("COPIA-BD-PDV.FDB");
}

// The member order matters: transaction refers to database, so it must be built after it and
// destroyed before it. Both exist before the constructor body opens the connection.
struct OpenSample {
    explicit OpenSample(const QString& path) : database(testLibrary()) {
        connectTo(database, path);
        database.open();
    }
    Database database;
    Transaction transaction{database};
};

// Every user table of the database, whether the generator knows it or not.
QStringList userTables(Transaction& transaction) {
    // Firebird pads system names with blanks, hence the TRIM. A null RDB$VIEW_BLR leaves views
    // out, and a null system flag counts as 0, a user table.
    QStringList tables;
    for (const Row& row :
         selectRows(transaction, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM "
                                                "RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL "
                                                "AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0")))
        tables.append(row.at(0).toString());
    return tables;
}

// The rows of each of the kind's tables, in schema order.
QList<qint64> rowCounts(const QString& path, SampleKind kind) {
    // Connects anew on each call, so the counts are those of the file as it stands now.
    OpenSample sample(path);
    QList<qint64> counts;
    for (const QString& table : sampleTableNames(kind))
        counts.append(
            selectCount(sample.transaction, QStringLiteral("SELECT COUNT(*) FROM ") + table));
    sample.transaction.commit();
    return counts;
}

struct TextValue {
    QString where;  // TABLE row n
    QString text;
};

// Every text (text blobs included) of every user table.
QList<TextValue> storedTexts(const QString& path) {
    OpenSample sample(path);
    QList<TextValue> texts;
    for (const QString& table : userTables(sample.transaction)) {
        // Rows are numbered from 1 in the order the server returns them, which is good enough for
        // a failure message but is no key.
        int n = 0;
        for (const Row& row :
             selectRows(sample.transaction, QStringLiteral("SELECT * FROM ") + table)) {
            ++n;
            // Relies on selectRows handing text over as QString; values of other types are passed
            // over.
            for (const QVariant& value : row)
                if (value.typeId() == QMetaType::QString)
                    texts.append(
                        {table + QStringLiteral(" row ") + QString::number(n), value.toString()});
        }
    }
    sample.transaction.commit();
    return texts;
}

}  // namespace

// The first two tests drive make-samples as a separate process, while the last one builds its
// database in-process with createSample. Functions ending in _data supply the rows for the test of
// the same name.
class TestSampleDatabases : public QObject {
    Q_OBJECT

private slots:
    // Shared by the _data functions below. Qt Test does not run it as a test itself, because of
    // its suffix.
    void kinds_data() {
        QTest::addColumn<SampleKind>("kind");
        QTest::newRow("zolmar") << SampleKind::Zolmar;
        QTest::newRow("pdv") << SampleKind::Pdv;
    }

    // Qt Test calls this before the tests wherever it is declared, and a failure here keeps them
    // from running.
    void initTestCase() { QVERIFY(!qEnvironmentVariable("PREPARA_MAKESAMPLES").isEmpty()); }

    void makeSamplesWritesRequestedData_data() { kinds_data(); }
    void makeSamplesWritesRequestedData() {
        QFETCH(SampleKind, kind);
        TestFolder folder;
        // The test creates neither new nor samples, so make-samples has to make both levels.
        const QString dir = folder.filePath(QStringLiteral("new/samples"));
        const MakeSamples made = makeSamples({dir, QStringLiteral("--rows"), QStringLiteral("4"),
                                              QStringLiteral("--seed"), QStringLiteral("9")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        const QString path = QDir(dir).filePath(sampleFileName(kind));
        QVERIFY2(made.output.contains(path + QStringLiteral(":")), qPrintable(made.output));
        QVERIFY2(made.output.contains(QStringLiteral("of 4 rows")), qPrintable(made.output));

        // The parentheses matter: they build a list with one 4 per table, where braces would build
        // a list of two numbers. Comparing whole lists checks every table at once.
        QCOMPARE(rowCounts(path, kind), QList<qint64>(sampleTableNames(kind).size(), 4));
        // The seed reaches the generator: the data is the data of seed 9.
        QSet<QString> stored;
        for (const TextValue& value : storedTexts(path)) stored.insert(value.text);
        // {4, 9} must match --rows and --seed above. A value counts as stored when it is the whole
        // text of some field.
        for (const QString& value : generatedPersonalValues(kind, {4, 9}))
            QVERIFY2(stored.contains(value), qPrintable(value));
    }

    void makeSamplesReplacesOnlyWhenForced() {
        TestFolder folder;
        const QString dir = folder.path();
        const QString zolmar = folder.filePath(sampleFileName(SampleKind::Zolmar));
        const QString pdv = folder.filePath(sampleFileName(SampleKind::Pdv));
        // Two rows mark the first run and three the later ones, so a row count tells which run
        // wrote a file.
        QCOMPARE(makeSamples({dir, QStringLiteral("--rows"), QStringLiteral("2")}).exitCode, 0);

        const MakeSamples refused =
            makeSamples({dir, QStringLiteral("--rows"), QStringLiteral("3")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.output.contains(zolmar) && refused.output.contains(pdv),
                 qPrintable(refused.output));
        // The first table is enough: had the refused run replaced the file, it would hold 3 rows
        // here instead of 2.
        QCOMPARE(rowCounts(zolmar, SampleKind::Zolmar).first(), 2);
        QCOMPARE(rowCounts(pdv, SampleKind::Pdv).first(), 2);

        // One file there is enough to refuse, and the missing one is not made either.
        QVERIFY(QFile::remove(pdv));
        QCOMPARE(makeSamples({dir}).exitCode, 1);
        QVERIFY(!QFile::exists(pdv));

        // At this point the first file exists and the second does not, so --force is tried on
        // replacing and creating in one run.
        const MakeSamples forced = makeSamples(
            {dir, QStringLiteral("--rows"), QStringLiteral("3"), QStringLiteral("--force")});
        QVERIFY2(forced.exitCode == 0, qPrintable(forced.output));
        QCOMPARE(rowCounts(zolmar, SampleKind::Zolmar).first(), 3);
        QCOMPARE(rowCounts(pdv, SampleKind::Pdv).first(), 3);
    }

    // The tool's own run, with both confirmations answered yes, over a fresh sample.
    void runLeavesNoGeneratedValue_data() { kinds_data(); }
    void runLeavesNoGeneratedValue() {
        QFETCH(SampleKind, kind);
        TestFolder folder;
        const QString path = folder.filePath(sampleFileName(kind));
        // 12 rows from seed 5. The same options must go to generatedPersonalValues below, or the
        // search would be for values that were never in the file.
        const SampleOptions options{12, 5};
        createSample(testLibrary(), path, kind, options);

        RecordingView view(path);
        view.answers = {true};
        runThrough(view, kind == SampleKind::Zolmar ? zolmarScript(QStringLiteral("ABC"))
                                                    : pdvScript(QStringLiteral("123")));
        QCOMPARE(view.statusLine, RunTexts::finished);
        // A finished status is not taken as proof that the statements worked, so the log is
        // searched too. Only the first 20 characters of connectionFailure are compared, which lets
        // the rest of the line vary.
        for (const QString& line : view.logLines)
            QVERIFY2(!line.startsWith(RunTexts::statementFailure) &&
                         !line.startsWith(RunTexts::connectionFailure.left(20)),
                     qPrintable(view.logLines.join(QLatin1Char('\n'))));

        const QStringList personal = generatedPersonalValues(kind, options);
        const QList<TextValue> texts = storedTexts(path);
        // Without any text the loops below would pass without checking anything.
        QVERIFY(!texts.isEmpty());
        // Looks for the value anywhere in the text, so one left inside a longer text, such as an
        // XML document, is found too. An empty generated value would match every text, so the
        // generator must not report one.
        for (const TextValue& value : texts)
            for (const QString& generated : personal)
                QVERIFY2(!value.text.contains(generated),
                         qPrintable(value.where + QStringLiteral(" keeps \"") + generated +
                                    QStringLiteral("\" in \"") + value.text.left(200) +
                                    QLatin1Char('"')));
    }
};

QTEST_GUILESS_MAIN(TestSampleDatabases)
#include "test_sample_databases.moc"
