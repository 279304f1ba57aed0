#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class Transaction;
struct DatabaseFacts;

// How many records were inserted, changed and removed.
struct Writes {
    qint64 inserted = 0, updated = 0, deleted = 0;
    Writes operator-(const Writes& other) const {
        return {inserted - other.inserted, updated - other.updated, deleted - other.deleted};
    }
    bool operator==(const Writes& other) const {
        return inserted == other.inserted && updated == other.updated && deleted == other.deleted;
    }
    bool any() const { return inserted != 0 || updated != 0 || deleted != 0; }
    Writes& operator+=(const Writes& other) {
        inserted += other.inserted;
        updated += other.updated;
        deleted += other.deleted;
        return *this;
    }
};

// What the engine's monitoring tables count of the writes to the user tables since the
// database was opened: the database's own counts (every attachment's, whatever trigger or
// connection wrote) where the engine keeps them (a shared engine: the embedded one, a
// SuperServer), else only the run's attachment's. Firebird 3 and later count by table;
// Firebird 2.5 only in total, so there the rows of every user table are counted instead, which
// shows the tables rows were inserted into.
struct WriteStats {
    QMap<QString, Writes> byTable;  // Firebird 3 and later
    Writes total;                   // every table
    QMap<QString, qint64> rows;     // Firebird 2.5: the rows each user table holds
    bool databaseWide = false;      // the counts of every attachment, not only the run's
    // Firebird 3 and later, at the same level: the writes to RDB$TRIGGERS, where a trigger is
    // made, changed, switched on or off and dropped; counted only when the engine said.
    Writes triggerDefinitions;
    bool definitionsCounted = false;
    // Firebird 3 and later: at this reading no other attachment had a transaction under way,
    // as the monitoring tables show it to a login that sees every attachment (SYSDBA, the
    // owner, a role that may monitor them all); false wherever that can't be told. Between
    // two readings: as it was at the first.
    bool othersIdle = false;

    static WriteStats read(Transaction& transaction, const DatabaseFacts& engine);
    // What was written between two readings of the same attachment.
    WriteStats since(const WriteStats& before) const;
};
