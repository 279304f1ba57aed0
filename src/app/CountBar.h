#pragma once

#include <QProgressBar>

// A progress bar whose text ("22 de 43") can be read at every fill, in every style. The
// styles colour the whole text by how far the fill has got: the classic Windows style turns
// it white once the fill passes half the bar, white on the bar's light grey where the fill has
// not reached yet. Here the style draws the bar without its text, and each pixel of the text
// takes the palette's text or highlighted-text colour, whichever stands out more from what
// the style drew beneath it (see ReadableText).
class CountBar : public QProgressBar {
public:
    explicit CountBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
