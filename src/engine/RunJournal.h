#pragma once

#include "DatabaseServices.h"
#include "LocalFile.h"

#include <QString>
#include <memory>
#include <optional>

// What a run changes in a database file's settings until it ends (forced writes off, a shutdown
// mode during the rewrite), written beside the file before each change is made, so that a run
// that dies first (killed, a lost machine) leaves enough behind for the next run to put the
// file right. The run's temporary files live under the same name prefix:
//     .<file name>.prepara-<process id>.journal
//     .<file name>.prepara-<process id>.rewrite/    (the new file, before it takes the name)
//
// The journal is created exclusively, private to the run's user, and held locked for as long
// as the run lives: a journal nobody holds is a dead run's, whatever process now has its id.
// It names the file it was written for (its path and identity), and every change is a complete
// line appended and flushed, so a journal cut short by a crash still says what was done:
//     # PreparaBDCopia: settings to put back if this run does not end
//     file=/copias/COPIA-BD-PDV.FDB
//     identity=2049:1311291
//     changes forced_writes=on
//     changes forced_writes=on shutdown_mode=online
class RunJournal {
public:
    struct Changes {
        std::optional<bool> forcedWrites;          // the file's own setting, when turned off
        std::optional<ShutdownMode> shutdownMode;  // the file's own mode, when changed
        bool any() const { return forcedWrites || shutdownMode; }
        bool operator==(const Changes& other) const {
            return forcedWrites == other.forcedWrites && shutdownMode == other.shutdownMode;
        }
    };

    // The journal of this process for the local database file `databaseFile` (resolved).
    explicit RunJournal(QString databaseFile);
    ~RunJournal();  // a journal still held stays on the disk, for the next run

    QString path() const { return path_; }
    QString databaseFile() const { return databaseFile_; }
    // The folder of this process's rewrite: `<prefix>.rewrite`.
    QString rewriteFolder() const;
    const Changes& changes() const { return changes_; }

    // Makes the journal, with no change yet, and holds it: while this run lives, every other run
    // on the file can tell that it is there. Throws an Error of kind File when it can't be made
    // (its name taken, a folder that takes no journal).
    void claim();
    // Notes the changes about to be made, on the disk before it returns. Throws an Error of
    // kind File when the folder takes no journal (the change must then not be made).
    void record(const Changes& changes);
    // Everything was put back: the journal goes.
    void remove();

    // The common prefix of every name a run of this tool makes beside `databaseFile`.
    static QString prefixOf(const QString& databaseFile);

    // A journal as found on the disk.
    struct Contents {
        QString file, identity;
        Changes changes;
    };
    static QByteArray header(const QString& databaseFile, const QString& identity);
    static QByteArray encode(const Changes& changes);
    // nullopt when the text is not a journal of this tool's form.
    static std::optional<Contents> decode(const QByteArray& text);

private:
    QString databaseFile_, path_;
    std::unique_ptr<LocalFile::HeldFile> held_;
    Changes changes_;
};
