#include "FaultFixture.h"
#include "WindowParts.h"

#include "ApplicationSetup.h"

#include "Database.h"
#include "Error.h"
#include "PdvScript.h"
#include "Query.h"
#include "RadioGroup.h"
#include "RunTexts.h"
#include "SampleData.h"
#include "TestDatabase.h"
#include "Transaction.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>

// Spelled out here instead of taken from RunTexts, so these don't follow a text changed there:
// readStepLog would then report a mismatch.
const QString finished = QStringLiteral("Fim de Processamento...");
const QString separator = QString(97, QLatin1Char('-'));
const QString statementFailure = QStringLiteral("Falha na execução do Comando:");
const QString connectionFailureFirst =
    QStringLiteral("Falha durante Tentativa de Conexão com o Banco de Dados.");
const QString rewriteTitle = QStringLiteral("Regravando o arquivo sem os dados antigos");

Watchdog::Watchdog(int seconds, QString what) {
    thread_ = std::thread([this, seconds, what = std::move(what)] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested before waiting and after each wake-up, so neither a spurious
        // wake-up nor a finish that came before this thread got here ends in an abort.
        if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
            std::fprintf(stderr, "HANG: %s took longer than %d s; aborting\n", qPrintable(what),
                         seconds);
            std::fflush(stderr);
            std::abort();
        }
    });
}

