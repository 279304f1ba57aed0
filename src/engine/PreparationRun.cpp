#include "PreparationRun.h"

#include "Cancellation.h"
#include "ClientLibrary.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "DatabaseServices.h"
#include "Error.h"
#include "FileRewrite.h"
#include "LocalFile.h"
#include "Query.h"
#include "RunTexts.h"
#include "RunView.h"
#include "Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <exception>
#include <stdexcept>

namespace {

const QString crlf = QStringLiteral("\r\n");

// The longest file name the engine's monitoring tables hold, which the run reads.
constexpr int maxMonitoredPath = 255;

}  // namespace

bool isTitled(const QString& title) {
    for (const QChar c : title)
        if (c.unicode() > 0x20)
            return true;
    return false;
}

QString readableSize(qint64 bytes) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil)
        .formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

PreparationRun::PreparationRun(RunView& view, Database& database, Transaction& transaction,
                               Query& query, Cancellation& cancellation)
    : view_(view),
      database_(database),
      transaction_(transaction),
      query_(query),
      cancellation_(cancellation) {
    database_.setCancellation(&cancellation_);
}

PreparationRun::~PreparationRun() {
    database_.setCancellation(nullptr);
}

void PreparationRun::run(const Script& script) {
    view_.setControlsLocked(true);
    view_.clearLog();
    view_.setBusyCursor(true);

    // The clean-up below runs once however this part ends. An error it raises itself takes
    // the place of the one already on its way out, as a finally block would have it.
    std::exception_ptr travelling;
    try {
        putBackLeftSettings();
        if (connect()) {
            const QString reason = refusal();
            if (!reason.isEmpty()) {
                AdicionaLog(RunTexts::refused + crlf + reason + crlf + RunTexts::nothingChanged);
            } else {
                if (!view_.confirm(RunTexts::secondQuestion))
                    throw Error(Error::Kind::Refused, RunTexts::cancelled);
                setForcedWritesForRun();
                runScript(script);
                restoreForcedWrites();
                // What the operator must not miss: tables still holding what they held.
                if (failedStatements_ > 0) {
                    AdicionaSeparador();
                    AdicionaLog(RunTexts::failureSummary(failedStatements_));
                }
            }
        }
    } catch (...) {
        travelling = std::current_exception();
    }

    view_.setControlsLocked(false);
    view_.setBusyCursor(false);
    view_.setStatusLine(RunTexts::finished);
    if (transaction_.active())
        transaction_.commit();
    if (database_.connected())
        database_.close();
    // Only when something failed on the way (the entry already said so): the file must not
    // stay without forced writes.
    if (changes_.forcedWrites && journal_)
        restoreForcedWrites(false);

    if (travelling)
        std::rethrow_exception(travelling);
}

void PreparationRun::runScript(const Script& script) {
    for (const PreparationStep& step : script) {
        if (cancellation_.requested() || writeFailed_)
            break;
        ExecutaComando(step.title, step.statement());
    }
    if (writeFailed_) {
        AdicionaLog(RunTexts::stoppedOnWriteFailure);
        return;
    }
    if (cancellation_.requested())
        return;

    // Nothing beyond the script reaches the server before its last statement has run.
    const TriggerWrites::Waiting wait = [](const std::function<void()>& work) { work(); };
    QStringList notes;
    try {
        notes = triggerWrites_.check(transaction_, wait, [this](const QString& statement) {
            const int failedBefore = failedStatements_;
            ExecutaComando(QString(), statement);
            return failedStatements_ == failedBefore;
        });
    } catch (const std::exception& error) {
        notes = QStringList{TriggerTexts::notChecked + crlf + messageOf(error)};
    }
    if (!notes.isEmpty()) {
        AdicionaSeparador();
        for (const QString& note : notes) AdicionaLog(note);
    }
    if (cancellation_.requested() || writeFailed_)
        return;

    // The statements leave the data they replaced inside the file; the rewrite takes it out.
    // It commits and closes the connection itself and logs its own failure.
    FileRewrite::Context context{localFile_, journal_.get(), &changes_, &cancellation_};
    FileRewrite(view_, database_, transaction_, context).run();
}

bool PreparationRun::connect() {
    try {
        database_.close();
        database_.setDatabaseName(view_.databasePath());
        database_.open();
        transaction_.start();
        return true;
    } catch (const std::exception& error) {
        AdicionaLog(RunTexts::connectionFailure + crlf + messageOf(error));
        return false;
    }
}

