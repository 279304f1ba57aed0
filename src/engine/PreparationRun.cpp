#include "PreparationRun.h"

#include "Database.h"
#include "FileRewrite.h"
#include "Query.h"
#include "RunTexts.h"
#include "RunView.h"
#include "Transaction.h"

#include <exception>
#include <stdexcept>

namespace {

const QString crlf = QStringLiteral("\r\n");

// Every failure of the layers below travels as a std::exception with UTF-8 text.
QString messageOf(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace

bool isTitled(const QString& title) {
    for (const QChar c : title)
        if (c.unicode() > 0x20)
            return true;
    return false;
}

PreparationRun::PreparationRun(RunView& view, Database& database, Transaction& transaction,
                               Query& query)
    : view_(view), database_(database), transaction_(transaction), query_(query) {}

void PreparationRun::run(const Script& script) {
    view_.setControlsLocked(true);
    view_.clearLog();
    view_.setBusyCursor(true);

    // The clean-up below runs once however this part ends. An error it raises itself takes
    // the place of the one already on its way out, as a finally block would have it.
    std::exception_ptr travelling;
    try {
        if (connect()) {
            if (!view_.confirm(RunTexts::secondQuestion))
                throw std::runtime_error(RunTexts::cancelled.toStdString());
            for (const PreparationStep& step : script) ExecutaComando(step.title, step.statement());
            // The statements leave the data they replaced inside the file; the rewrite takes
            // it out. It commits and closes the connection itself and logs its own failure.
            FileRewrite(view_, database_, transaction_).run();
        }
    } catch (...) {
        travelling = std::current_exception();
    }

    view_.setControlsLocked(false);
    view_.setBusyCursor(false);
    view_.setStatusLine(RunTexts::finished);
    if (transaction_.active())
        transaction_.commit();
    if (database_.connected())
        database_.close();

    if (travelling)
        std::rethrow_exception(travelling);
}

bool PreparationRun::connect() {
    try {
        database_.close();
        database_.setDatabaseName(view_.databasePath());
        database_.open();
        transaction_.start();
        return true;
    } catch (const std::exception& error) {
        AdicionaLog(RunTexts::connectionFailure + crlf + messageOf(error));
        return false;
    }
}

void PreparationRun::ExecutaComando(const QString& title, const QString& statement) {
    if (isTitled(title)) {
        view_.setStatusLine(RunTexts::stepStatusPrefix + title);
        AdicionaSeparador();
        AdicionaLog(title);
    }
    view_.AtualizaTela();
    try {
        query_.close();
        query_.setSql(statement);
        query_.execute();
        if (transaction_.active())
            transaction_.commit();
    } catch (const std::exception& error) {
        AdicionaLog(RunTexts::statementFailure + crlf + statement + crlf + messageOf(error));
    }
}

void PreparationRun::AdicionaLog(const QString& text) {
    view_.AdicionaLog(text);
}

void PreparationRun::AdicionaSeparador() {
    AdicionaLog(RunTexts::separator);
}
