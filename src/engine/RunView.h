#pragma once

#include <QString>

// How far a long stage has got, for the window to show beside the status line (the log and the
// status line keep their texts). An empty text shows nothing.
struct RunProgress {
    QString text;
    int done = 0;
    int total = 0;  // 0: no count to show
    bool operator==(const RunProgress& other) const {
        return text == other.text && done == other.done && total == other.total;
    }
};

// What a preparation run needs of its window. A run lives on a thread of its own and calls
// these from there: the window carries each call over to its own thread in order (all but
// confirm() without waiting for it), so it goes on answering while the database works; tests
// and the benchmark implement it without any widget.
class RunView {
public:
    virtual ~RunView() = default;

    virtual QString databasePath() const = 0;  // the text of the path box
    // Disables (or enables) btnIniciar, btnFechar, mmo_Log, rg_Banco, gbx_Caminho, in order.
    virtual void setControlsLocked(bool locked) = 0;
    virtual void clearLog() = 0;
    // Appends the text as a new line; each CR LF inside it starts a further line.
    virtual void AdicionaLog(const QString& text) = 0;
    virtual void setStatusLine(const QString& text) = 0;
    virtual void setBusyCursor(bool busy) = 0;
    // The confirmation dialog; true only for "&Sim". Returns once it has been answered.
    virtual bool confirm(const QString& question) = 0;
    // Asks the window to come to the front and repaint once per step. The window does it on its
    // own thread when it gets there: the run does not wait for the screen, which goes on
    // answering while the statement runs.
    virtual void AtualizaTela() = 0;
    // Shows how far a long stage has got, apart from the log and the status line; an empty
    // text takes it away.
    virtual void showProgress(const RunProgress&) {}
};
