#pragma once

#include "RadioGroup.h"
#include "RunSession.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <memory>

// The window's controls as a test (or the benchmark) finds them: by the object names they
// carry, as any program would find them. A name that is missing stops the process at once.
//
//     ui(w).btnIniciar->click();
//     QCOMPARE(ui(w).statusLine(), RunTexts::finished);
struct WindowParts {
    QPlainTextEdit* mmo_Log;
    QPushButton* btnFechar;
    RadioGroup* rg_Banco;
    QGroupBox* gbx_Caminho;
    QLineEdit* edt_Caminho;
    QStatusBar* sbr_Msg;
    QPushButton* btnIniciar;
    QLabel* statusPanel;  // the status bar's one panel

    QString statusLine() const { return statusPanel->text(); }
    // Picks the kind again, as a click on the other item and back would: the path box shows
    // the path of the database folder as it is now.
    void reselect() const;
};
WindowParts ui(const QWidget& window);
inline WindowParts ui(const QWidget* window) {
    return ui(*window);
}
inline WindowParts ui(const std::unique_ptr<Tfrm_Ofusca_Dados>& window) {
    return ui(*window);
}
