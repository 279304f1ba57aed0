#pragma once

#include "LocalFile.h"
#include "OriginalValues.h"
#include "PreparationStep.h"
#include "Query.h"
#include "ScriptCheck.h"
#include "Target.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class Cancellation;
class Database;
class FileSettings;
class OriginalsReader;
class RunJournal;
class RunView;
class Transaction;

// The frame of one preparation run over the file named in the path box, and its step runner.
class PreparationRun {
public:
    // `cancellation` stops the run from another thread (see Cancellation): the call under
    // way is cancelled, no further step runs, no rewrite starts or goes on, and the run returns
    // through its clean-up, putting back what it changed in the file.
    PreparationRun(RunView& view, Database& database, Transaction& transaction, Query& query,
                   Cancellation& cancellation);
    ~PreparationRun();

    // Locks the window, connects, asks the second confirmation, hands every step to
    // ExecutaComando, checks what triggers and other connections wrote meanwhile, rewrites
    // the file without the old record versions (FileRewrite) and cleans up. Throws
    // "Operação Cancelada" when the confirmation is refused; errors of the clean-up pass out
    // as well.
    void run(const Script& script);

    void ExecutaComando(const QString& title, const QString& statement);
    void AdicionaLog(const QString& text);
    void AdicionaSeparador();

private:
    // Close, set the file, open, start the transaction; false, with the failure logged,
    // when any of the four fails.
    bool connect();
    // The reason the file can't be prepared here, before anything changes; empty when none.
    QString refusal();
    // The same, logged: true when the run must not go on.
    bool refused();
    // Settings that runs which died changed and could not put back, before this one connects.
    void putBackLeftSettings();
    // Forced writes off for the statements, where a journal can say what to put back.
    // False, logged, when another run is preparing the file.
    bool prepareFile();
    // The statements, the check of what triggers and other connections wrote meanwhile, and
    // the rewrite of the file, as far as the run gets.
    void work(const Script& script);
    // The original values the reader read beside the statements, once it is done.
    void takeOriginals(std::unique_ptr<OriginalsReader>& reader);
    void checkWrites(Transaction& checking);
    // Every setting of the file the run still has changed, put back; a refusal is logged.
    void putSettingsBack();
    // The step runner; `noted` hands a success to the check after the script.
    std::optional<RowsAffected> runStep(const QString& title, const QString& statement, bool noted);
    // A failed step's table: its values stay, as its failure entry says.
    void excuse(const QString& table);
    // What the operator must not miss, at the end of the log.
    void summarise();

    RunView& view_;
    Database& database_;
    Transaction& transaction_;
    Query& query_;
    Cancellation& cancellation_;

    Target target_;
    DatabaseFacts facts_;
    std::unique_ptr<RunJournal> journal_;
    std::unique_ptr<FileSettings> settings_;
    std::unique_ptr<LocalFile::Witness> witness_;  // the local file, held from the start
    ScriptCheck check_;
    OriginalValues originals_;
    QStringList excused_;  // the tables of the steps that failed
    int failedStatements_ = 0;
    bool writeFailed_ = false;
    bool settingsPutBack_ = false;  // tried once, and said so when it failed
    QElapsedTimer clock_;           // from the second confirmation on
    QStringList dataLeft_;          // why the file may still hold personal data
};
