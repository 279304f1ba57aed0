#include "ConfirmDialog.h"

#include "ToolMessageBox.h"
#include "WindowGeometry.h"

#include <QPushButton>
#include <QShowEvent>

namespace {

// The tool's message box, in the middle of the screen rather than over its parent. Until the
// window manager has framed it, its frame is taken to be like its parent's.
class ConfirmBox : public ToolMessageBox {
public:
    using ToolMessageBox::ToolMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        ToolMessageBox::showEvent(event);  // sizes the box, then puts it over its parent
        if (!event->spontaneous())
            centreOnScreen(this, frameOf(parentWidget()));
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
