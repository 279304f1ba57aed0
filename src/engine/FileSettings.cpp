#include "FileSettings.h"

#include "Error.h"
#include "RunTexts.h"
#include "Target.h"

FileSettings::FileSettings(const ClientLibrary& library, const Target& target, RunJournal& journal,
                           bool forcedWrites, ShutdownMode mode)
    : library_(library),
      target_(target),
      journal_(journal),
      ownForcedWrites_(forcedWrites),
      ownMode_(mode),
      file_(target.serviceFile()),
      forcedWrites_(forcedWrites),
      mode_(mode) {}

void FileSettings::note(const RunJournal::Changes& changes) {
    // Nothing left to put back is noted too: the journal is the run's claim on the file until
    // the run ends, which removes it.
    if (changes == journal_.changes())
        return;
    journal_.record(changes);
}

void FileSettings::turnForcedWritesOff() {
    // With others on the file the statements only take longer.
    if (!forcedWrites_ || othersAttached())
        return;
    const RunJournal::Changes before = journal_.changes();
    RunJournal::Changes changes = before;
    changes.forcedWrites = ownForcedWrites_;
    note(changes);
    try {
        setForcedWrites(library_, target_.login, file_, false);
    } catch (const Error& error) {
        // Refused (a login that is neither the owner nor SYSDBA): nothing changed, and the
        // journal says so again. Anything else may have changed it: the journal stays as it is.
        if (error.kind() == Error::Kind::Database)
            note(before);
        throw;
    }
    forcedWrites_ = false;
}

void FileSettings::setMode(ShutdownMode mode, bool forcedWritesOn) {
    // Noted first as what it will be: a run that dies in between leaves a journal that says
    // more than was done, which the next run checks against the file's header.
    const RunJournal::Changes before = journal_.changes();
    RunJournal::Changes changes = before;
    if (mode != ownMode_)
        changes.shutdownMode = ownMode_;
    if (forcedWritesOn && !ownForcedWrites_)
        changes.forcedWrites = false;
    note(changes);
    try {
        changeShutdownMode(library_, target_.login, file_, mode_, mode,
                           forcedWritesOn ? std::optional<bool>(true) : std::nullopt);
    } catch (const Error& error) {
        // Refused (someone else attached, a login that may not): nothing changed.
        if (error.kind() == Error::Kind::Database)
            note(before);
        throw;
    }
    mode_ = mode;
    if (forcedWritesOn)
        forcedWrites_ = true;
    // What now equals the file's own setting is nothing to put back any more.
    changes = journal_.changes();
    if (mode_ == ownMode_)
        changes.shutdownMode.reset();
    if (forcedWrites_ == ownForcedWrites_)
        changes.forcedWrites.reset();
    note(changes);
}

QString FileSettings::putBack(const Patience& patience) {
    return putBack(patience, true);
}

QString FileSettings::putBackMode(const Patience& patience) {
    return putBack(patience, false);
}

QString FileSettings::putBack(const Patience& patience, bool forcedWritesToo) {
    try {
        // Every refusal may pass: what holds the file is on its way out.
        retryWhile(
            patience,
            [this, forcedWritesToo] {
                if (mode_ != ownMode_)
                    setMode(ownMode_);
                if (forcedWritesToo && forcedWrites_ != ownForcedWrites_) {
                    if (othersAttached())
                        throw refusal(RunTexts::othersOnForcedWrites);
                    setForcedWrites(library_, target_.login, file_, ownForcedWrites_);
                    forcedWrites_ = ownForcedWrites_;
                    RunJournal::Changes changes = journal_.changes();
                    changes.forcedWrites.reset();
                    note(changes);
                }
            },
            [](const Error&) { return true; });
        return QString();
    } catch (const Error& error) {
        return error.message();
    }
}

void FileSettings::replaced() {
    // No server call here: the fields just take the own values, so a later putBack finds nothing
    // to change.
    forcedWrites_ = ownForcedWrites_;
    mode_ = ownMode_;
    note({});
}
