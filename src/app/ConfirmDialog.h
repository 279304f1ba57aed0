#pragma once

#include <QString>

class QWidget;

// The confirmation dialog of both confirmations: caption "Confirma", question icon, "&Sim"
// (default) and "&Não" (Esc and the close box). True only for "&Sim".
bool confirma(QWidget* parent, const QString& question);
