#pragma once

#include <QString>

// The texts a run writes to the log, the status line and its dialog, exactly as the operator
// knows them.
namespace RunTexts {
inline const QString stepStatusPrefix = QStringLiteral("Executando Processo : ");
inline const QString separator = QString(97, QLatin1Char('-'));
inline const QString statementFailure = QStringLiteral("Falha na execução do Comando:");
inline const QString connectionFailure = QStringLiteral(
    "Falha durante Tentativa de Conexão com o Banco de Dados.\r\n"
    "Verifique se o Caminho está Correto.");
inline const QString secondQuestion = QStringLiteral("Confirma a execução do processo ?");
inline const QString cancelled = QStringLiteral("Operação Cancelada");
inline const QString finished = QStringLiteral("Fim de Processamento...");
}  // namespace RunTexts

// True when the title holds something besides blanks and control characters (U+0000 to
// U+0020) at its ends; only this test sees the title trimmed.
bool isTitled(const QString& title);
