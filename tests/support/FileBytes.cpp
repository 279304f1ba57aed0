/*
 * Looks at a database file as raw bytes, with no engine involved. One part searches the bytes for
 * the stored form of given values, to tell whether data is still in the file; the other compares
 * two copies page by page and fails the running test on a difference it doesn't allow. Both work
 * on bytes already in memory, so a caller reads the file first.
 */
#include "FileBytes.h"

#include "Cp1252.h"

#include <QFile>
#include <QTest>
#include <cstring>
#include <unordered_map>
#include <vector>

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// One pass over the bytes: each position's first four bytes pick the values to compare there.
QStringList valuesIn(const QByteArray& bytes, const QStringList& values) {
    // Copied with memcpy because a position in the file need not be aligned for a quint32. Byte
    // order doesn't matter: both sides are read the same way.
    const auto prefixAt = [](const char* at) {
        quint32 prefix;
        std::memcpy(&prefix, at, sizeof prefix);
        return prefix;
    };
    std::vector<QByteArray> encoded;
    std::vector<bool> found(values.size(), false);
    std::unordered_map<quint32, std::vector<qsizetype>> byPrefix;
    for (qsizetype i = 0; i < values.size(); ++i) {
        encoded.push_back(toCp1252(values[i]));
        // A value under four bytes has no full prefix to index, so it gets a search of its own.
        if (encoded.back().size() < 4)
            found[i] = bytes.contains(encoded.back());
        else
            byPrefix[prefixAt(encoded.back().constData())].push_back(i);
    }
    for (qsizetype at = 0; at + 4 <= bytes.size(); ++at) {
        const auto candidates = byPrefix.find(prefixAt(bytes.constData() + at));
        if (candidates == byPrefix.end())
            continue;
        for (const qsizetype i : candidates->second)
            if (!found[i] && QByteArrayView(bytes).sliced(at).startsWith(encoded[i]))
                found[i] = true;
    }
    QStringList result;
    for (qsizetype i = 0; i < values.size(); ++i)
        if (found[i])
            result.append(values[i]);
    return result;
}

void requireSamePages(const QByteArray& before, const QByteArray& after) {
    QCOMPARE(after.size(), before.size());
    QVERIFY(before.size() > 32);
    // Little-endian: bytes 0x00 0x20 at offsets 16 and 17 give 8192.
    const int pageSize =
        static_cast<unsigned char>(before[16]) | (static_cast<unsigned char>(before[17]) << 8);
    // Whole pages only, so the views in the loop never run past the end.
    QVERIFY(pageSize >= 1024 && before.size() % pageSize == 0);
    constexpr char headerPage = 1, transactionInventoryPage = 3;
    int bookkeeping = 0;
    for (qsizetype offset = 0; offset < before.size(); offset += pageSize) {
        const QByteArrayView was(before.constData() + offset, pageSize);
        const QByteArrayView is(after.constData() + offset, pageSize);
        if (was == is)
            continue;
        QVERIFY2(was[0] == is[0] && (was[0] == headerPage || was[0] == transactionInventoryPage),
                 qPrintable(QStringLiteral("page %1 of type %2 changed")
                                .arg(offset / pageSize)
                                .arg(int(was[0]))));
        ++bookkeeping;
    }
    QVERIFY(bookkeeping <= 3);
}
