// For scripts/test-versions: what the run left in a sample database, beyond what
// prepara-versions-check-run checks, through the client library the library path finds (the
// version under test; the password, where one is asked, from ISC_PASSWORD). Not a test of its
// own.
//
//   prepara-versions-check values ZOLMAR|PDV FILE [--rows N] [--seed S]
//       How many of the personal values the sample generator wrote (with those options, as
//       make-samples got them) are still somewhere in the file's bytes, as the database
//       stores them (WIN1252): prints "<left> <searched>", and the first values left.
//   prepara-versions-check audit FILE
//       Gives the PDV sample an audit trigger: after each update of PDV_CLIENTERESUMIDO, the
//       old CLR_NOME goes into AUDITORIA_CLIENTE, a table the script does not know.
//   prepara-versions-check unaudit FILE
//       Takes the trigger and its table out again (of a copy that is checked as if they had
//       never been there).
//   prepara-versions-check rows ZOLMAR|PDV FILE
//       Prints every row of every table of the sample, table by table in key order: what two
//       files hold can be compared whatever their bytes.
// Exit code 0 when it could do what was asked, 1 otherwise (the reason on stderr).
#include "Cp1252.h"
#include "FileBytes.h"
#include "SampleData.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

void runStatements(const QString& file, const QStringList& statements);  // OutcomeChecks.cpp

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

bool kindOf(const QString& name, SampleKind& kind) {
    if (name == QLatin1String("ZOLMAR"))
        kind = SampleKind::Zolmar;
    else if (name == QLatin1String("PDV"))
        kind = SampleKind::Pdv;
    else
        return false;
    return true;
}

int values(const QStringList& arguments) {
    SampleKind kind;
    if (arguments.size() < 2 || !kindOf(arguments[0], kind))
        return -1;
    SampleOptions options{20, 1};
    for (int i = 2; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--rows"))
            options.rows = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--seed"))
            options.seed = arguments[i + 1].toULongLong();
        else
            return -1;
    }
    QFile file(arguments[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "cannot read " << arguments[1] << "\n";
        return 1;
    }
    const QStringList personal = generatedPersonalValues(kind, options);
    const QStringList left = valuesIn(file.readAll(), personal);
    out() << left.size() << " " << personal.size() << "\n";
    for (const QString& value : left.mid(0, 10)) out() << "left: " << value << "\n";
    return 0;
}

int audit(const QStringList& arguments) {
    if (arguments.size() != 1)
        return -1;
    runStatements(arguments[0],
                  {QStringLiteral("CREATE TABLE AUDITORIA_CLIENTE (NOME_ANTIGO VARCHAR(60))"),
                   QStringLiteral("CREATE TRIGGER AUDITORIA_CLIENTE_AU FOR PDV_CLIENTERESUMIDO "
                                  "AFTER UPDATE AS BEGIN INSERT INTO AUDITORIA_CLIENTE "
                                  "(NOME_ANTIGO) VALUES (OLD.CLR_NOME); END")});
    return 0;
}

int unaudit(const QStringList& arguments) {
    if (arguments.size() != 1)
        return -1;
    runStatements(arguments[0], {QStringLiteral("DROP TRIGGER AUDITORIA_CLIENTE_AU"),
                                 QStringLiteral("DROP TABLE AUDITORIA_CLIENTE")});
    return 0;
}

int rows(const QStringList& arguments) {
    SampleKind kind;
    if (arguments.size() != 2 || !kindOf(arguments[0], kind))
        return -1;
    for (const QString& table : sampleTableNames(kind)) {
        const auto all =
            rowsOf(arguments[1], QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
        out() << table << ": " << all.size() << " rows\n";
        for (const Row& row : all) {
            QStringList values;
            for (const QVariant& value : row)
                values.append(value.isValid() ? value.toString() : QStringLiteral("<null>"));
            out() << "  " << values.join(QStringLiteral(" | ")) << "\n";
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString mode = arguments.value(0);
    int status = -1;
    try {
        if (mode == QLatin1String("values"))
            status = values(arguments.mid(1));
        else if (mode == QLatin1String("audit"))
            status = audit(arguments.mid(1));
        else if (mode == QLatin1String("unaudit"))
            status = unaudit(arguments.mid(1));
        else if (mode == QLatin1String("rows"))
            status = rows(arguments.mid(1));
    } catch (const std::exception& error) {
        QTextStream(stderr) << "prepara-versions-check " << mode << ": "
                            << QString::fromUtf8(error.what()) << "\n";
        return 1;
    }
    if (status < 0) {
        QTextStream(stderr)
            << "usage: prepara-versions-check values ZOLMAR|PDV FILE [--rows N] [--seed S]\n"
               "       prepara-versions-check audit FILE\n"
               "       prepara-versions-check unaudit FILE\n"
               "       prepara-versions-check rows ZOLMAR|PDV FILE\n";
        return 2;
    }
    out().flush();
    return status;
}
