#include "RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStyleOptionButton>

namespace {

// Where an item's circle stands inside its column, from the group's inner edge.
constexpr int itemIndent = 6;

// One item: a radio button that fills its column, so that a click anywhere in the column
// selects it, with its circle and text a little way in from the column's left edge.
class RadioItem : public QRadioButton {
public:
    RadioItem(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void initStyleOption(QStyleOptionButton* option) const override {
        QRadioButton::initStyleOption(option);
        option->rect.setLeft(option->rect.left() + itemIndent);
    }

    // Up and left go to the item before this one, down and right to the one after, in the
    // items' order, and select it; at either end the key does nothing.
    void keyPressEvent(QKeyEvent* event) override {
        const int step = arrowStep(*event);
        if (step == 0 || !group()) {
            QRadioButton::keyPressEvent(event);
            return;
        }
        if (QAbstractButton* next = group()->button(group()->id(this) + step)) {
            next->setFocus(Qt::OtherFocusReason);
            next->setChecked(true);
        }
    }

private:
    static int arrowStep(const QKeyEvent& event) {
        if (event.modifiers() & ~Qt::KeypadModifier)
            return 0;
        switch (event.key()) {
            case Qt::Key_Up:
            case Qt::Key_Left:
                return -1;
            case Qt::Key_Down:
            case Qt::Key_Right:
                return 1;
            default:
                return 0;
        }
    }
};

}  // namespace

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns,
                       QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
    // Neither margins nor gaps: the items together cover the inside of the frame below the
    // caption, in columns of equal width.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int column = 0; column < columns; ++column) grid->setColumnStretch(column, 1);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new RadioItem(items[i], this);
        buttons_->addButton(button, i);
        grid->addWidget(button, i / columns, i % columns);
    }
    connect(buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            emit itemClicked();
    });
}

int RadioGroup::itemIndex() const {
    return buttons_->checkedId();
}

void RadioGroup::setItemIndex(int index) {
    if (QAbstractButton* button = buttons_->button(index))
        button->setChecked(true);
}

QWidget* RadioGroup::item(int index) const {
    return buttons_->button(index);
}
