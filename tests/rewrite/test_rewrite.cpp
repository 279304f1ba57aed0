// The rewrite after the statements, over real sample databases: what the handed-over file
// still holds in its bytes, what it must keep, and what a failed rewrite leaves behind.
#include "Cp1252.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "FileRewrite.h"
#include "PdvScript.h"
#include "PreparationRun.h"
#include "Query.h"
#include "RecordingView.h"
#include "RunTexts.h"
#include "SampleData.h"
#include "Select.h"
#include "TestDatabase.h"
#include "Transaction.h"
#include "ZolmarScript.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#endif

Q_DECLARE_METATYPE(SampleKind)

namespace {

const SampleOptions sampleOptions{200, 11};

Script scriptFor(SampleKind kind) {
    if (kind == SampleKind::Pdv)
        return pdvScript(QStringLiteral("123"));
    // A fixed clock, so two runs send the very same statements.
    const RunClock clock{[] { return QDate(2024, 5, 6); }, [] { return QTime(7, 8, 9); },
                         [] { return QStringLiteral(":"); }};
    return zolmarScript(QStringLiteral("ABC"), clock);
}

// The window's three database objects, for one run.
struct RunObjects {
    Database database{testLibrary()};
    Transaction transaction{database};
    Query query{database, transaction};
    RunObjects() {
        database.setUserName(QStringLiteral("SYSDBA"));
        database.setPassword(serverPassword());
    }
    PreparationRun run(RecordingView& view) { return {view, database, transaction, query}; }
};

// A whole run answered yes: the statements, then the rewrite.
RecordingView runAnsweredYes(const QString& path, const Script& script) {
    RecordingView view(path);
    view.answers = {true};
    RunObjects objects;
    objects.run(view).run(script);
    return view;
}

// The statements alone, as the tool ran them before it rewrote the file.
QStringList statementsOnly(const QString& path, const Script& script) {
    RecordingView view(path);
    RunObjects objects;
    connectTo(objects.database, path);
    objects.database.open();
    objects.transaction.start();
    PreparationRun run = objects.run(view);
    for (const PreparationStep& step : script) run.ExecutaComando(step.title, step.statement());
    if (objects.transaction.active())
        objects.transaction.commit();
    objects.database.close();
    return view.logLines;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The values whose bytes, as the database stores them (CP1252), are somewhere in the file.
// One pass over the file: each position's first four bytes pick the values to compare there.
QStringList valuesIn(const QByteArray& bytes, const QStringList& values) {
    const auto prefixAt = [](const char* at) {
        quint32 prefix;
        std::memcpy(&prefix, at, sizeof prefix);
        return prefix;
    };
    std::vector<QByteArray> encoded;
    std::vector<bool> found(values.size(), false);
    std::unordered_map<quint32, std::vector<qsizetype>> byPrefix;
    for (qsizetype i = 0; i < values.size(); ++i) {
        encoded.push_back(toCp1252(values[i]));
        if (encoded.back().size() < 4)
            found[i] = bytes.contains(encoded.back());
        else
            byPrefix[prefixAt(encoded.back().constData())].push_back(i);
    }
    for (qsizetype at = 0; at + 4 <= bytes.size(); ++at) {
        const auto candidates = byPrefix.find(prefixAt(bytes.constData() + at));
        if (candidates == byPrefix.end())
            continue;
        for (const qsizetype i : candidates->second)
            if (!found[i] && QByteArrayView(bytes).sliced(at).startsWith(encoded[i]))
                found[i] = true;
    }
    QStringList result;
    for (qsizetype i = 0; i < values.size(); ++i)
        if (found[i])
            result.append(values[i]);
    return result;
}

// Every value of every table, row by row.
QStringList contents(const QString& path, SampleKind kind) {
    Database database(testLibrary());
    connectTo(database, path);
    database.open();
    Transaction transaction(database);
    QStringList values;
    for (const QString& table : sampleTableNames(kind)) {
        const auto rows =
            selectRows(transaction, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
        values.append(QStringLiteral("%1: %2 rows").arg(table).arg(rows.size()));
        for (const Row& row : rows)
            for (const QVariant& value : row)
                values.append(value.isValid() ? value.toString() : QStringLiteral("<null>"));
    }
    transaction.commit();
    database.close();
    return values;
}

QStringList folderEntries(const QString& folder) {
    QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
#ifdef Q_OS_WIN
    // Names are case-insensitive there, and the engine upper-cases the ones it expands.
    for (QString& entry : entries) entry = entry.toLower();
#endif
    return entries;
}

// Every page of `after` equal to the one of `before`, but for the header page and the
// transaction inventory pages, where each attachment's own reading transaction is recorded.
void requireSamePages(const QByteArray& before, const QByteArray& after) {
    QCOMPARE(after.size(), before.size());
    QVERIFY(before.size() > 32);
    const int pageSize =
        static_cast<unsigned char>(before[16]) | (static_cast<unsigned char>(before[17]) << 8);
    QVERIFY(pageSize >= 1024 && before.size() % pageSize == 0);
    constexpr char headerPage = 1, transactionInventoryPage = 3;
    int bookkeeping = 0;
    for (qsizetype offset = 0; offset < before.size(); offset += pageSize) {
        const QByteArrayView was(before.constData() + offset, pageSize);
        const QByteArrayView is(after.constData() + offset, pageSize);
        if (was == is)
            continue;
        QVERIFY2(was[0] == is[0] && (was[0] == headerPage || was[0] == transactionInventoryPage),
                 qPrintable(QStringLiteral("page %1 of type %2 changed")
                                .arg(offset / pageSize)
                                .arg(int(was[0]))));
        ++bookkeeping;
    }
    QVERIFY(bookkeeping <= 3);
}

QStringList failureEntryOf(const QStringList& log) {
    const qsizetype at = log.indexOf(RewriteTexts::failure);
    return at < 0 ? QStringList() : log.mid(at);
}

}  // namespace

class TestRewrite : public QObject {
    Q_OBJECT

private slots:
    void locations_data() {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("service");
        QTest::newRow("local") << "/a/b.fdb"
                               << ""
                               << "/a/b.fdb" << true << "service_mgr";
        QTest::newRow("drive") << "C:\\ZENK\\B.FDB"
                               << ""
                               << "C:\\ZENK\\B.FDB" << true << "service_mgr";
        QTest::newRow("host") << "srv:C:\\ZENK\\B.FDB"
                              << "srv"
                              << "C:\\ZENK\\B.FDB" << true << "srv:service_mgr";
        QTest::newRow("port") << "10.0.0.2/3051:/d/b.fdb"
                              << "10.0.0.2/3051"
                              << "/d/b.fdb" << true << "10.0.0.2/3051:service_mgr";
        QTest::newRow("url") << "inet://srv/d/b.fdb"
                             << ""
                             << "inet://srv/d/b.fdb" << false << "service_mgr";
        QTest::newRow("unc") << "\\\\srv\\d\\b.fdb"
                             << ""
                             << "\\\\srv\\d\\b.fdb" << false << "service_mgr";
    }
    void locations() {
        QFETCH(QString, connection);
        const DatabaseLocation location = DatabaseLocation::parse(connection);
        QTEST(location.server, "server");
        QTEST(location.file, "file");
        QTEST(location.plain, "plain");
        QTEST(location.serviceName(), "service");
    }

    void fullRun_data() {
        QTest::addColumn<SampleKind>("kind");
        QTest::addColumn<bool>("server");
        QTest::newRow("zolmar embedded") << SampleKind::Zolmar << false;
        QTest::newRow("pdv embedded") << SampleKind::Pdv << false;
        QTest::newRow("zolmar server") << SampleKind::Zolmar << true;
        QTest::newRow("pdv server") << SampleKind::Pdv << true;
    }
    void fullRun() {
        QFETCH(SampleKind, kind);
        QFETCH(bool, server);
        if (server)
            PREPARA_REQUIRE_SERVER();
        TestFolder folder;
        const QString reference = folder.filePath(QStringLiteral("statements.fdb"));
        const QString rewritten = folder.filePath(QStringLiteral("rewritten.fdb"));
        const auto at = [server](const QString& file) { return server ? serverPath(file) : file; };
        for (const QString& file : {reference, rewritten})
            createSample(testLibrary(), at(file), kind, sampleOptions, QStringLiteral("SYSDBA"),
                         serverPassword());
        const Script script = scriptFor(kind);

        const QFile::Permissions permissions = QFile::permissions(rewritten);
        const QStringList referenceLog = statementsOnly(at(reference), script);
        const RecordingView view = runAnsweredYes(at(rewritten), script);
        QCOMPARE(QFile::permissions(rewritten), permissions);

        QCOMPARE(view.logLines,
                 (referenceLog + QStringList{RunTexts::separator, RewriteTexts::title}));
        QCOMPARE(view.statusLine, RunTexts::finished);
        QCOMPARE(folderEntries(folder.path()),
                 (QStringList{QStringLiteral("rewritten.fdb"), QStringLiteral("statements.fdb")}));

        const QStringList personal = generatedPersonalValues(kind, sampleOptions);
        const QStringList before = valuesIn(fileBytes(reference), personal);
        const QStringList after = valuesIn(fileBytes(rewritten), personal);
        qInfo(
            "%d personal values; original values left in the file: before %d, after %d; "
            "file size before %lld, after %lld",
            int(personal.size()), int(before.size()), int(after.size()),
            QFileInfo(reference).size(), QFileInfo(rewritten).size());
        QVERIFY2(before.size() >= personal.size() / 4, "the byte search finds too little");
        QVERIFY2(after.isEmpty(), qPrintable(after.mid(0, 10).join(QStringLiteral(" | "))));
        QCOMPARE(contents(at(rewritten), kind), contents(at(reference), kind));
        PREPARA_VERIFY_VALID(at(rewritten));
    }

    // The server cannot write the folder, so its backup fails: the file stays as it was.
    void failureOnServer() {
        PREPARA_REQUIRE_SERVER();
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), serverPath(file), SampleKind::Pdv, {20, 3},
                     QStringLiteral("SYSDBA"), serverPassword());
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
        requireFailedRewrite(serverPath(file), file, folder.path(), scriptFor(SampleKind::Pdv));
    }

