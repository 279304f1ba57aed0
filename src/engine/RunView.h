#pragma once

#include <QString>

class BackgroundWork;
struct RunProgress;

// What a preparation run needs of its window. The window implements it with its widgets;
// tests and the benchmark implement it without any.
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
    // The confirmation dialog; true only for "&Sim".
    virtual bool confirm(const QString& question) = 0;
    // Raises the window, repaints it at once and handles every waiting event.
    virtual void AtualizaTela() = 0;

    // Returns once the work has finished. The window goes on handling its events meanwhile
    // and shows the work's progress; a view without a window just waits.
    virtual void waitFor(BackgroundWork& work);
    // Shows how far a long stage has got, apart from the log and the status line; an empty
    // text takes it away.
    virtual void showProgress(const RunProgress&) {}
};
