#pragma once

#include <QString>

// Whether the folder of a local database file has room for the file written anew beside it
// (as large as the file at most): the operator's sentence when it has not, empty when it has
// or when the free space can't be told.
QString roomShortage(const QString& file);

// A size in bytes as the operator reads it: "12,3 MB".
QString readableSize(qint64 bytes);
