#pragma once

#include <QString>
#include <QStringList>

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

// The progress panel's phase while the script's statements run, beside "n de N".
inline const QString statementsPhase = QStringLiteral("Executando os comandos do processo");

// A run with failed statements ends with this line, N being their number.
inline QString failureSummary(int failed) {
    if (failed == 1)
        return QStringLiteral(
            "ATENÇÃO: 1 comando falhou e os dados que ele alteraria continuam no arquivo. Veja a "
            "falha acima.");
    return QStringLiteral(
               "ATENÇÃO: %1 comandos falharam e os dados que eles alterariam continuam no "
               "arquivo. Veja as falhas acima.")
        .arg(failed);
}

// The last line of the rewrite's part of the log once the file has been written anew, with
// how long the run took from the second confirmation on ("1 min 05 s"). `ready`: nothing
// follows that the operator must read first.
inline QString rewritten(bool ready, const QString& took) {
    return ready ? QStringLiteral(
                       "O arquivo foi regravado sem os dados antigos e está pronto para ser "
                       "entregue (processo concluído em %1).")
                       .arg(took)
                 : QStringLiteral(
                       "O arquivo foi regravado sem os dados antigos (processo concluído em %1). "
                       "Antes de entregá-lo, veja os avisos abaixo.")
                       .arg(took);
}
// A duration as the operator reads it: "12 s", "1 min 05 s", "1 h 02 min".
inline QString durationText(qint64 milliseconds) {
    const qint64 seconds = (milliseconds + 500) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s")
            .arg(seconds / 60)
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min")
        .arg(seconds / 3600)
        .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'));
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
inline const QString othersOnForcedWrites = QStringLiteral(
    "outra conexão está usando o arquivo, e o Firebird não muda a gravação forçada com segurança "
    "enquanto outra conexão o usa; a próxima execução do processo a religa (ou, com as outras "
    "conexões fechadas: gfix -write sync)");
inline QString forcedWritesNotTurnedOff(const QString& reason) {
    return QStringLiteral(
               "A gravação forçada (forced writes) do arquivo não pôde ser desligada durante "
               "os comandos, que vão levar mais tempo:\r\n%1")
        .arg(reason);
}
inline QString headerContradictsJournal(const QString& journal) {
    return QStringLiteral(
               "O registro de execução %1 não foi usado nem removido: o cabeçalho do banco de "
               "dados não mostra as mudanças que ele diz ter feito.")
        .arg(journal);
}
inline QString folderLeft(const QString& folder) {
    return QStringLiteral(
               "A pasta temporária %1 não pôde ser removida; remova-a antes de entregar a "
               "cópia.")
        .arg(folder);
}

// A database the rewrite would leave old data in.
inline QString secondaryFiles(const QString& files) {
    return QStringLiteral(
               "O banco de dados tem arquivos secundários (%1), que o processo não regrava: "
               "os dados antigos continuariam neles. Faça um backup e um restore para um "
               "arquivo só (gbak) e execute o processo de novo.")
        .arg(files);
}
inline QString shadowFiles(const QString& files) {
    return QStringLiteral(
               "O banco de dados tem sombra (shadow) em %1, que o processo não regrava: os "
               "dados antigos continuariam nela. Elimine a sombra (DROP SHADOW) ou copie o "
               "banco de dados sem ela e execute o processo de novo.")
        .arg(files);
}

inline QString filesUnchecked(const QString& reason) {
    return QStringLiteral(
               "Não foi possível verificar se o banco de dados tem arquivos secundários ou "
               "sombra (shadow), que o processo não regrava:\r\n%1")
        .arg(reason);
}

// After the connection failure entry, what the user can do about the failure.
// `fileFirebird` and `ownFirebird` read "do Firebird 2.5" or "de um Firebird mais novo que o
// 5.0"; `openWith` names the release that opens the copy ("o Firebird 2.5").
inline QString otherStructure(const QString& fileOds, const QString& fileFirebird,
                              const QString& ownOds, const QString& ownFirebird,
                              const QString& openWith) {
    return QStringLiteral(
               "O arquivo tem a estrutura ODS %1, %2, e o Firebird instalado nesta estação "
               "abre a ODS %3, %4. Abra a cópia com %5. Nada foi alterado no arquivo.")
        .arg(fileOds, fileFirebird, ownOds, ownFirebird, openWith);
}
inline const QString fileInUse = QStringLiteral(
    "Outro programa está usando o arquivo (o servidor do Firebird, o isql ou o sistema de "
    "gestão). Feche-o e execute o processo de novo.");
inline const QString notADatabase = QStringLiteral(
    "O arquivo não é um banco de dados do Firebird, ou está danificado. Copie-o de novo a "
    "partir do original e execute o processo outra vez.");
inline const QString incompleteFile = QStringLiteral(
    "O arquivo está incompleto (vazio ou cortado): a cópia não chegou ao fim. Copie-o de novo "
    "a partir do original e execute o processo outra vez.");
inline const QString missingFile = QStringLiteral(
    "O arquivo não existe neste caminho. Verifique se a cópia do banco de dados foi colocada "
    "nesta pasta, com este nome, e execute o processo de novo.");
inline const QString fileNotAccessible = QStringLiteral(
    "O arquivo não pôde ser aberto por falta de permissão: quem o abre (este usuário, ou o do "
    "servidor do Firebird) precisa poder lê-lo e gravá-lo. Dê essa permissão e execute o "
    "processo de novo.");
// A server's refusal to open the file carries no system error number: missing and forbidden
// look alike from here.
inline const QString serverCannotOpen = QStringLiteral(
    "O servidor do Firebird não conseguiu abrir o arquivo: verifique se ele existe neste caminho "
    "e se o usuário com que o servidor trabalha pode lê-lo e gravá-lo; depois execute o "
    "processo de novo.");
inline const QString readOnlyFile = QStringLiteral(
    "O arquivo só pode ser lido: está marcado como somente leitura, ou este usuário não pode "
    "gravá-lo. Tire a marca de somente leitura (ou dê a permissão de gravação) e execute o "
    "processo de novo.");
inline const QString readOnlyMedium = QStringLiteral(
    "O arquivo está num disco ou numa pasta que só permite leitura (um CD, um pen drive "
    "protegido, uma pasta compartilhada somente para leitura). Copie-o para um disco local e "
    "execute o processo de novo.");
// In the progress panel while the connection waits for a file another program holds.
inline const QString waitingForFile =
    QStringLiteral("Aguardando o arquivo, que outro programa está usando");
// A folder where someone else could swap what the rewrite writes.
inline QString folderOpenToOthers(const QString& folder) {
    return QStringLiteral(
               "A pasta %1, onde está o arquivo, pode ser alterada por outros usuários "
               "(qualquer um deles pode renomear e trocar o que há nela): enquanto o arquivo é "
               "regravado, alguém poderia trocar o que o processo grava. Copie o arquivo para "
               "uma pasta que só você possa alterar (ou ligue nela o bit sticky: chmod +t) e "
               "execute o processo de novo.")
        .arg(folder);
}
inline QString folderOfAnother(const QString& folder) {
    return QStringLiteral(
               "A pasta %1, onde está o arquivo, pertence a outro usuário, que poderia trocar o "
               "que o processo grava nela enquanto o arquivo é regravado. Copie o arquivo para "
               "uma pasta sua e execute o processo de novo.")
        .arg(folder);
}
inline const QString anotherRunPreparing = QStringLiteral(
    "Outra execução do processo está preparando este arquivo agora (em outra janela, outro "
    "processo ou outra estação). Espere que ela termine e execute o processo de novo.");
inline const QString inUseByAnotherRun = QStringLiteral(
    "Outra execução do processo está trabalhando neste arquivo agora. Espere que ela termine "
    "e execute o processo de novo.");
inline QString shutDownUnexplained(const QString& file) {
    return QStringLiteral(
               "O arquivo está fechado para conexões (shutdown), e nenhuma execução do "
               "processo em andamento explica isso. Para abri-lo: gfix -online normal %1 (com "
               "o usuário e a senha do banco de dados); depois execute o processo de novo.")
        .arg(file);
}

// The end of a run that may have left personal data in the file, after the failed statements'
// line or alone, each reason once.
inline const QString leftStatementsUnrun = QStringLiteral("nem todos os comandos foram executados");
inline const QString leftByTriggers =
    QStringLiteral("gatilhos ou outras conexões gravaram dados que não foram ofuscados");
inline const QString leftUnchecked =
    QStringLiteral("não foi possível verificar tudo o que gatilhos e outras conexões gravaram");
inline const QString leftOriginals =
    QStringLiteral("valores que o processo substituiu ou excluiu continuam no arquivo regravado");
inline const QString leftUnsearched = QStringLiteral(
    "não foi possível procurar no arquivo todos os valores que o processo substituiu ou excluiu");
inline const QString leftNotRewritten = QStringLiteral(
    "ele não foi regravado e ainda guarda as versões antigas dos registros alterados e "
    "excluídos");
inline QString personalDataSummary(const QStringList& reasons) {
    return QStringLiteral("ATENÇÃO: o arquivo ainda pode conter dados pessoais: %1. Veja acima.")
        .arg(reasons.join(QStringLiteral("; ")));
}
}  // namespace RunTexts

// True when the title holds something besides blanks and control characters (U+0000 to
// U+0020) at its ends; only this test sees the title trimmed.
bool isTitled(const QString& title);
