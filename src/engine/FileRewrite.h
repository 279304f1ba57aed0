#pragma once

#include "RunJournal.h"

#include <QString>

class Cancellation;
class Database;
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
inline QString notEnoughRoom(const QString& folder, const QString& free, const QString& needed) {
    return QStringLiteral(
               "A pasta %1 tem só %2 livres, e o arquivo regravado pode precisar de "
               "até %3. Libere espaço no disco e execute o processo de novo")
        .arg(folder, free, needed);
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
inline const QString stopped = QStringLiteral("A regravação foi interrompida a pedido");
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
// the backup's has started meanwhile. However it ends, the file's mode is what it was before;
// a run that dies leaves its journal, from which the next run puts the mode back.
class FileRewrite {
public:
    struct Context {
        QString localFile;             // the file the path finally names, here; empty if none
        RunJournal* journal;           // of this run, for the same file
        RunJournal::Changes* changes;  // what the run has changed so far and must put back
        Cancellation* stop;            // requested when the run must end as soon as it can
    };
    FileRewrite(RunView& view, Database& database, Transaction& transaction, Context context);

    // Logs its title, commits and closes the run's connection, and rewrites the file. A
    // failure is logged and leaves the original file as it was; nothing is thrown for it.
    void run();

    // What the run's attachment tells of the original before it goes.
    struct Original;

private:
    Original readOriginal();
    QStringList rewrite(const Original& original);

    RunView& view_;
    Database& database_;
    Transaction& transaction_;
    Context context_;
};
