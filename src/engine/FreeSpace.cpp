/*
 * Compares the free space of a file's folder with the file's own size and words both figures for
 * the operator.
 */
#include "FreeSpace.h"

#include "LocalFile.h"
#include "RunTexts.h"

#include <QFileInfo>
#include <QLocale>

QString roomShortage(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    const qint64 size = QFileInfo(file).size();
    const std::int64_t free = LocalFile::freeSpace(folder);
    if (free >= 0 && free < size)
        return RunTexts::notEnoughRoom(folder, readableSize(free), readableSize(size));
    return QString();
}

QString readableSize(qint64 bytes) {
    // SI units count in thousands: 12345678 bytes become "12,3 MB".
    return QLocale(QLocale::Portuguese, QLocale::Brazil)
        .formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