    // No room for the restored file: the restore fails half-way.
    void failureWithoutRoom() {
#ifdef Q_OS_WIN
        QSKIP("Linux only");
#else
        TestFolder folder;
        const QByteArray mountPoint = QFile::encodeName(folder.path());
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=8m,mode=0777") != 0)
            QSKIP("cannot mount a small tmpfs here");
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{mountPoint};
        const QString file = folder.filePath(QStringLiteral("small.fdb"));
        createFromScript(file, QStringLiteral("CREATE TABLE T (ID INTEGER, NOME VARCHAR(40));"
                                              "INSERT INTO T VALUES (1, 'Maria da Silva');"));
        // Room left for the backup, which is small, not for a whole new database.
        const QByteArray size =
            "size=" + QByteArray::number(QFileInfo(file).size() + 512 * 1024) + ",mode=0777";
        QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT, size.constData()) ==
                0);
        requireFailedRewrite(
            file, file, folder.path(),
            {fixedStep(QStringLiteral("Nomes"), QStringLiteral("UPDATE T SET NOME = 'x'"))});
#endif
    }

    // Someone attaches while the service works: the new file is not put in place, since the
    // other attachment would go on writing to the old one and lose all it commits.
    void refusedWhenSomeoneAttachesMeanwhile() {
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), file, SampleKind::Pdv, {20, 3});
        RecordingView view(file);
        view.answers = {true};
        RunObjects objects;
        std::unique_ptr<Database> other;
        int sinceDetach = 0;
        view.onAtualizaTela = [&] {
            if (objects.database.connected() || view.logLines.last() != RewriteTexts::title)
                return;
            // The first call comes before the stage looks for other attachments, the second
            // between the backup and the restore.
            if (++sinceDetach == 2) {
                other = std::make_unique<Database>(testLibrary());
                connectTo(*other, file);
                other->open();
            }
        };
        objects.run(view).run(scriptFor(SampleKind::Pdv));
        QVERIFY(other && other->connected());
        const QStringList entry = failureEntryOf(view.logLines);
        QVERIFY2(entry.size() >= 3, qPrintable(view.logLines.join(QLatin1Char('\n'))));
        QVERIFY2(entry[1].contains(QStringLiteral("outra(s) conexão(ões)")), qPrintable(entry[1]));
        QCOMPARE(entry.last(), RewriteTexts::keptAsIs);
        QCOMPARE(folderEntries(folder.path()), (QStringList{QStringLiteral("pdv.fdb")}));
    }

    // A connection string the tool cannot take apart: the statements run, the rewrite is not
    // tried and the log says why.
    void notReachableHere() {
        PREPARA_REQUIRE_SERVER();
        TestFolder folder;
        const QString file = folder.filePath(QStringLiteral("pdv.fdb"));
        createSample(testLibrary(), serverPath(file), SampleKind::Pdv, {20, 3},
                     QStringLiteral("SYSDBA"), serverPassword());
        const QByteArray before = fileBytes(file);
        const RecordingView view =
            runAnsweredYes(QStringLiteral("inet://127.0.0.1/") + file, scriptFor(SampleKind::Pdv));
        const QStringList note = RewriteTexts::notReachable.split(QStringLiteral("\r\n"));
        QCOMPARE(view.logLines.mid(view.logLines.size() - note.size() - 2),
                 (QStringList{RunTexts::separator, RewriteTexts::title} + note));
        QVERIFY(!view.logLines.contains(RunTexts::statementFailure));
        QVERIFY(fileBytes(file) != before);  // the statements did run
        QCOMPARE(folderEntries(folder.path()), (QStringList{QStringLiteral("pdv.fdb")}));
    }

