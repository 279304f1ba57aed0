#include "ToolMessageBox.h"

#include "QuestionFrame.h"
#include "WindowFont.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

namespace {

// How wide a frame must be to show `caption` whole: the caption in the title bar font, in
// bold as most frames draw it (never narrower than the regular weight), and beside it the
// window's icon and the close button, each about as wide as the title bar is tall, with a
// margin at each end and between them.
int captionRoom(const QString& caption, const QStyle* style) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int bar = qMax(metrics.height() + 8, style->pixelMetric(QStyle::PM_TitleBarHeight));
    return metrics.horizontalAdvance(caption) + 4 * bar;
}

}  // namespace

ToolMessageBox::ToolMessageBox(Icon icon, const QString& caption, const QString& text,
                               StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, caption, text, buttons, parent) {
    setFont(tahoma8(font()));
}

void ToolMessageBox::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        // Qt sizes the box from its layout's minimum width, and lays it out again whenever
        // that changes: the row of buttons, which spans the box, holds the caption's width.
        // Never wider than the screen, though.
        if (auto* buttons = findChild<QDialogButtonBox*>()) {
            const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
            const int room = captionRoom(windowTitle(), style());
            const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
            buttons->setMinimumWidth(
                (shown ? qMin(room, shown->availableGeometry().width()) : room) - margins.left() -
                margins.right());
        }
    }
    QMessageBox::showEvent(event);  // sizes the box, then puts it over its parent
    if (!event->spontaneous())
        askForCloseButtonOnly(this);  // still unmapped: the window manager reads it on mapping
}
