#include "ProgressPanel.h"

#include "CountBar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

ProgressPanel::ProgressPanel(QWidget* parent)
    : QWidget(parent), phase_(new QLabel(this)), bar_(new CountBar(this)) {
    setObjectName(QStringLiteral("pnl_Progresso"));
    phase_->setObjectName(QStringLiteral("lbl_Progresso_Fase"));
    bar_->setObjectName(QStringLiteral("pb_Progresso"));

    phase_->setTextFormat(Qt::PlainText);
    // The panel's width is the window's business; a phase too long for it is shortened here.
    phase_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Inside the bar rather than beside it, where the classic style would put it and take
    // the room from the bar's fill.
    bar_->setAlignment(Qt::AlignCenter);
    bar_->setTextVisible(true);

    // The phase level with the tops of the buttons beside it, the bar with their bottoms.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(phase_);
    layout->addStretch(1);
    layout->addWidget(bar_);
    hide();
}

void ProgressPanel::showPhase(const QString& text, int done, int total) {
    if (text.isEmpty()) {
        hide();
        return;
    }
    text_ = text;
    fitPhase();
    bar_->setAccessibleName(text);
    if (total > 0) {
        bar_->setRange(0, total);
        // A value outside the range would be ignored, leaving the previous fill; the text
        // still says what was reported.
        bar_->setValue(qBound(0, done, total));
        bar_->setFormat(QStringLiteral("%1 de %2").arg(done).arg(total));
    } else {
        bar_->setRange(0, 0);  // busy: no count, the phase alone says what goes on
        bar_->resetFormat();
    }
    show();
}

void ProgressPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitPhase();
}

void ProgressPanel::fitPhase() {
    // Whole whenever it fits; otherwise its start and its end (a table's name) stay, and the
    // tooltip has it all.
    // The label spans the panel; the panel's own width is known even before its layout has
    // placed the label, as when the first phase comes while it is hidden.
    const int room = contentsRect().width();
    const QFontMetrics metrics(phase_->font());
    const bool fits = metrics.horizontalAdvance(text_) <= room;
    phase_->setText(fits ? text_ : metrics.elidedText(text_, Qt::ElideMiddle, room));
    phase_->setToolTip(fits ? QString() : text_);
}
