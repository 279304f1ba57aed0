#include "AnchorLayout.h"

#include <QWidget>
#include <QWidgetItem>

AnchorLayout::AnchorLayout(QWidget* container, QSize designSize)
    : QLayout(container), designSize_(designSize) {
    setContentsMargins(0, 0, 0, 0);
    // The container's minimum size is set by its owner, not derived from the children.
    setSizeConstraint(QLayout::SetNoConstraint);
}

AnchorLayout::~AnchorLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void AnchorLayout::addWidget(QWidget* widget, QRect designGeometry, int anchors) {
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), designGeometry, anchors});
    invalidate();
}

void AnchorLayout::addItem(QLayoutItem* item) {
    entries_.append({item, QRect(QPoint(0, 0), item->sizeHint()), Left | Top});
}

QLayoutItem* AnchorLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size())
        return nullptr;
    return entries_.takeAt(index).item;
}

namespace {

// One axis: the start and the length of a control whose container grew by `growth`.
void place(int& start, int& length, int growth, bool nearAnchor, bool farAnchor) {
    if (farAnchor && nearAnchor)
        length += growth;
    else if (farAnchor)
        start += growth;
}

}  // namespace

void AnchorLayout::setGeometry(const QRect& given) {
    QLayout::setGeometry(given);
    // Design positions count from the container's own corner, a group box's caption
    // included, not from the contents rectangle Qt hands to layouts.
    const QRect rect = parentWidget() ? parentWidget()->rect() : given;
    const int grownX = rect.width() - designSize_.width();
    const int grownY = rect.height() - designSize_.height();
    for (const Entry& entry : entries_) {
        int x = entry.design.x(), width = entry.design.width();
        int y = entry.design.y(), height = entry.design.height();
        place(x, width, grownX, entry.anchors & Left, entry.anchors & Right);
        place(y, height, grownY, entry.anchors & Top, entry.anchors & Bottom);
        // Straight to the widget: a layout item would shrink a fixed-height control (an edit,
        // a push button) to its size hint, and the design sizes are meant as given.
        const QRect geometry(rect.x() + x, rect.y() + y, width, height);
        if (QWidget* widget = entry.item->widget())
            widget->setGeometry(geometry);
        else
            entry.item->setGeometry(geometry);
    }
}
