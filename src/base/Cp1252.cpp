#include "Cp1252.h"

#include "Error.h"

#include <QList>
#include <array>

namespace {

// Marks the five bytes without a character; they decode to U+FFFD, which can't be encoded back.
constexpr char16_t kUndefined = 0xFFFD;

// 0x80-0x9F, the only range where CP1252 differs from Latin-1.
constexpr std::array<char16_t, 32> kSpecials = {
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x2026, 0x201E,     0x2020, 0x2021,      // 80-87
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,  // 88-8F
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,      // 90-97
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,      // 98-9F
};

// Leaves byte untouched on failure. The controls U+0080 to U+009F fail too, being absent from the
// table.
bool encode(char16_t unit, char& byte) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        byte = static_cast<char>(unit);
        return true;
    }
    for (std::size_t i = 0; i < kSpecials.size(); ++i) {
        // Without the second test U+FFFD would match the first gap and become 0x81.
        if (kSpecials[i] == unit && unit != kUndefined) {
            byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

}  // namespace

QByteArray toCp1252(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char byte = 0;
        if (!encode(text.at(i).unicode(), byte)) {
            // A surrogate pair is one character: name it whole.
            const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString character = text.mid(i, length);
            const QString code =
                QString::number(character.toUcs4().value(0), 16).toUpper().rightJustified(4, u'0');
            throw Error(
                Error::Kind::Encoding,
                QStringLiteral("O caractere \"%1\" (U+%2) não existe no código de página WIN1252")
                    .arg(character, code));
        }
        bytes.append(byte);
    }
    return bytes;
}

QString fromCp1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // Plain char may be signed, and a negative value would miss the table range.
        const auto value = static_cast<unsigned char>(byte);
        text.append(QChar(value >= 0x80 && value <= 0x9F ? kSpecials[value - 0x80] : value));
    }
    return text;
}
