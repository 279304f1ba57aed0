#pragma once

#include "DatabaseServices.h"
#include "Patience.h"
#include "RunJournal.h"

#include <QString>
#include <functional>

class ClientLibrary;
struct Target;

// The settings of the database file that the run changes while it works (forced writes off for
// the statements, a shutdown mode during the rewrite), changed through the services manager,
// each change noted in the run's journal before it is made so that a run that dies leaves
// enough behind for the next one, and put back explicitly: nothing here waits or retries in a
// destructor. The journal always holds what differs from the file's own settings.
class FileSettings {
public:
    // `forcedWrites`: the file's own setting; the file is online, or in `mode`.
    FileSettings(const ClientLibrary& library, const Target& target, RunJournal& journal,
                 bool forcedWrites, ShutdownMode mode = ShutdownMode::Online);

    bool ownForcedWrites() const { return ownForcedWrites_; }

    // How many others are attached to the file now. Firebird 3 and 4 change forced writes on
    // Linux by opening the file again and closing the descriptor other attachments' work may
    // be using at that moment, which can leave the engine with a dead descriptor holding the
    // file: forced writes are changed only while nobody else is attached.
    // The counter is given the file's name as the services manager knows it now.
    void setOthersCounter(std::function<qint64(const QString&)> counter) {
        othersAttached_ = std::move(counter);
    }
    bool changed() const { return journal_.changes().any(); }
    // The shutdown mode is not the file's own (as opposed to forced writes alone).
    bool modeChanged() const { return mode_ != ownMode_; }

    // Forced writes off: for the statements, on a copy that the rewrite writes anew. Throws
    // when the journal can't note it first (then nothing is changed) or the service refuses.
    void turnForcedWritesOff();
    // Takes the file to `mode`; with `forcedWritesOn`, turns forced writes on in the same go
    // (the full shutdown, which must reach the header on the disk). Refused while anyone the
    // stricter mode would not let in is attached: nobody is thrown out.
    void setMode(ShutdownMode mode, bool forcedWritesOn = false);

    // Puts back every setting still changed, trying again as the patience allows while the
    // service refuses (a backup abandoned half-way holds its attachment a moment longer).
    // Returns the service's last refusal when something stays changed (the journal then stays
    // too, for the next run), empty when all is back.
    QString putBack(const Patience& patience = {});
    // The same for the shutdown mode alone (forced writes are the run's end's to put back).
    QString putBackMode(const Patience& patience);
    // The file has been replaced by one that carries the original settings: nothing is left to
    // put back.
    void replaced();
    // The file has no name left (removed during the run): there is nothing to put back on.
    void removed() { replaced(); }
    // The file the run worked on is now at another name (someone renamed it): what is put
    // back goes there.
    void moveTo(const QString& file) { file_ = file; }

private:
    void note(const RunJournal::Changes& changes);

    const ClientLibrary& library_;
    const Target& target_;
    RunJournal& journal_;
    const bool ownForcedWrites_;
    const ShutdownMode ownMode_;
    QString file_;  // as the services manager names it
    std::function<qint64(const QString&)> othersAttached_;
    QString putBack(const Patience& patience, bool forcedWritesToo);
    bool othersAttached() const { return othersAttached_ && othersAttached_(file_) > 0; }
    bool forcedWrites_;
    ShutdownMode mode_;
};
