#pragma once

#include "RunJournal.h"

#include <QList>
#include <QString>
#include <QStringList>

// What runs that are gone left beside a database file (see RunJournal for the names), sorted
// into what this run may use or remove and what it must leave alone. Nothing of a run still
// alive is taken (its journal's lock tells, not its process id, which a later process may have
// again), and nothing is trusted that this run's user did not make: a journal must be a
// private file of this user, of the journal's form, written for this very file; a folder or a
// file must be this user's and no link, which is never followed.
struct Leftovers {
    struct Journal {
        QString path;
        RunJournal::Contents contents;
    };
    struct Refused {
        QString path;
        QString reason;  // why it was left alone, for the log
    };
    QList<Journal> journals;
    QStringList removable;  // folders and files of dead runs of this user
    QList<Refused> refused;

    // `databaseFile`: the resolved local file.
    static Leftovers of(const QString& databaseFile);

    // Removes the removable ones, never following a link; how many went.
    int removeAll() const;
};

// The settings a trusted journal may put back, given what the file's header shows now: only a
// change the header shows the tool made (a shutdown mode the tool sets, forced writes it turned
// off, or on with the full shutdown), and only back to the journal's value. Nothing to put back
// gives no changes; a journal the header contradicts gives nullopt.
std::optional<RunJournal::Changes> changesToPutBack(const RunJournal::Changes& journal,
                                                    const DatabaseHeader& header);

// The journals of other runs on the file that are alive now (their lock held), but for the one
// at `own`: each a run preparing the same file in another window, process or machine.
QStringList liveRunsOn(const QString& databaseFile, const QString& own = QString());

// The log's line for what was left alone.
QString leftAloneText(const Leftovers::Refused& refused);
