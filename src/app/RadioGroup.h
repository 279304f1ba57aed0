#pragma once

#include <QGroupBox>

class QButtonGroup;

// A captioned group of radio buttons in columns, chosen by index; itemClicked follows
// every change of the selection, by mouse, by arrow key or by setItemIndex. Each item fills
// its column, and every arrow key moves between the items, as in a Windows radio group.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);

    int itemIndex() const;
    void setItemIndex(int index);
    QWidget* item(int index) const;

signals:
    void itemClicked();

private:
    QButtonGroup* buttons_;
};