Watchdog::~Watchdog() {
    {
        // Set under the lock, so the change can't fall between the waiting thread's test of the
        // flag and its sleep, where the notification would be lost and join would last until the
        // limit.
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_one();
    thread_.join();
}

void openToServer(const QString& file) {
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
}

void execute(const QString& path, const QStringList& statements) {
    Database database(testLibrary());
    connectTo(database, path);
    database.open();
    Transaction transaction(database);
    Query query(database, transaction);
    for (const QString& statement : statements) {
        query.setSql(statement);
        query.execute();
        // Committed inside the loop, so a table created by one statement is there for the next,
        // and a later failure leaves the earlier ones in place.
        transaction.commit();
    }
    database.close();
}

// Gives the first column of the first row, or -1 when the select returns no row at all, which
// keeps that apart from a count of 0.
qint64 countOf(const QString& path, const QString& select) {
    const std::vector<Row> rows = rowsOf(path, select);
    return rows.empty() ? -1 : rows.front().front().toLongLong();
}

// The colon keeps a name from matching a longer one: PDV_CLIENTE doesn't pick up
// PDV_CLIENTERESUMIDO:1. The "missing" line of a table matches too.
QStringList rowsOfTable(const QStringList& contents, const QString& table) {
    return contents.filter(QRegularExpression(QStringLiteral("^") + table + QStringLiteral(":")));
}

QStringList contentsOf(const QString& path) {
    QStringList contents;
    for (const QString& table : sampleTableNames(SampleKind::Pdv)) {
        std::vector<Row> rows;
        try {
            rows = rowsOf(path, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
        } catch (const Error&) {
            // Any Error while reading ends up here; rows is still empty, so this line is all the
            // table adds.
            contents << table + QStringLiteral(": missing");
        }
        for (const Row& row : rows) {
            QStringList cells;
            for (const QVariant& cell : row)
                cells << (cell.isValid() ? cell.toString() : QStringLiteral("<null>"));
            contents << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    }
    return contents;
}

void createPdv(const QString& file) {
    createSample(testLibrary(), file, SampleKind::Pdv, SampleOptions{20, 7});
    openToServer(file);
}

void createPdvThroughServer(const QString& file) {
    createSample(testLibrary(), serverPath(file), SampleKind::Pdv, SampleOptions{20, 7},
                 QStringLiteral("SYSDBA"), serverPassword());
}

QList<PdvStep> pdvSteps() {
    QList<PdvStep> steps;
    for (const PreparationStep& step : pdvScript(QStringLiteral("123")))
        steps.append({step.title, step.statement()});
    return steps;
}

// Walks the log with one cursor, `at`. With separator, title, failure heading, statement and two
// message lines, it goes 0, 2, 4, 6, and the next step starts at 6. An untitled step that
// succeeded leaves no line and moves nothing.
StepLog readStepLog(const QStringList& lines) {
    StepLog log;
    const QList<PdvStep> steps = pdvSteps();
    qsizetype at = 0;
    const auto expect = [&](const QString& line) {
        if (!log.mismatch.isEmpty())
            return false;
        if (lines.value(at) != line) {
            log.mismatch = QStringLiteral("line %1: expected \"%2\", found \"%3\"")
                               .arg(at + 1)
                               .arg(line, lines.value(at, QStringLiteral("<end>")));
            return false;
        }
        ++at;
        return true;
    };
    for (int i = 0; i < steps.size() && log.mismatch.isEmpty(); ++i) {
        if (isTitled(steps[i].title)) {
            expect(separator);
            expect(steps[i].title);
        }
        // A failure with another statement belongs to a later untitled step, so this one counts as
        // done.
        if (lines.value(at) != statementFailure || lines.value(at + 1) != steps[i].statement)
            continue;
        ++at;
        expect(steps[i].statement);
        QStringList message;
        // An untitled step's failure follows without a separator, so the failure heading ends a
        // message as well.
        while (at < lines.size() && lines[at] != separator && lines[at] != statementFailure)
            message << lines[at++];
        log.failures.insert(i, message.join(QLatin1Char('\n')));
    }
    log.tail = lines.mid(at);
    return log;
}

FaultWindow::FaultWindow() {
    writeSettings();
    w = std::make_unique<Tfrm_Ofusca_Dados>(testLibrary());
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("the window was not exposed");
    ui(w).rg_Banco->setItemIndex(1);
    ui(w).reselect();
}

void FaultWindow::writeSettings() {
    QByteArray ini = "[Database]\nUserName=SYSDBA\n";
    if (!serverPassword().isEmpty())
        ini += "Password=" + serverPassword().toUtf8() + "\n";
    ini += "[Reset]\nUserPassword=ABC\nPdvPassword=123\n";
    home.write(ini);
}

FaultWindow::~FaultWindow() {
    // The window goes while its settings home still exists.
    w.reset();
}

void FaultWindow::useFolder(const QString& folder) {
    home.useDataFolder(folder);
    ui(w).reselect();
}

QList<SeenBox> FaultWindow::run(const QStringList& answers) {
    DialogAnswerer answerer(answers);
    // qFail records the failure but doesn't leave the function, so the boxes seen so far are still
    // returned.
    if (!clickExecutar(*w))
        QTest::qFail("the run did not end", __FILE__, __LINE__);
    return answerer.seen;
}

QStringList FaultWindow::log() const {
    const QString text = ui(w).mmo_Log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

bool FaultWindow::idle() const {
    return ui(w).btnIniciar->isEnabled() && ui(w).btnFechar->isEnabled() &&
           ui(w).mmo_Log->isEnabled() && ui(w).rg_Banco->isEnabled() &&
           ui(w).gbx_Caminho->isEnabled() && !QApplication::overrideCursor() &&
           !w->session().lastEnd().connected && !w->session().lastEnd().transactionActive;
}

bool FaultWindow::usable() {
    if (!idle())
        return false;
    // Refusing the first question must end the run: a second box, or a window not idle again
    // afterwards, makes it unusable.
    const QList<SeenBox> seen = run({QStringLiteral("&Não")});
    return seen.size() == 1 &&
           seen[0].text ==
               QStringLiteral("Confirma execução do processo no banco de dados do PDV ?") &&
           idle();
}

QStringList fromRewrite(const QStringList& tail) {
    const qsizetype at = tail.indexOf(rewriteTitle);
    // Steps back one line to take in the separator: with the title at 3, the result starts at 2.
    // Without a title the tail comes back whole.
    return at > 0 ? tail.mid(at - 1) : tail;
}

void FaultTestBase::setUpApplication() {
    configureApplication(*qApp);
    // Each case destroys its window; closing the last one must not quit the application between
    // cases.
    qApp->setQuitOnLastWindowClosed(false);
}

void FaultTestBase::startCase(int seconds, bool useFolder) {
    // Started first and, in endCase, ended last, so a hang while the window is built or torn down
    // also counts against the limit.
    watchdog = std::make_unique<Watchdog>(seconds, QString::fromUtf8(QTest::currentTestFunction()));
    folder = std::make_unique<TestFolder>();
    window = std::make_unique<FaultWindow>();
    if (useFolder)
        window->useFolder(folder->path());
}

void FaultTestBase::endCase() {
    window.reset();
    folder.reset();
    watchdog.reset();
}
