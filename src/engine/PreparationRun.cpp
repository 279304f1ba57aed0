#include "PreparationRun.h"

#include "Cancellation.h"
#include "ClientLibrary.h"
#include "ConnectionAdvice.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "DatabaseServices.h"
#include "Error.h"
#include "FileRewrite.h"
#include "FileSettings.h"
#include "FreeSpace.h"
#include "Leftovers.h"
#include "LocalFile.h"
#include "OriginalsReader.h"
#include "OwnAttachment.h"
#include "Patience.h"
#include "RunJournal.h"
#include "RunTexts.h"
#include "RunView.h"
#include "Select.h"
#include "Stages.h"
#include "StepEffect.h"
#include "Transaction.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <exception>

namespace {

const QString crlf = QStringLiteral("\r\n");

// The longest file name the engine's monitoring tables hold, which the run reads.
constexpr int maxMonitoredPath = 255;

// isc_adm_task_denied of iberror.h: what only the owner and SYSDBA may do.
constexpr long adminTaskDenied = 335544788;

}  // namespace

bool isTitled(const QString& title) {
    for (const QChar c : title)
        if (c.unicode() > 0x20)
            return true;
    return false;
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

    settings_.reset();
    journal_.reset();
    failedStatements_ = 0;
    writeFailed_ = false;
    settingsPutBack_ = false;
    originals_ = OriginalValues();
    excused_.clear();
    dataLeft_.clear();
    // The clean-up below runs once however the stages end. An error it raises itself takes the
    // place of the one already on its way out, as a finally block would have it.
    std::exception_ptr travelling;
    try {
        rethrowFailure(walkStages({
            {QStringLiteral("target"),
             [&] {
                 target_ = Target::of(view_.databasePath(), database_);
                 // The file is held from here on: whatever takes its name later is not it.
                 witness_.reset();
                 if (target_.local())
                     witness_ = std::make_unique<LocalFile::Witness>(target_.localFile);
                 return true;
             }},
            {QStringLiteral("left settings"),
             [&] {
                 putBackLeftSettings();
                 return true;
             }},
            {QStringLiteral("connect"), [&] { return connect(); }},
            {QStringLiteral("refusal"), [&] { return !refused(); }},
            {QStringLiteral("confirm"),
             [&] {
                 if (!view_.confirm(RunTexts::secondQuestion))
                     throw Error(Error::Kind::Declined, RunTexts::cancelled);
                 clock_.start();
                 return true;
             }},
            {QStringLiteral("prepare file"), [&] { return prepareFile(); }},
            {QStringLiteral("work"),
             [&] {
                 work(script);
                 return true;
             }},
            {QStringLiteral("put back"),
             [&] {
                 putSettingsBack();
                 return true;
             }},
            {QStringLiteral("summary"),
             [&] {
                 summarise();
                 return true;
             }},
        }));
    } catch (...) {
        travelling = std::current_exception();
    }

    view_.setControlsLocked(false);
    view_.setBusyCursor(false);
    view_.setStatusLine(RunTexts::finished);
    try {
        if (transaction_.active())
            transaction_.commit();
        if (database_.connected())
            database_.close();
    } catch (...) {
        travelling = std::current_exception();
    }
    // Only when something failed on the way: the file must not stay as the run changed it
    // while the next run can't know; the journal stays when this fails too. The commit above
    // may have failed and skipped the close: this still runs, and says when it can't.
    if (!settingsPutBack_)
        putSettingsBack();
    // The run's claim on the file ends with it, unless something is left to put back.
    if (journal_ && !journal_->changes().any())
        journal_->remove();

    if (travelling)
        std::rethrow_exception(travelling);
}

void PreparationRun::putSettingsBack() {
    settingsPutBack_ = true;
    if (!settings_ || !settings_->changed())
        return;
    const QString refused = settings_->putBack(Patiences::abandonedCopyReleased);
    if (!refused.isEmpty())
        AdicionaLog(RunTexts::forcedWritesNotPutBack(refused));
}

