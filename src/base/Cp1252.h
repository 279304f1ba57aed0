#pragma once

#include <QByteArray>
#include <QString>

// Windows code page 1252, by a fixed table so it works on Qt builds without ICU.
// toCp1252 throws Error naming the first character that has no CP1252 form.
QByteArray toCp1252(const QString& text);
QString fromCp1252(const QByteArray& bytes);
