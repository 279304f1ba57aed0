#pragma once

#include <QGroupBox>

class QButtonGroup;

// A captioned group of radio buttons in columns, chosen by index; itemClicked follows
// every change of the selection, by mouse, by arrow key or by setItemIndex.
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