bool PreparationRun::connect() {
    // A file another program holds is waited for a few seconds: the operator reads why.
    bool waited = false;
    database_.setFileWaitNotice([this, &waited] {
        waited = true;
        view_.showProgress({RunTexts::waitingForFile});
    });
    const auto waitOver = qScopeGuard([this, &waited] {
        database_.setFileWaitNotice({});
        if (waited)
            view_.showProgress({});
    });
    try {
        database_.close();
        database_.setDatabaseName(target_.connectionString);
        // The database's ON CONNECT and ON DISCONNECT triggers don't fire for the run's own
        // connection where the login may ask that (the owner and SYSDBA): they could write
        // what the statements are about to remove, or what they removed, where no step looks.
        database_.setDatabaseTriggers(false);
        try {
            database_.open();
        } catch (const Error& refused) {
            if (!refused.holds(adminTaskDenied))
                throw;
            database_.setDatabaseTriggers(true);
            database_.open();
        }
        transaction_.start();
    } catch (const Error& error) {
        QString entry = RunTexts::connectionFailure + crlf + error.message();
        const QString advice = adviceFor(error, target_);
        if (!advice.isEmpty())
            entry += crlf + advice;
        AdicionaLog(entry);
        return false;
    } catch (const std::exception& error) {
        AdicionaLog(RunTexts::connectionFailure + crlf + messageOf(error));
        return false;
    }
    // What the run must know of the database and its engine; a database that can't tell
    // keeps the defaults, and what needs the facts says so when it fails.
    try {
        Transaction reading(database_);
        facts_ = DatabaseFacts::of(database_, reading);
    } catch (const Error&) {
        facts_ = DatabaseFacts();
    }
    if (facts_.served)
        target_.servedLocally();
    else if (const DatabaseLocation location = DatabaseLocation::parse(target_.connectionString);
             location.plain && location.server.isEmpty())
        database_.library().holdEngine(target_.login.serviceName, target_.login.userName,
                                       target_.login.password);
    return true;
}

void PreparationRun::putBackLeftSettings() {
    if (!target_.local())
        return;
    // Interrupted runs left their journals behind: their settings go back before this run
    // connects (a file left in full shutdown would refuse the connection).
    const Leftovers leftovers = Leftovers::of(target_.localFile);
    for (const Leftovers::Refused& refused : leftovers.refused) AdicionaLog(leftAloneText(refused));
    QStringList failures;
    bool putBack = false;
    for (const Leftovers::Journal& journal : leftovers.journals) {
        try {
            const ClientLibrary& library = database_.library();
            const DatabaseHeader header = readHeader(library, target_.login, target_.serviceFile());
            const std::optional<RunJournal::Changes> back =
                changesToPutBack(journal.contents.changes, header);
            if (!back) {
                AdicionaLog(
                    RunTexts::headerContradictsJournal(QDir::toNativeSeparators(journal.path)));
                continue;
            }
            if (back->shutdownMode)
                changeShutdownMode(library, target_.login, target_.serviceFile(),
                                   header.shutdownMode, *back->shutdownMode);
            if (back->forcedWrites)
                setForcedWrites(library, target_.login, target_.serviceFile(), *back->forcedWrites);
            LocalFile::removeEntry(journal.path);
            putBack = putBack || back->any();
        } catch (const Error& error) {
            failures.append(error.message());
        }
    }
    if (!failures.isEmpty())
        AdicionaLog(RunTexts::settingsNotPutBack(failures.join(crlf)));
    else if (putBack)
        AdicionaLog(RunTexts::settingsPutBack);
}

bool PreparationRun::refused() {
    const QString reason = refusal();
    if (reason.isEmpty())
        return false;
    AdicionaLog(RunTexts::refused + crlf + reason + crlf + RunTexts::nothingChanged);
    return true;
}

QString PreparationRun::refusal() {
    const QString engineName = target_.local() ? target_.localFile : target_.location.file;
    if (target_.location.plain && engineName.size() > maxMonitoredPath)
        return RunTexts::pathTooLong(int(engineName.size()));
    if (!target_.local())
        return QString();
    if (!liveRunsOn(target_.localFile).isEmpty())
        return RunTexts::anotherRunPreparing;
    const QString folder = QFileInfo(target_.localFile).absolutePath();
    switch (LocalFile::folderRisk(folder)) {
        case LocalFile::FolderRisk::OthersMayWrite:
            return RunTexts::folderOpenToOthers(QDir::toNativeSeparators(folder));
        case LocalFile::FolderRisk::OwnedByAnother:
            return RunTexts::folderOfAnother(QDir::toNativeSeparators(folder));
        case LocalFile::FolderRisk::None:
            break;
    }
    if (const QString shortage = roomShortage(target_.localFile); !shortage.isEmpty())
        return shortage;
    // The rewrite makes one file: the old data would stay in secondary files and shadows.
    QStringList secondary, shadows;
    try {
        Transaction reading(database_);
        for (const Row& row : selectRows(
                 reading, QStringLiteral("SELECT TRIM(RDB$FILE_NAME), COALESCE(RDB$SHADOW_NUMBER, "
                                         "0) FROM RDB$FILES ORDER BY RDB$SHADOW_NUMBER, "
                                         "RDB$FILE_SEQUENCE")))
            (row.at(1).toLongLong() > 0 ? shadows : secondary).append(row.at(0).toString());
        try {
            reading.commit();
        } catch (const Error&) {
            // The answer is in; a commit the database refuses (a commit trigger) changes
            // nothing of it, and the run meets that refusal again where it matters.
        }
    } catch (const Error& error) {
        // Unchecked, the old data could stay beside the file the log says was written anew.
        return RunTexts::filesUnchecked(error.message());
    }
    if (!secondary.isEmpty())
        return RunTexts::secondaryFiles(secondary.join(QStringLiteral(", ")));
    if (!shadows.isEmpty())
        return RunTexts::shadowFiles(shadows.join(QStringLiteral(", ")));
    return QString();
}

