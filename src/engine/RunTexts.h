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

// A run with failed statements ends with this line, N being their number.
inline QString failureSummary(int failed) {
    return QStringLiteral(
               "ATENÇÃO: %1 comando(s) falharam e os dados que eles alterariam "
               "continuam no arquivo. Veja as falhas acima.")
        .arg(failed);
}

// A run refused before its first statement: the reason, then that nothing changed.
inline const QString refused = QStringLiteral("O processo não foi executado:");
inline const QString nothingChanged = QStringLiteral("Nada foi alterado no arquivo.");
inline QString pathTooLong(int length) {
    return QStringLiteral(
               "O caminho do arquivo tem %1 caracteres, e o Firebird só informa sobre "
               "arquivos de caminho com até 255, o que o processo precisa saber. Copie "
               "o arquivo para uma pasta de caminho mais curto.")
        .arg(length);
}
inline QString notEnoughRoom(const QString& folder, const QString& free, const QString& needed) {
    return QStringLiteral(
               "A pasta %1 tem só %2 livres, e o processo precisa de pelo menos %3 "
               "(o tamanho do arquivo). Libere espaço no disco e execute o processo de "
               "novo.")
        .arg(folder, free, needed);
}

// A statement that could not write the database file ends the run.
inline const QString stoppedOnWriteFailure = QStringLiteral(
    "O processo foi interrompido: o arquivo do banco de dados não pôde ser gravado e pode estar "
    "danificado. Copie-o de novo antes de executar o processo outra vez.");

// Settings an interrupted run had changed, put back before this one connects.
inline const QString settingsPutBack = QStringLiteral(
    "Uma execução anterior foi interrompida antes de terminar; as configurações que ela tinha "
    "alterado no arquivo foram restauradas.");
inline QString settingsNotPutBack(const QString& reason) {
    return QStringLiteral(
               "Uma execução anterior foi interrompida antes de terminar, e as "
               "configurações que ela alterou no arquivo não puderam ser restauradas:"
               "\r\n%1")
        .arg(reason);
}
inline QString forcedWritesNotPutBack(const QString& reason) {
    return QStringLiteral(
               "Não foi possível religar a gravação forçada (forced writes) do "
               "arquivo:\r\n%1")
        .arg(reason);
}
}  // namespace RunTexts

// True when the title holds something besides blanks and control characters (U+0000 to
// U+0020) at its ends; only this test sees the title trimmed.
bool isTitled(const QString& title);

// A size in bytes as the operator reads it: "12,3 MB".
QString readableSize(qint64 bytes);
