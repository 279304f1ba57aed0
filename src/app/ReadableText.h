#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QFont;

// Text that stays readable on whatever lies behind it: a fill that covers part of it, a
// gradient, a style's own pattern. Each pixel of the text takes, of two inks, the one that
// stands out more from the pixel beneath it.

// How far apart two colours are to the eye: the contrast ratio of their relative luminances
// (sRGB), from 1 (the same) to 21 (black on white). 4.5 is what small text needs to be read
// with ease.
double contrastRatio(QRgb first, QRgb second);

// Of `dark` and `light`, the one that stands out more from `background`; pure black or pure
// white, whichever stands out more, when neither reaches 4.5 (one of the two always does).
QRgb readableInk(QRgb background, QRgb dark, QRgb light);

// Writes `text` on one line into `rect` of `image` (opaque, of format ARGB32_Premultiplied or
// RGB32, with the device pixel ratio it is painted at), aligned as asked, each pixel in the
// readable ink for what the image holds there.
void drawReadableText(QImage& image, const QRect& rect, Qt::Alignment alignment,
                      const QString& text, const QFont& font, QRgb dark, QRgb light);
