#pragma once

#include <QString>
#include <stdexcept>

// The one failure type of the database layer. The message is what the user reads: for a
// server or client-library failure, the interpreted status texts joined by CR LF.
class DatabaseError : public std::runtime_error {
public:
    // What the failure means for whoever goes on with the same database.
    enum class Kind {
        Other,
        ConnectionLost,  // the server or the link to it is gone; the handles are dead
        WriteFailed,     // the database file could not be written (a full disk, an I/O error)
        Cancelled,       // the operation was cancelled on request
    };

    explicit DatabaseError(const QString& message, Kind kind = Kind::Other);
    QString message() const { return QString::fromUtf8(what()); }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};