bool PreparationRun::prepareFile() {
    // The file is a working copy that the rewrite writes anew and flushes before it takes the
    // old one's name, so the statements need not wait for each page to reach the disk. Only
    // where a journal can say what to put back should the run die first.
    if (!target_.local())
        return true;
    journal_ = std::make_unique<RunJournal>(target_.localFile);
    // One run per file: this one's journal first, then any other's, so that of two runs that
    // start together neither goes on unseen (both may stop).
    bool claimed = false;
    try {
        journal_->claim();
        claimed = true;
    } catch (const Error&) {
        // Its name taken by a live run of this very process, or a folder that takes no journal:
        // the second is said when a change needs the journal.
    }
    const bool nameHeld = !claimed && LocalFile::lockOf(journal_->path()) == LocalFile::Lock::Held;
    if (nameHeld || !liveRunsOn(target_.localFile, journal_->path()).isEmpty()) {
        journal_->remove();
        journal_.reset();
        AdicionaLog(RunTexts::refused + crlf + RunTexts::anotherRunPreparing + crlf +
                    RunTexts::nothingChanged);
        return false;
    }
    settings_ = std::make_unique<FileSettings>(database_.library(), target_, *journal_,
                                               facts_.forcedWrites, facts_.mode);
    settings_->setOthersCounter([this](const QString& file) {
        // The run's own connection, when open, is one of the others the count sees.
        const qint64 others = otherAttachments(database_, target_.connectionStringFor(file),
                                               cancellation_, facts_.newMonitoring());
        return database_.connected() ? others - 1 : others;
    });
    // A read-only database takes no writes, forced or not.
    if (!facts_.forcedWrites || facts_.readOnly)
        return true;
    try {
        settings_->turnForcedWritesOff();
    } catch (const Error& error) {
        AdicionaLog(RunTexts::forcedWritesNotTurnedOff(error.message()));
    }
    return true;
}

void PreparationRun::work(const Script& script) {
    // The tool's own questions go through a transaction of their own; TR_GERAL is the steps'.
    Transaction checking(database_);
    check_.start(checking, facts_);
    // While a read-only snapshot is open, no record version the statements leave counts as
    // garbage to the engine, which would otherwise collect what the rewrite throws away anyway.
    // The reader of the original values holds one across the statements; without it, the run
    // holds one of its own. Without a rewrite, the old versions are collected as the
    // statements run, as they always were.
    std::unique_ptr<OriginalsReader> reader;
    std::unique_ptr<Transaction> snapshot;
    const auto holdSnapshot = [&] {
        try {
            snapshot =
                std::make_unique<Transaction>(database_, Transaction::Kind::ReadOnlySnapshot);
            snapshot->start();
        } catch (const Error&) {
            snapshot.reset();  // the statements only take longer
        }
    };
    // A run that stops on the way (a write failure, a stop asked for) leaves the file
    // unrewritten, and says so at its end, with the statements it did not get to.
    bool allRun = true;
    const auto goesOn = [&] {
        if (!writeFailed_ && !cancellation_.requested())
            return true;
        if (!allRun)
            dataLeft_.append(RunTexts::leftStatementsUnrun);
        dataLeft_.append(RunTexts::leftNotRewritten);
        return false;
    };
    rethrowFailure(walkStages({
        {QStringLiteral("originals"),
         [&] {
             // What the statements are about to replace or delete, to look for in the new
             // file: only a local file is written anew, and searched. Read beside the
             // statements where a second attachment may be had, else before them.
             if (!target_.local())
                 return true;
             try {
                 reader = std::make_unique<OriginalsReader>(database_, target_.connectionString,
                                                            cancellation_, script, facts_);
             } catch (const Error&) {
                 holdSnapshot();
                 originals_ = OriginalValues::take(checking, script, facts_);
             }
             return true;
         }},
        {QStringLiteral("statements"),
         [&] {
             const int steps = int(script.size());
             for (int i = 0; i < steps; ++i) {
                 if (cancellation_.requested() || writeFailed_) {
                     allRun = false;
                     break;
                 }
                 // Beside the status line, which names the step: how far the script has got.
                 view_.showProgress({RunTexts::statementsPhase, i + 1, steps});
                 ExecutaComando(script[i].title, script[i].statement());
             }
             view_.showProgress({});
             if (writeFailed_)
                 AdicionaLog(RunTexts::stoppedOnWriteFailure);
             return goesOn();
         }},
        {QStringLiteral("check"),
         [&] {
             takeOriginals(reader);
             checkWrites(checking);
             if (snapshot && snapshot->active()) {
                 try {
                     snapshot->commit();
                 } catch (const Error&) {
                     // A lost connection ended it; the rewrite says what that means.
                 }
             }
             return goesOn();
         }},
        {QStringLiteral("rewrite"),
         [&] {
             // The statements leave the data they replaced inside the file; the rewrite takes
             // it out. It commits and closes the connection itself and logs its own failure.
             FileRewrite rewrite(view_, database_, transaction_,
                                 {target_, facts_, journal_.get(), settings_.get(), cancellation_,
                                  target_.local() ? &originals_ : nullptr, witness_.get()});
             const FileRewrite::Outcome rewritten = rewrite.run();
             if (rewritten != FileRewrite::Outcome::Rewritten) {
                 // The old versions stay: that says more than any search could.
                 dataLeft_.append(RunTexts::leftNotRewritten);
                 return true;
             }
             if (rewrite.originalsLeft())
                 dataLeft_.append(RunTexts::leftOriginals);
             if (rewrite.originalsUnsearched())
                 dataLeft_.append(RunTexts::leftUnsearched);
             // The end of the rewrite's part, before whatever the operator must read first.
             AdicionaLog(RunTexts::rewritten(failedStatements_ == 0 && dataLeft_.isEmpty(),
                                             RunTexts::durationText(clock_.elapsed())));
             return true;
         }},
    }));
}

