#pragma once

#include <QLayout>
#include <QList>
#include <QRect>

// Places each widget at its design position in a container of a design size, and keeps it
// to the edges it is anchored to when the container grows: anchored on two opposite sides
// it stretches, anchored right (or bottom) only it keeps its distance to that edge.
class AnchorLayout : public QLayout {
public:
    enum Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    AnchorLayout(QWidget* container, QSize designSize);
    ~AnchorLayout() override;

    void addWidget(QWidget* widget, QRect designGeometry, int anchors);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(entries_.size()); }
    QSize sizeHint() const override { return designSize_; }
    QSize minimumSize() const override { return QSize(0, 0); }
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        QRect design;
        int anchors;
    };
    QSize designSize_;
    QList<Entry> entries_;
};
