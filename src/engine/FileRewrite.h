#pragma once

#include "DatabaseServices.h"
#include "LocalFile.h"
#include "OriginalValues.h"
#include "TableCounts.h"
#include "Target.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <exception>

class Cancellation;
class Database;
class FileSettings;
class RunJournal;
class RunView;
class Transaction;

// The texts of the rewrite stage, exactly as the operator reads them.
namespace RewriteTexts {
inline const QString title = QStringLiteral("Regravando o arquivo sem os dados antigos");
inline const QString failure = QStringLiteral("Falha ao regravar o arquivo do banco de dados:");
inline const QString keptAsIs = QStringLiteral(
    "O arquivo foi mantido como os comandos o deixaram e ainda pode conter dados antigos.");
inline const QString notReachable = QStringLiteral(
    "O arquivo do banco de dados não está acessível como arquivo local nesta estação e não "
    "pôde ser regravado.\r\n"
    "Ele ainda guarda as versões antigas dos registros alterados e os dados dos registros "
    "excluídos.\r\n"
    "Para removê-los, faça um backup e um restore do banco de dados no próprio servidor.");
inline QString othersAttached(qint64 count) {
    return QStringLiteral(
               "Há %1 outra(s) conexão(ões) abertas com o banco de dados. Feche-as e "
               "execute o processo de novo")
        .arg(count);
}
inline const QString writtenMeanwhile = QStringLiteral(
    "Outra conexão usou o banco de dados enquanto ele era regravado, e o que ela gravou não "
    "pode se perder. Feche as outras conexões e execute o processo de novo");
inline QString severalNames(const QString& file, int names) {
    return QStringLiteral(
               "O arquivo %1 tem %2 nomes (links), e os outros continuariam com os "
               "dados antigos. Copie o arquivo para um arquivo só dele e execute o "
               "processo de novo")
        .arg(file)
        .arg(names);
}
inline QString notReplaceable(const QString& folder) {
    return QStringLiteral(
               "Este usuário não pode substituir arquivos na pasta %1. Dê a ele "
               "permissão de gravação na pasta ou execute o processo com um usuário "
               "que a tenha")
        .arg(folder);
}
inline QString leftoversRemoved(int count) {
    return QStringLiteral(
               "Removido(s) %1 arquivo(s) temporário(s) deixado(s) por uma execução "
               "anterior interrompida.")
        .arg(count);
}
inline QString ownerChanged(const QString& owner, const QString& user) {
    return QStringLiteral(
               "O banco de dados pertencia a %1 e o arquivo regravado pertence a %2: "
               "pelo servidor, a restauração fica em nome de quem se conecta.")
        .arg(owner, user);
}
inline QString missingTable(const QString& table) {
    return QStringLiteral("A tabela %1 não existe no arquivo regravado").arg(table);
}
inline QString rowsDiffer(const QString& table, qint64 found, qint64 original) {
    return QStringLiteral("A tabela %1 tem %2 registros no arquivo regravado e %3 no original")
        .arg(table)
        .arg(found)
        .arg(original);
}
inline QString notInBackup(const QString& table) {
    return QStringLiteral("O backup não informou quantos registros copiou da tabela %1").arg(table);
}
inline QString modeNotPutBack(const QString& reason) {
    return QStringLiteral(
               "O modo de acesso do arquivo original (shutdown) não pôde ser restaurado; a "
               "próxima execução do processo tentará de novo. Enquanto isso, para liberá-lo: "
               "gfix -online normal <arquivo>. O servidor respondeu:\r\n%1")
        .arg(reason);
}
inline const QString stopped = QStringLiteral("A regravação foi interrompida a pedido");
inline QString folderSwapped(const QString& folder) {
    return QStringLiteral(
               "A pasta %1 foi trocada por outra durante o processo, e o arquivo regravado não "
               "pode ser confiado. Copie o banco de dados para uma pasta só sua e execute o "
               "processo de novo")
        .arg(folder);
}
inline const QString fileNotHeld = QStringLiteral(
    "Não foi possível verificar se o arquivo foi trocado durante o processo: este usuário não "
    "pode abri-lo.");
// The name no longer names the file the statements worked on.
inline QString fileSwapped(const QString& file, const QString& now) {
    return QStringLiteral(
               "O arquivo %1 não é mais aquele em que os comandos trabalharam: foi renomeado, "
               "trocado ou removido durante o processo%2. O arquivo que tem esse nome agora não "
               "foi alterado. Copie o banco de dados de novo e execute o processo outra vez")
        .arg(file, now.isEmpty()
                       ? QString()
                       : QStringLiteral(" (o que os comandos alteraram está em %1)").arg(now));
}
// The search of the new file for the values the statements replaced or deleted.
inline const QString originalsFound = QStringLiteral(
    "ATENÇÃO: o arquivo regravado ainda contém valores que o processo substituiu ou excluiu:");
inline QString originalsIn(const QString& table, const QString& column, qint64 found,
                           qint64 examined, bool sampled) {
    const QString where = column.isEmpty() ? QStringLiteral("%1 (registros excluídos)").arg(table)
                                           : QStringLiteral("%1.%2").arg(table, column);
    return QStringLiteral("%1: %2 dos %3 valores%4 continuam no arquivo")
        .arg(where)
        .arg(found)
        .arg(examined)
        .arg(sampled ? QStringLiteral(" examinados (uma amostra da tabela)")
                     : QStringLiteral(" examinados"));
}
inline QString originalsNotSearched(const QString& reason) {
    return QStringLiteral(
               "Não foi possível procurar no arquivo regravado os valores que o processo "
               "substituiu ou excluiu:\r\n%1")
        .arg(reason);
}
inline QString originalsNotRead(const QString& reasons) {
    return QStringLiteral(
               "Não foi possível ler, antes dos comandos, os valores de algumas tabelas, que "
               "por isso não foram procurados no arquivo regravado:\r\n%1")
        .arg(reasons);
}
inline const QString originalsNotReachable = QStringLiteral(
    "Os valores que o processo substituiu ou excluiu não puderam ser procurados no arquivo, "
    "que não é acessível como arquivo local nesta estação.");
// The phases shown beside the status line.
inline const QString counting = QStringLiteral("Contando os registros do arquivo original");
inline const QString copying = QStringLiteral("Copiando o arquivo original");
inline QString copyingTable(const QString& table) {
    return QStringLiteral("Copiando a tabela %1").arg(table);
}
inline const QString verifying = QStringLiteral("Conferindo o arquivo regravado");
inline const QString searching =
    QStringLiteral("Procurando no arquivo regravado os valores originais");
inline const QString replacing = QStringLiteral("Substituindo o arquivo original");
}  // namespace RewriteTexts

