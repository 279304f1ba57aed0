#pragma once

#include "RunView.h"

#include <QPointer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class Tfrm_Ofusca_Dados;

// The window as a run sees it from its own thread: each call is carried over to the window's
// thread, in the order made, without waiting for it, but for the second confirmation, whose
// answer the run waits for. Once detached (the window is going away, or the program is being
// ended from outside) nothing reaches the window any more and a confirmation is answered no,
// so a run can always reach its end. Held by shared pointer: a question still on the screen
// keeps it alive.
class WindowView : public RunView, public std::enable_shared_from_this<WindowView> {
public:
    // `path`: the path box's text when the run starts (the box can't change during a run).
    WindowView(Tfrm_Ofusca_Dados& window, QString path);

    // Any thread.
    void detach();

    QString databasePath() const override { return path_; }
    void setControlsLocked(bool locked) override;
    void clearLog() override;
    void AdicionaLog(const QString& text) override;
    void setStatusLine(const QString& text) override;
    void setBusyCursor(bool busy) override;
    bool confirm(const QString& question) override;
    void AtualizaTela() override;
    void showProgress(const RunProgress& progress) override;

private:
    void post(std::function<void(Tfrm_Ofusca_Dados&)> call);

    QPointer<Tfrm_Ofusca_Dados> window_;
    const QString path_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool detached_ = false;
};
