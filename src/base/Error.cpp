/*
 * Builds the error's texts once, at construction, and derives display names and messages from
 * them.
 */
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
            return QStringLiteral("FileError");
        // Every other kind, Library and Cancelled included, shares this name.
        default:
            return QStringLiteral("DatabaseError");
    }
}

QString messageOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}
