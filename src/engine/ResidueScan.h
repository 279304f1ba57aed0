#pragma once

#include "OriginalValues.h"

#include <QString>
#include <vector>

// The search of a database file's bytes for the original values (OriginalValues): the proof,
// after the rewrite, that the file handed over holds none of them, or the count of those it
// still holds, source by source.
//
// Only the pages that hold records and blobs are read (data and blob pages; the indexes hold
// nothing their tables don't). Inside a record the engine stores text as runs of at most 127
// bytes, each after a byte that gives its length, so a value may be cut once by such a byte at
// a place nobody can foretell: a probe counts as found whole, or cut once anywhere by a single
// byte.
struct Residue {
    // How many probes of each source were found; one entry per source, in order.
    std::vector<qint64> foundBySource;
    qint64 found = 0;
    qint64 bytesRead = 0;
};

// Throws an Error of kind File when the file can't be read.
Residue searchForOriginals(const QString& file, const OriginalValues& originals);