void PreparationRun::putBackLeftSettings() {
    const DatabaseLocation location = DatabaseLocation::parse(view_.databasePath());
    localFile_.clear();
    journal_.reset();
    changes_ = {};
    if (!location.plain || !QFileInfo(location.file).isFile())
        return;
    localFile_ = LocalFile::resolved(location.file);
    journal_ = std::make_unique<RunJournal>(localFile_);

    // An interrupted run left its journal behind: its settings go back before this run
    // connects (a file left in full shutdown would refuse the connection).
    QStringList failures;
    bool putBack = false;
    for (const RunJournal::Leftover& leftover : RunJournal::leftoversOf(localFile_)) {
        if (leftover.journal.isEmpty())
            continue;
        try {
            const ServiceLogin login = serviceLoginFor(database_, location);
            const QString file = serviceFileOf(location);
            if (leftover.changes.shutdownMode) {
                const DatabaseHeader header = readHeader(database_.library(), login, file);
                changeShutdownMode(database_.library(), login, file, header.shutdownMode,
                                   *leftover.changes.shutdownMode);
            }
            if (leftover.changes.forcedWrites)
                setForcedWrites(database_.library(), login, file, *leftover.changes.forcedWrites);
            QFile::remove(leftover.journal);
            putBack = true;
        } catch (const std::exception& error) {
            failures.append(messageOf(error));
        }
    }
    if (!failures.isEmpty())
        AdicionaLog(RunTexts::settingsNotPutBack(failures.join(crlf)));
    else if (putBack)
        AdicionaLog(RunTexts::settingsPutBack);
}

QString PreparationRun::refusal() const {
    const DatabaseLocation location = DatabaseLocation::parse(database_.databaseName());
    const QString engineName = localFile_.isEmpty() ? location.file : localFile_;
    if (location.plain && engineName.size() > maxMonitoredPath)
        return RunTexts::pathTooLong(int(engineName.size()));
    if (!localFile_.isEmpty()) {
        const qint64 size = QFileInfo(localFile_).size();
        const std::int64_t free = LocalFile::freeSpace(QFileInfo(localFile_).absolutePath());
        if (free >= 0 && free < size)
            return RunTexts::notEnoughRoom(QFileInfo(localFile_).absolutePath(), readableSize(free),
                                           readableSize(size));
    }
    return QString();
}

void PreparationRun::setForcedWritesForRun() {
    // The file is a working copy that the rewrite writes anew and flushes before it takes the
    // old one's name, so the statements need not wait for each page to reach the disk. Only
    // where a journal can say what to put back should the run die first.
    if (!journal_)
        return;
    try {
        bool forced = false;
        forced = database_.forcedWrites();
        if (!forced)
            return;
        RunJournal::Changes changes;
        changes.forcedWrites = true;
        if (!journal_->record(changes))
            return;
        setFileForcedWrites(false);
        changes_ = changes;
    } catch (const std::exception&) {
        // Runs as before, only slower; the journal says nothing was changed.
        if (!changes_.forcedWrites)
            journal_->remove();
    }
}

void PreparationRun::restoreForcedWrites(bool logFailure) {
    if (!changes_.forcedWrites || !journal_)
        return;
    try {
        setFileForcedWrites(*changes_.forcedWrites);
    } catch (const std::exception& error) {
        if (logFailure)
            AdicionaLog(RunTexts::forcedWritesNotPutBack(messageOf(error)));
        return;  // the journal stays, so the next run tries again
    }
    changes_.forcedWrites.reset();
    if (changes_.shutdownMode)
        journal_->record(changes_);
    else
        journal_->remove();
}

void PreparationRun::ExecutaComando(const QString& title, const QString& statement) {
    if (isTitled(title)) {
        view_.setStatusLine(RunTexts::stepStatusPrefix + title);
        AdicionaSeparador();
        AdicionaLog(title);
    }
    view_.AtualizaTela();
    try {
        query_.close();
        query_.setSql(statement);
        query_.execute();
        if (transaction_.active())
            transaction_.commit();
        triggerWrites_.noteSucceeded(statement);
    } catch (const std::exception& error) {
        AdicionaLog(RunTexts::statementFailure + crlf + statement + crlf + messageOf(error));
        ++failedStatements_;
        const auto* databaseError = dynamic_cast<const Error*>(&error);
        writeFailed_ =
            writeFailed_ || (databaseError && databaseError->kind() == Error::Kind::WriteFailed);
    }
}

void PreparationRun::AdicionaLog(const QString& text) {
    view_.AdicionaLog(text);
}

void PreparationRun::AdicionaSeparador() {
    AdicionaLog(RunTexts::separator);
}

void PreparationRun::setFileForcedWrites(bool on) {
    const DatabaseLocation location = DatabaseLocation::parse(database_.databaseName());
    setForcedWrites(database_.library(), serviceLoginFor(database_, location),
                    serviceFileOf(location), on);
}

// The embedded engine opens the file the name finally points to; a server, its own path.
QString PreparationRun::serviceFileOf(const DatabaseLocation& location) const {
    return location.server.isEmpty() ? localFile_ : location.file;
}
