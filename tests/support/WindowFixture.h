#pragma once

#include "SettingsHome.h"
#include "WindowParts.h"
#include "uOfuscaDadosBancoCliente.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

// Clicks "Executar" and returns once what the click started has ended: at once when it
// started no run (a refused first confirmation, refused settings), else when the run has
// ended on its own thread, its clean-up and its error box included; false when that took
// longer than `limitMs`.
inline bool clickExecutar(Tfrm_Ofusca_Dados& w, int limitMs = 180000) {
    QSignalSpy ended(&w, &Tfrm_Ofusca_Dados::runEnded);
    ui(w).btnIniciar->click();
    return !w.running() || !ended.isEmpty() || ended.wait(limitMs);
}