// Firebird keeps the old version of every updated record, and the bytes of deleted ones,
// inside the database file: a copy prepared by the statements alone still holds the data they
// removed. After the last statement the run writes the file anew, through a backup streamed
// straight into a restore, which carries the current record versions only, and puts the new
// file in place of the old one once it has checked it.
//
// From the backup to the rename nobody else may work on the file, or what they committed would
// be lost with the old file: the stage takes the database to single-user shutdown (refused
// while anyone else is attached), lets the backup be its one attachment, takes it to full
// shutdown as soon as the backup has read it, and checks in the header that no transaction but
// the backup's has started meanwhile. However the stage ends, the original's mode is what it
// was before, or the log says why not; a run that dies leaves its journal, from which the
// next run puts the mode back.
//
// The stages, in order: check the file and its folder; take the file (single-user shutdown);
// count the original's rows where the backup can't; copy it into a private folder beside it;
// verify the copy; replace the original with it; and, on every way out but the replacement,
// give the original its mode back.
class FileRewrite {
public:
    struct Context {
        const Target& target;
        const DatabaseFacts& engine;
        // Of the original, as the run left them; none where the file is not local: without a
        // journal nothing may change its modes that the next run could not put back.
        RunJournal* journal;
        FileSettings* settings;
        Cancellation& stop;
        // What the statements replaced or deleted, to look for in the new file; none where
        // the file is not local.
        const OriginalValues* originals = nullptr;
        // The file the statements worked on, held since the run began, until it is replaced.
        LocalFile::Witness* witness = nullptr;
    };
    FileRewrite(RunView& view, Database& database, Transaction& transaction, Context context);

    enum class Outcome { Rewritten, Skipped, Failed };
    // Logs its title, commits and closes the run's connection, and rewrites the file. A
    // failure is logged and leaves the original file as the statements left it; nothing is
    // thrown for it.
    Outcome run();

    // What the search of the new file for the original values found, once run() has rewritten
    // it: some of them (the log names them), or that the search could not be made.
    bool originalsLeft() const { return originalsLeft_; }
    bool originalsUnsearched() const { return originalsUnsearched_; }

    // For tests: how long the copy waits for the backup (see CopyLimits).
    static void setCopyLimitsForTests(const CopyLimits& limits);

    // Rows counted on an attachment of the stage's own, and the number the next transaction on
    // the file gets once that attachment has gone.
    struct Counted {
        RowCounts rows;
        std::uint64_t nextTransaction = 0;
    };

    // What the run's attachment tells of the original before it goes.
    struct Original {
        qint64 othersAttached = 0;
        QString owner;
        ShutdownMode mode = ShutdownMode::Online;
        QStringList tables;
    };

private:
    Original readOriginal();
    QStringList checkFile();
    // The name still names the file the statements worked on; otherwise what is put back goes
    // to that file, wherever it is now, and the stage ends.
    void requireSameFile();
    void takeFile();
    // With no tables, only the next transaction's number.
    Counted countOriginal(const QStringList& tables);
    // Through the pipe, or else the backup's standard output.
    CopyReport copy(const Original& original, const QString& newFile, bool throughPipe);
    // The restore met an engine still holding the new file: the copy is made again
    // (Patiences::newFileReleasedByRestore).
    void startCopyAgain(const QString& newFile);
    // What the new file must hold of each table: the backup's counts, or the original's.
    static RowCounts expectedRows(const Original& original, const Counted& counted,
                                  const CopyReport& report);
    static QString failureText(const std::exception_ptr& failure);
    void verify(const Original& original, const RowCounts& expected, std::uint64_t nextTransaction,
                const QString& newFile);
    QStringList replace(const Original& original, const QString& newFile);
    QString giveFileBack();
    // The new file searched for the original values; what it found, for the log.
    QStringList searchForOriginals(const QString& newFile);

    RunView& view_;
    Database& database_;
    Transaction& transaction_;
    Context context_;
    bool originalsLeft_ = false;
    bool originalsUnsearched_ = false;
};