private:
    // A run whose rewrite fails: the failure entry closes the log, the file is the one the
    // statements left (seen right after the run's connection was closed), and no temporary
    // file is left.
    void requireFailedRewrite(const QString& connection, const QString& file, const QString& folder,
                              const Script& script) {
        const QStringList entriesBefore = folderEntries(folder);
        RecordingView view(connection);
        view.answers = {true};
        RunObjects objects;
        QByteArray asTheStatementsLeftIt;
        view.onAtualizaTela = [&] {
            if (asTheStatementsLeftIt.isEmpty() && !objects.database.connected() &&
                view.logLines.last() == RewriteTexts::title)
                asTheStatementsLeftIt = fileBytes(file);
        };
        objects.run(view).run(script);
        const QStringList entry = failureEntryOf(view.logLines);
        QVERIFY2(entry.size() >= 3, qPrintable(view.logLines.join(QLatin1Char('\n'))));
        QCOMPARE(entry.last(), RewriteTexts::keptAsIs);
        QVERIFY(!entry[1].isEmpty());
        qInfo("%s", qPrintable(entry.mid(1, entry.size() - 2).join(QStringLiteral(" / "))));
        QCOMPARE(view.logLines.mid(view.logLines.size() - entry.size() - 2, 2),
                 (QStringList{RunTexts::separator, RewriteTexts::title}));
        QVERIFY(!asTheStatementsLeftIt.isEmpty());
        requireSamePages(asTheStatementsLeftIt, fileBytes(file));
        QCOMPARE(folderEntries(folder), entriesBefore);
        QVERIFY(!objects.database.connected());
    }
};

QTEST_GUILESS_MAIN(TestRewrite)
#include "test_rewrite.moc"
