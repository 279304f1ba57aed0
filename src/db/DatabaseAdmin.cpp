/*
 * Creates a database by sending one composed CREATE DATABASE text, and runs SQL scripts statement
 * by statement. For a script, splitStatements() cuts the text in a single pass, following
 * terminator switches as it meets them. runStatements() then skips isql's own commands and
 * executes and commits the rest in order.
 */
#include "DatabaseAdmin.h"

#include "ClientLibrary.h"
#include "Database.h"
#include "Error.h"
#include "Query.h"
#include "SqlText.h"
#include "StatusVector.h"
#include "Transaction.h"

#include <QRegularExpression>

namespace {

// "SET TERM x" (the statement as ended by the current terminator), as isql reads it.
QString terminatorSwitch(const QString& statement) {
    // With ";" in force, "SET TERM ^ ;" arrives here as "SET TERM ^" and gives "^"; "SET TERM ; ^"
    // later gives ";" back.
    static const QRegularExpression pattern(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(statement.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

// isql's own commands, which the server would not understand; every statement is
// committed anyway.
bool isqlCommand(const QString& statement) {
    static const QRegularExpression pattern(
        QStringLiteral("^(COMMIT(\\s+WORK)?|SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL)\\b.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(statement).hasMatch();
}

}  // namespace

void createDatabase(const ClientLibrary& library, const NewDatabase& request) {
    // The character set goes into the SQL bare, not as a quoted literal, so a value with a blank
    // or a quote inside is refused.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    if (!identifier.match(request.characterSet).hasMatch()) {
        throw databaseError(
            QStringLiteral("Conjunto de caracteres inválido: %1").arg(request.characterSet));
    }
    QString sql = QStringLiteral("CREATE DATABASE ") + sqlLiteral(request.path);
    if (!request.userName.isEmpty()) {
        sql += QStringLiteral(" USER ") + sqlLiteral(request.userName);
    }
    if (!request.password.isEmpty()) {
        sql += QStringLiteral(" PASSWORD ") + sqlLiteral(request.password);
    }
    sql += QStringLiteral(" PAGE_SIZE %1 DEFAULT CHARACTER SET %2")
               .arg(request.pageSize)
               .arg(request.characterSet);

    // With no attachment yet the client reads this text, file name included, in the
    // system's own 8-bit encoding (UTF-8 on Linux, the ANSI code page on Windows).
    const QByteArray text = sql.toLocal8Bit();
    const FbApi& api = library.api();
    // Both handles start at zero because there is nothing to attach to yet; the statement itself
    // opens the new database and fills in its handle, which is then detached.
    isc_db_handle database = 0;
    isc_tr_handle transaction = 0;
    StatusVector status(api);
    api.isc_dsql_execute_immediate(status, &database, &transaction, 0, text.constData(),
                                   request.dialect, nullptr);
    status.check();
    StatusVector detachStatus(api);
    api.isc_detach_database(detachStatus, &database);
    detachStatus.check();
}

QStringList splitStatements(const QString& script) {
    QStringList statements;
    QString terminator = QStringLiteral(";");
    QString current;  // the statement as written
    QString code;     // the same without comments, to tell empty and SET TERM statements
    const qsizetype size = script.size();
    qsizetype i = 0;

    // Ends the statement gathered so far. The decision rests on the comment-free copy, but the
    // stored text keeps its comments; a piece of only blanks and comments is dropped, as is a
    // terminator switch.
    auto finish = [&] {
        const QString newTerminator = terminatorSwitch(code);
        if (!newTerminator.isEmpty()) {
            terminator = newTerminator;
        } else if (!code.trimmed().isEmpty()) {
            statements << current.trimmed();
        }
        current.clear();
        code.clear();
    };
    // Copies a quoted run (string literal or quoted identifier); a doubled quote stays inside.
    auto copyQuoted = [&](QChar quote) {
        // For 'it''s' the search stops at index 3, sees the quote at 4 and goes on from 5, then
        // ends past the quote at 6. An unclosed quote runs to the end of the script.
        qsizetype end = i + 1;
        for (;;) {
            end = script.indexOf(quote, end);
            if (end < 0) {
                end = size;
                break;
            }
            if (end + 1 < size && script.at(end + 1) == quote) {
                end += 2;
                continue;
            }
            ++end;
            break;
        }
        current += script.mid(i, end - i);
        code += script.mid(i, end - i);
        i = end;
    };

    // Quotes and comments are tried before the terminator, so a ";" inside them does not cut the
    // statement.
    while (i < size) {
        const QChar c = script.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            copyQuoted(c);
        } else if (script.mid(i, 2) == QStringLiteral("--")) {
            qsizetype end = script.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? size : end;
            current += script.mid(i, end - i);
            // A blank stands in for the comment, so that the words on either side of it stay
            // apart.
            code += QLatin1Char(' ');
            i = end;
        } else if (script.mid(i, 2) == QStringLiteral("/*")) {
            qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? size : end + 2;
            current += script.mid(i, end - i);
            code += QLatin1Char(' ');
            i = end;
        } else if (script.mid(i, terminator.size()) == terminator) {
            i += terminator.size();
            finish();
        } else {
            current += c;
            code += c;
            ++i;
        }
    }
    // The last statement may come without a terminator.
    finish();
    return statements;
}

void runStatements(Database& database, Transaction& transaction, const QString& script) {
    for (const QString& statement : splitStatements(script)) {
        if (isqlCommand(statement)) {
            continue;
        }
        Query query(database, transaction);
        query.setSql(statement);
        try {
            query.execute();
        } catch (const Error& error) {
            // The statement's text follows the server's message, to show which one of the script
            // failed. Those before it stay committed and those after it are not run.
            throw databaseError(error.message() + QStringLiteral("\r\n") + statement);
        }
        // Firebird carries out DDL at commit, so a later statement can use a table created by an
        // earlier one.
        transaction.commit();
    }
}
