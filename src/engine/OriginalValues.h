#pragma once

#include "PreparationStep.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

class Transaction;
struct DatabaseFacts;
struct StepEffect;

// What the script is about to replace or delete, read before its first statement so that the
// new file's bytes can be searched for it after the rewrite: whatever path personal data takes
// (a trigger keeping old values in a column no step sets, a database trigger of the run's own
// connection, a file swapped under the run), what is still there is found and named.
//
// Each source is a column an UPDATE step sets, or the rows of a table a DELETE step empties
// (their text columns whole, a piece from the middle of each blob). Values are kept as the
// file stores them (the column's own character set), as probes that survive the engine's
// record compression: cut at runs of repeated bytes, which it stores as a count and one byte,
// at most `maxProbe` bytes long. Values shorter than `minProbe` bytes once cut, and values a
// step writes itself (its placeholders, what it makes of each row), are left out.
//
// Memory is bounded: a table with more rows than `rowsPerTable` gives a sample spread over the
// whole table (Firebird 3.0 and later; 2.5 gives its first rows).
class OriginalValues {
public:
    struct Limits {
        int rowsPerTable = 2000;
        int minProbe = 6;
        int maxProbe = 48;
    };
    struct Source {
        QString table;
        QString column;        // empty: the rows a DELETE step removes
        qint64 values = 0;     // probes taken of it
        bool sampled = false;  // not every row was read
        // Its step failed: what it kept is the failure entry's to name, not the search's.
        bool excused = false;
    };
    // A probe's bytes lie in probeBytes(), one after another: one allocation for them all
    // rather than one per value (hundreds of thousands of them, kept through the rewrite).
    struct Probe {
        quint32 offset = 0;
        int source = 0;
        quint16 size = 0;
    };

    // Reads the sources of the script's steps (by their shapes) through the transaction,
    // committing what it reads (a snapshot stays as it is, for the whole reading). A table
    // that can't be read is named in unread(), with the server's message.
    static OriginalValues take(Transaction& transaction, const Script& script,
                               const DatabaseFacts& engine, const Limits& limits);
    static OriginalValues take(Transaction& transaction, const Script& script,
                               const DatabaseFacts& engine) {
        return take(transaction, script, engine, Limits());
    }

    // None read, for the reason given (which unread() names).
    static OriginalValues unreadable(const QString& reason) {
        OriginalValues values;
        values.unread_.append(reason);
        return values;
    }

    // The step on this table failed: its values stay, as the failure entry says, and a value
    // of another source found inside one of them is no residue of that source either.
    void excuse(const QString& table);

    const std::vector<Source>& sources() const { return sources_; }
    const std::vector<Probe>& probes() const { return probes_; }
    QByteArrayView bytesOf(const Probe& probe) const {
        return QByteArrayView(probeBytes_.constData() + probe.offset, probe.size);
    }
    const QStringList& unread() const { return unread_; }
    bool empty() const { return probes_.empty(); }
    // The reading stopped because its connection was lost.
    bool lostConnection() const { return lostConnection_; }

    // The probe a value gives, empty when none: cut at runs of three or more equal bytes, the
    // longest piece, at most `maxProbe` bytes of it; trailing blanks (a CHAR's padding) and
    // leading and trailing white space left out.
    static QByteArray probeOf(const QByteArray& value, const Limits& limits);

private:
    void read(Transaction& transaction, const StepEffect& effect,
              const QSet<QByteArray>& placeholders, const DatabaseFacts& engine,
              const Limits& limits);

    std::vector<Source> sources_;
    std::vector<Probe> probes_;
    QByteArray probeBytes_;
    QStringList unread_;
    bool lostConnection_ = false;
};
