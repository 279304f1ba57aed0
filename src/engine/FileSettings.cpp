#include "FileSettings.h"

#include "Error.h"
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
    if (changes == journal_.changes())
        return;
    if (changes.any())
        journal_.record(changes);
    else
        journal_.remove();
}

void FileSettings::turnForcedWritesOff() {
    if (!forcedWrites_)
        return;
    RunJournal::Changes changes = journal_.changes();
    changes.forcedWrites = ownForcedWrites_;
    note(changes);
    setForcedWrites(library_, target_.login, file_, false);
    forcedWrites_ = false;
}

void FileSettings::setMode(ShutdownMode mode, bool forcedWritesOn) {
    // Noted first as what it will be: a run that dies in between leaves a journal that says
    // more than was done, which the next run checks against the file's header.
    RunJournal::Changes changes = journal_.changes();
    if (mode != ownMode_)
        changes.shutdownMode = ownMode_;
    if (forcedWritesOn && !ownForcedWrites_)
        changes.forcedWrites = false;
    note(changes);
    changeShutdownMode(library_, target_.login, file_, mode_, mode,
                       forcedWritesOn ? std::optional<bool>(true) : std::nullopt);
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
    try {
        // Every refusal may pass: what holds the file is on its way out.
        retryWhile(
            patience,
            [this] {
                if (mode_ != ownMode_)
                    setMode(ownMode_);
                if (forcedWrites_ != ownForcedWrites_) {
                    setForcedWrites(library_, target_.login, file_,
                                    ownForcedWrites_);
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
    forcedWrites_ = ownForcedWrites_;
    mode_ = ownMode_;
    note({});
}
