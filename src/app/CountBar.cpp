#include "CountBar.h"

#include "ReadableText.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

CountBar::CountBar(QWidget* parent) : QProgressBar(parent) {}

void CountBar::paintEvent(QPaintEvent*) {
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    // Where the style would write the text: asked while the text is still part of the option.
    const QRect textRect = style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, this);
    const QString text = option.textVisible ? option.text : QString();
    option.textVisible = false;

    // The bar as the style draws it, over what the window shows beneath it, in device pixels.
    const qreal ratio = devicePixelRatio();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(palette().color(backgroundRole()));
    {
        QPainter painter(&image);
        style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
    }
    if (!text.isEmpty())
        drawReadableText(image, textRect, option.textAlignment | Qt::AlignVCenter, text, font(),
                         option.palette.color(QPalette::Text).rgb(),
                         option.palette.color(QPalette::HighlightedText).rgb());
    QPainter(this).drawImage(0, 0, image);
}
