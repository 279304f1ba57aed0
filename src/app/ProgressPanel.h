#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

// How far a long stage has got (the statements, the rewrite of the file), for the window to
// show while it works: the phase named on a line of its own and, under it, a bar filled in
// proportion to the count with "n de N" inside it (readable at every fill: CountBar), or a
// busy bar for a phase without a count. Hidden while there is no phase.
//
// It takes the free space left of "Executar" and "Fechar": at the window's smallest size the
// status line beside a panel on the same line would leave room for neither a table's name of
// 31 characters nor the status line's own text.
class ProgressPanel : public QWidget {
public:
    explicit ProgressPanel(QWidget* parent);

    // total 0: no count to show. An empty text hides the panel.
    void showPhase(const QString& text, int done, int total);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitPhase();

    QLabel* phase_;
    QProgressBar* bar_;
    QString text_;
};
