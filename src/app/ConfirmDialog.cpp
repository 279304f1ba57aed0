#include "ConfirmDialog.h"

#include "QuestionFrame.h"
#include "WindowGeometry.h"

#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

namespace {

// The standard message box, in the middle of the screen rather than over its parent, framed
// with a close button only. Until the window manager has framed it, its frame is taken to be
// like its parent's.
class ConfirmBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // sizes the box, then puts it over its parent
        if (event->spontaneous())
            return;
        centreOnScreen(this, frameOf(parentWidget()));
        askForCloseButtonOnly(this);  // still unmapped: the window manager reads it on mapping
    }
};

}  // namespace

bool confirma(QWidget* parent, const QString& question) {
    ConfirmBox box(QMessageBox::Question, QStringLiteral("Confirma"), question,
                   QMessageBox::NoButton, parent);
    // The platform's order of a yes and a no button varies with the desktop (no first under
    // GNOME); buttons of the action role keep the order they were added in on every one.
    QPushButton* sim = box.addButton(QStringLiteral("&Sim"), QMessageBox::ActionRole);
    QPushButton* nao = box.addButton(QStringLiteral("&Não"), QMessageBox::ActionRole);
    box.setDefaultButton(sim);
    box.setEscapeButton(nao);
    box.exec();
    return box.clickedButton() == sim;
}
