/*
 * Appends tagged strings and fixed-width numbers to the end of the caller's block.
 */
#include "ParameterBlock.h"

#include "Error.h"

void appendShortString(QByteArray& block, char item, const QByteArray& value, const char* what) {
    // Checked before the first append, so a refused value leaves the block unchanged.
    if (value.size() > 255) {
        throw databaseError(
            QStringLiteral("%1 longo demais para a conexão").arg(QString::fromUtf8(what)));
    }
    block.append(item);
    block.append(static_cast<char>(value.size()));
    block.append(value);
}

void appendLittleEndian(QByteArray& block, std::uint32_t value, int bytes) {
    // 0x1234 in 2 bytes becomes 34 12.
    for (int i = 0; i < bytes; ++i) {
        block.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}
