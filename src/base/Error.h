#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>

// The one failure type of the tool. Its message is what the user reads: for a failure of the
// server or the client library, the interpreted status texts joined by CR LF; for everything
// else, the tool's own Portuguese text. The kind says what the failure means for whoever goes
// on, and a failure the server reported carries the server's own codes, as QtSql's
// nativeErrorCode does, so callers need neither dynamic_cast nor the message's words.
class Error : public std::exception {
public:
    enum class Kind {
        Database,     // the server or the client library refused
        WriteFailed,  // the database file could not be written (a full disk, an I/O error)
        Cancelled,    // the work was stopped on request (a signal, the end of the session)
        Declined,     // the operator answered no
        Refused,      // the tool will not go on with the file as it stands; the text says why
        File,         // the file system refused, or a file is not what it must be
        Pipe,         // the backup's pipe could not be made or opened
        Encoding,     // a text holds a character that Windows-1252 can't carry
        Settings,     // the settings file can't be used as it stands
        Library,      // the client library can't be loaded or lacks an entry point
    };

    // What the server said, when it said it: the first isc_ code of the status vector, the SQL
    // code the client derives from it, and the arguments of the first code, in order (numbers
    // as decimal text), e.g. the file name and the four numbers of "unsupported on-disk
    // structure"; every isc_ code the vector holds, in order; and the system's own error
    // numbers it carries (errno on Unix, GetLastError() on Windows).
    struct Native {
        long iscCode = 0;
        int sqlCode = 0;
        QStringList arguments;
        QList<long> codes;
        QList<long> systemErrors;
    };

    Error(Kind kind, const QString& message);
    Error(Kind kind, const QString& message, Native native);

    Kind kind() const { return kind_; }
    QString message() const { return message_; }
    long iscCode() const { return native_.iscCode; }
    int sqlCode() const { return native_.sqlCode; }
    const QStringList& arguments() const { return native_.arguments; }
    bool holds(long iscCode) const { return native_.codes.contains(iscCode); }
    bool holdsSystemError(long number) const { return native_.systemErrors.contains(number); }
    bool holdsAnySystemError() const { return !native_.systemErrors.isEmpty(); }
    // The message, in UTF-8.
    const char* what() const noexcept override { return utf8_.constData(); }

    // The name the start-up failure box gives the error, as the platform's own exception
    // classes would be named there.
    QString className() const;

private:
    Kind kind_;
    QString message_;
    QByteArray utf8_;
    Native native_;
};

// Shorthands for the tool's own failures.
inline Error databaseError(const QString& message) {
    return Error(Error::Kind::Database, message);
}
inline Error fileError(const QString& message) {
    return Error(Error::Kind::File, message);
}
inline Error refusal(const QString& message) {
    return Error(Error::Kind::Refused, message);
}
// A failure the system reported with its own error number (errno on Unix, GetLastError() on
// Windows), which goes into the native part too.
Error systemError(Error::Kind kind, const QString& message, long number);

// The message of any exception, as the user reads it: an Error's what() is its message in
// UTF-8.
QString messageOf(const std::exception& error);
