#pragma once

#include "DatabaseServices.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What a run changes in a database file's settings until it ends (forced writes off, a
// shutdown mode during the rewrite), written beside the file before the change is made, so
// that a run that dies first (killed, a lost machine) leaves enough behind for the next
// run to put the file right. The run's temporary files live under the same name prefix:
//     .<file name>.prepara-<process id>.journal
//     .<file name>.prepara-<process id>.rewrite/    (the new file, before it takes the name)
class RunJournal {
public:
    struct Changes {
        std::optional<bool> forcedWrites;          // the file's own setting, when turned off
        std::optional<ShutdownMode> shutdownMode;  // the file's own mode, when changed
    };

    // The journal of this process for the local database file `databaseFile`.
    explicit RunJournal(QString databaseFile);

    QString path() const { return path_; }
    // The folder of this process's rewrite: `<prefix>.rewrite`.
    QString rewriteFolder() const;

    // Writes the changes about to be made (fsync'd); false when the folder takes no file.
    bool record(const Changes& changes);
    // The run has put everything back.
    void remove();

    // What runs that are no longer alive left beside the file: their journals' changes, and
    // every file or folder of theirs (this process's own old names included).
    struct Leftover {
        QString journal;  // empty when only temporary files are left
        Changes changes;
        QStringList entries;
    };
    static QList<Leftover> leftoversOf(const QString& databaseFile);

    static QByteArray encode(const Changes& changes);
    static std::optional<Changes> decode(const QByteArray& text);

private:
    QString databaseFile_, path_;
};
