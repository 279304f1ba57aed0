/*
 * Wraps each call in a lambda holding its own copies of the arguments, which post queues on the
 * window's event loop. Only confirm then waits, on a condition variable that both an answer and
 * detach wake. One mutex guards the detached flag and the answer.
 */
#include "WindowView.h"

#include "uOfuscaDadosBancoCliente.h"

#include <QMetaObject>
#include <memory>
#include <optional>

WindowView::WindowView(Tfrm_Ofusca_Dados& window, QString path)
    : window_(&window), path_(std::move(path)) {}

void WindowView::detach() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        detached_ = true;
    }
    answered_.notify_all();
}

void WindowView::post(std::function<void(Tfrm_Ofusca_Dados&)> call) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the lock detach takes, so nothing more is queued once detach has returned.
    if (detached_ || !window_)
        return;
    QPointer<Tfrm_Ofusca_Dados> window = window_;
    QMetaObject::invokeMethod(
        window.data(),
        [window, call = std::move(call)] {
            if (window)
                call(*window);
        },
        Qt::QueuedConnection);
}

void WindowView::setControlsLocked(bool locked) {
    post([locked](Tfrm_Ofusca_Dados& w) { w.setControlsLocked(locked); });
}

void WindowView::clearLog() {
    post([](Tfrm_Ofusca_Dados& w) { w.clearLog(); });
}

void WindowView::AdicionaLog(const QString& text) {
    post([text](Tfrm_Ofusca_Dados& w) { w.AdicionaLog(text); });
}

void WindowView::setStatusLine(const QString& text) {
    post([text](Tfrm_Ofusca_Dados& w) { w.setStatusLine(text); });
}

void WindowView::setBusyCursor(bool busy) {
    post([busy](Tfrm_Ofusca_Dados& w) { w.setBusyCursor(busy); });
}

void WindowView::AtualizaTela() {
    post([](Tfrm_Ofusca_Dados& w) { w.AtualizaTela(); });
}

void WindowView::showProgress(const RunProgress& progress) {
    post([progress](Tfrm_Ofusca_Dados& w) { w.showProgress(progress); });
}

// Not for the window's own thread: the wait would keep the queued question from ever being asked.
bool WindowView::confirm(const QString& question) {
    // Shared with the window's thread, which may still answer after this call has given up.
    struct Answer {
        std::optional<bool> yes;
    };
    const auto answer = std::make_shared<Answer>();
    post([self = shared_from_this(), answer, question](Tfrm_Ofusca_Dados& w) {
        // Asked without the lock, so that detach can get through while the question is open.
        const bool yes = w.confirm(question);
        {
            const std::lock_guard<std::mutex> lock(self->mutex_);
            answer->yes = yes;
        }
        self->answered_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    // If already detached, post queued nothing and this returns at once.
    answered_.wait(lock, [&] { return answer->yes.has_value() || detached_; });
    // An answer that has arrived counts even if detach came too; none means no.
    return answer->yes.value_or(false);
}
