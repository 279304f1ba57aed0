#pragma once

#include <QMessageBox>

// The message box every box of the tool is (both confirmations, the error boxes): in the
// window's font (WindowFont), framed with its close button only (QuestionFrame), and wide
// enough for the frame to show its caption whole. Qt leaves 50 pixels beside the caption in
// the title bar font; window managers draw the caption in bold, with the window's icon and
// a close button beside it, and cut "Quintalvora > Prepara base de dados para cópia" short.
class ToolMessageBox : public QMessageBox {
public:
    ToolMessageBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons,
                   QWidget* parent);

protected:
    // Widens the box, if need be, before Qt sizes and places it; asks for the frame before
    // the box is mapped.
    void showEvent(QShowEvent* event) override;
};
