#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A file's raw bytes, as whoever is handed the file reads them; empty when it can't be read.
QByteArray fileBytes(const QString& path);

// The values whose bytes, as the database stores them (CP1252), are somewhere in `bytes`.
QStringList valuesIn(const QByteArray& bytes, const QStringList& values);

// Every page of `after` equal to the one of `before`, but for the header page and the
// transaction inventory pages, where each attachment's own reading transaction is recorded:
// the database's contents unchanged by whoever only attached and read.
void requireSamePages(const QByteArray& before, const QByteArray& after);
