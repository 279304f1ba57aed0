#pragma once

#include <QString>
#include <QStringList>

class ClientLibrary;
class Database;
class Transaction;

struct NewDatabase {
    QString path;      // file name or connection string
    QString userName;  // empty: none passed
    QString password;  // empty: none passed
    QString characterSet = QStringLiteral("WIN1252");
    int pageSize = 8192;
    unsigned short dialect = 3;
};

// Creates an empty database (for samples, tests and the benchmark; never used by a run).
void createDatabase(const ClientLibrary& library, const NewDatabase& request);

// Splits an SQL text of several statements (DDL and DML, as isql reads them) at ';' outside quotes
// and comments and runs each statement, committing after each one. "SET TERM x ;" lines switch the
// terminator, as in isql.
void runStatements(Database& database, Transaction& transaction, const QString& sqlText);
QStringList splitStatements(const QString& sqlText);
