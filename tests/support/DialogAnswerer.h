#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

// What a message box looked like, and what the window looked like behind it.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;  // left to right
    QString defaultButton, focusButton, escapeAnswer;
    QRect frame;  // on the screen, window frame included
    bool busyCursor = false;
    QString statusLine;  // of the window, when given
    QString log;
    bool controlsEnabled = false;
};

// Answers the modal message boxes of a test from a timer, in order: a button text
// ("&Sim", "&Não", "OK"), "Esc" or "close" (the close box). A box beyond the list is
// recorded and closed, so no test can hang on it.
class DialogAnswerer : public QObject {
public:
    explicit DialogAnswerer(QStringList answers, std::function<void(SeenBox&)> observe = {});

    QList<SeenBox> seen;

private:
    void poll();
    QStringList answers_;
    std::function<void(SeenBox&)> observe_;
    QTimer timer_;
};
