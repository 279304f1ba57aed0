#pragma once

#include <QString>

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
}  // namespace RewriteTexts

// Firebird keeps the old version of every updated record, and the bytes of deleted ones,
// inside the database file: a copy prepared by the statements alone still holds the data they
// removed. After the last statement the run writes the file anew from a backup and restore,
// which carries the current record versions only, and puts the new file in place of the old
// one once it has checked it.
class FileRewrite {
public:
    FileRewrite(RunView& view, Database& database, Transaction& transaction);

    // Logs its title, commits and closes the run's connection, and rewrites the file. A
    // failure is logged and leaves the original file as it was; nothing is thrown for it.
    void run();

private:
    void rewrite();

    RunView& view_;
    Database& database_;
    Transaction& transaction_;
};
