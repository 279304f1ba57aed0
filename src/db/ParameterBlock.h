#pragma once

#include <QByteArray>
#include <cstdint>

// Pieces of the parameter blocks the client library reads when attaching to a database or to
// the service manager, and of the service requests.

// A string item: its tag, one length byte, the bytes. `what` names the value in the error
// raised when it does not fit in 255 bytes.
void appendShortString(QByteArray& block, char item, const QByteArray& value, const char* what);

// An unsigned number in the given count of bytes, least significant first.
void appendLittleEndian(QByteArray& block, std::uint32_t value, int bytes);
