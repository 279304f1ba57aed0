/*
 * Keeps the message as UTF-8 in what(), which message() decodes again.
 */
#include "DatabaseError.h"

DatabaseError::DatabaseError(const QString& message, Kind kind)
    : std::runtime_error(message.toStdString()), kind_(kind) {}
