#pragma once

#include <QString>
#include <stdexcept>

// The one failure type of the database layer. The message is what the user reads: for a
// server or client-library failure, the interpreted status texts joined by CR LF.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};
