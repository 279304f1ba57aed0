#include "Error.h"

Error::Error(Kind kind, const QString& message) : Error(kind, message, Native()) {}

// The UTF-8 copy is kept because what() returns a pointer into it.
Error::Error(Kind kind, const QString& message, Native native)
    : kind_(kind), message_(message), utf8_(message.toUtf8()), native_(std::move(native)) {}

QString Error::className() const {
    switch (kind_) {
        case Kind::Settings:
            return QStringLiteral("SettingsError");
        case Kind::File:
        case Kind::Pipe:
            return QStringLiteral("FileError");
        default:
            return QStringLiteral("DatabaseError");
    }
}

Error systemError(Error::Kind kind, const QString& message, long number) {
    Error::Native native;
    native.systemErrors.append(number);
    return Error(kind, message, std::move(native));
}

QString messageOf(const std::exception& error) {
    return QString::fromUtf8(error.what());
}
