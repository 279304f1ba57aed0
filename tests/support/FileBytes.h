#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A file's raw bytes, as whoever is handed the file reads them; empty when it can't be read.
QByteArray fileBytes(const QString& path);

// The values whose bytes, as the database stores them (CP1252), are somewhere in `bytes`.
QStringList valuesIn(const QByteArray& bytes, const QStringList& values);
