#include "DialogAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

DialogAnswerer::DialogAnswerer(QStringList answers, std::function<void(SeenBox&)> observe)
    : answers_(std::move(answers)), observe_(std::move(observe)) {
    connect(&timer_, &QTimer::timeout, this, &DialogAnswerer::poll);
    timer_.start(10);
}

void DialogAnswerer::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    SeenBox record;
    record.caption = box->windowTitle();
    record.text = box->text();
    record.icon = box->icon();
    record.frame = box->frameGeometry();
    QList<QAbstractButton*> buttons = box->findChild<QDialogButtonBox*>()->buttons();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    for (QAbstractButton* button : buttons) record.buttons.append(button->text());
    if (box->defaultButton())
        record.defaultButton = box->defaultButton()->text();
    if (auto* focused = qobject_cast<QAbstractButton*>(box->focusWidget()))
        record.focusButton = focused->text();
    if (box->escapeButton())
        record.escapeAnswer = box->escapeButton()->text();
    const QCursor* cursor = QApplication::overrideCursor();
    record.busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
    if (observe_)
        observe_(record);
    seen.append(record);

    const QString answer = answers_.isEmpty() ? QStringLiteral("close") : answers_.takeFirst();
    if (answer == QLatin1String("Esc")) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else if (answer == QLatin1String("close")) {
        box->close();
    } else {
        for (QAbstractButton* button : buttons)
            if (button->text() == answer)
                button->click();
    }
}
