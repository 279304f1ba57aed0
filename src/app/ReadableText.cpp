#include "ReadableText.h"

#include <QFont>
#include <QPainter>
#include <cmath>

namespace {

double linear(int channel) {
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(QRgb colour) {
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

int mix(int ink, int under, int coverage) {
    return (ink * coverage + under * (255 - coverage) + 127) / 255;
}

}  // namespace

double contrastRatio(QRgb first, QRgb second) {
    const double a = luminance(first), b = luminance(second);
    return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
}

QRgb readableInk(QRgb background, QRgb dark, QRgb light) {
    const auto better = [background](QRgb one, QRgb other) {
        return contrastRatio(one, background) >= contrastRatio(other, background) ? one : other;
    };
    const QRgb ink = better(dark, light);
    if (contrastRatio(ink, background) >= 4.5)
        return ink;
    return better(qRgb(0, 0, 0), qRgb(255, 255, 255));
}

void drawReadableText(QImage& image, const QRect& rect, Qt::Alignment alignment,
                      const QString& text, const QFont& font, QRgb dark, QRgb light) {
    // Where the text covers the image, and how much of each pixel: laid out and antialiased
    // as any text the style draws, in grey levels, so that each pixel's ink is chosen alone.
    QImage coverage(image.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.setDevicePixelRatio(image.devicePixelRatio());
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(rect, int(alignment) | Qt::TextSingleLine, text);
    }
    for (int y = 0; y < image.height(); ++y) {
        const auto* covered = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int amount = qAlpha(covered[x]);
            if (amount == 0)
                continue;
            const QRgb under = pixels[x];
            const QRgb ink = readableInk(under, dark, light);
            pixels[x] =
                qRgb(mix(qRed(ink), qRed(under), amount), mix(qGreen(ink), qGreen(under), amount),
                     mix(qBlue(ink), qBlue(under), amount));
        }
    }
}