void PreparationRun::takeOriginals(std::unique_ptr<OriginalsReader>& reader) {
    if (!reader)
        return;
    try {
        originals_ = reader->take();
    } catch (const std::exception& error) {
        originals_ = OriginalValues::unreadable(messageOf(error));
    }
    reader.reset();
    // The steps that failed meanwhile keep what their failure entries name.
    for (const QString& table : excused_) originals_.excuse(table);
}

void PreparationRun::checkWrites(Transaction& checking) {
    ScriptCheck::Outcome outcome;
    try {
        outcome = check_.finish(checking, [this](const QString& statement) {
            return runStep(QString(), statement, false);
        });
    } catch (const std::exception& error) {
        outcome.lines = QStringList{CheckTexts::notChecked + crlf + messageOf(error)};
        outcome.incomplete = true;
    }
    if (!outcome.lines.isEmpty()) {
        AdicionaSeparador();
        for (const QString& line : outcome.lines) AdicionaLog(line);
    }
    if (outcome.dataLeft)
        dataLeft_.append(RunTexts::leftByTriggers);
    if (outcome.incomplete)
        dataLeft_.append(RunTexts::leftUnchecked);
}

void PreparationRun::ExecutaComando(const QString& title, const QString& statement) {
    runStep(title, statement, true);
}

std::optional<RowsAffected> PreparationRun::runStep(const QString& title, const QString& statement,
                                                    bool noted) {
    if (isTitled(title)) {
        view_.setStatusLine(RunTexts::stepStatusPrefix + title);
        AdicionaSeparador();
        AdicionaLog(title);
    }
    view_.AtualizaTela();
    try {
        query_.setSql(statement);
        const RowsAffected rows = query_.execute();
        if (transaction_.active())
            transaction_.commit();
        if (noted)
            check_.noteSucceeded(statement, rows);
        return rows;
    } catch (const Error& error) {
        AdicionaLog(RunTexts::statementFailure + crlf + statement + crlf + error.message());
        excuse(effectOf(statement).table);
        ++failedStatements_;
        writeFailed_ = writeFailed_ || error.kind() == Error::Kind::WriteFailed;
        return std::nullopt;
    } catch (const std::exception& error) {
        AdicionaLog(RunTexts::statementFailure + crlf + statement + crlf + messageOf(error));
        excuse(effectOf(statement).table);
        ++failedStatements_;
        return std::nullopt;
    }
}

void PreparationRun::excuse(const QString& table) {
    excused_.append(table);
    originals_.excuse(table);
}

void PreparationRun::summarise() {
    if (failedStatements_ > 0) {
        AdicionaSeparador();
        AdicionaLog(RunTexts::failureSummary(failedStatements_));
    }
    if (dataLeft_.isEmpty())
        return;
    if (failedStatements_ == 0)
        AdicionaSeparador();
    dataLeft_.removeDuplicates();
    AdicionaLog(RunTexts::personalDataSummary(dataLeft_));
}

void PreparationRun::AdicionaLog(const QString& text) {
    view_.AdicionaLog(text);
}

void PreparationRun::AdicionaSeparador() {
    AdicionaLog(RunTexts::separator);
}
