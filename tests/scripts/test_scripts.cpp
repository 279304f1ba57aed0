/*
 * Checks the text of the two preparation scripts without a database: how many steps they have,
 * which are deletes or updates, and the exact title and SQL of chosen steps. A fixed clock
 * replaces the real one in the Zolmar script, because its second step writes the date and time
 * into a name. That step builds its text when statement() is called, and the tests use recorded
 * clock readings to prove it. The helpers that format names, literals, identifiers and time
 * separators are tested on their own as well. Expected SQL is compared character by character, so
 * even doubled spaces in it count.
 */
#include "PdvScript.h"
#include "RunClock.h"
#include "SqlText.h"
#include "ZolmarScript.h"

#include <QTest>

namespace {

// 5 March 2020, 14:07:09, with the given separator; every reading is recorded.
RunClock fixedClock(const QString& separator, QStringList* readings = nullptr) {
    // The three functions are stored in the clock and run later, when a step produces its
    // statement, so a list passed in must outlive the script built from this clock. With no list
    // nothing is recorded. Asking for the separator is not recorded in either case.
    const auto record = [readings](const char* what) {
        if (readings)
            readings->append(QString::fromLatin1(what));
    };
    return {[record] {
                record("today");
                // Day and month are different and both below 10, so a swapped order or a missing
                // leading zero changes the text.
                return QDate(2020, 3, 5);
            },
            [record] {
                record("now");
                return QTime(14, 7, 9);
            },
            [separator] { return separator; }};
}

// Step 21 of the expected statements spells this password out as 'ABC'; change both together.
const QString password = QStringLiteral("ABC");

Script zolmar() {
    return zolmarScript(password, fixedClock(QStringLiteral(":")));
}

// Returns step numbers counted from 1, the numbering exactSteps_data() uses too: the step at index
// 3 is reported as 4.
QList<int> numbersWhere(const Script& script,
                        const std::function<bool(const PreparationStep&)>& f) {
    QList<int> numbers;
    for (std::size_t i = 0; i < script.size(); ++i)
        if (f(script[i]))
            numbers.append(int(i) + 1);
    return numbers;
}

// A title of blanks counts as no title.
bool untitled(const PreparationStep& step) {
    return step.title.trimmed().isEmpty();
}
bool isDelete(const PreparationStep& step) {
    return step.statement().startsWith(QStringLiteral("DELETE FROM "));
}
bool isUpdate(const PreparationStep& step) {
    return step.statement().startsWith(QStringLiteral("UPDATE "));
}

// Whole expected text of the first Zolmar step, typed out here instead of built by the code under
// test. The three spaces after SET belong to it. The server joins the key to 'EMPRESA ' for each
// row, so companies stay distinguishable after the update.
const QString companyMaster = QStringLiteral(
    "UPDATE SCA_EMPRESAMASTER SET   EMM_NOME = 'EMPRESA ' || EMM_PK_EMPRESAMASTER, "
    "EMM_NOME_CONTADOR = 'NOME CONTADOR', EMM_NOME_TITULAR = 'NOME TITULAR', "
    "EMM_CRC_CONTADOR = '0000000000', EMM_SEQ_CRC_CONTADOR = '', EMM_INSCRICAO_ESTADUAL = '', "
    "EMM_INSCRICAO_MUNICIPAL = '', EMM_ENDERECO = 'ENDERECO', EMM_NUMERO = '999999', "
    "EMM_COMPLEMENTO = '', EMM_BAIRRO = 'BAIRRO', EMM_CEP = '99999999', EMM_CONTADOR_CPF = '', "
    "EMM_CONTADOR_CNPJ_ESCRITORIO = '', EMM_CONTADOR_ENDERECO = 'ENDERECO', "
    "EMM_CONTADOR_BAIRRO = 'BAIRRO', EMM_CONTADOR_CEP = '99999999', EMM_CONTADOR_FONE = '', "
    "EMM_CONTADOR_FAX = '', EMM_CONTADOR_EMAIL = '', EMM_CPF_TITULAR = '', "
    "EMM_ADMINISTRADOR_NOME = '', EMM_ADMINISTRADOR_CPF = ''");

// Expected text of the second Zolmar step. The name is the one part that changes between runs, so
// it is passed in and the other columns stay fixed. It is inserted as it is, without doubling
// quotes, which suits the names used here.
QString establishment(const QString& name) {
    return QStringLiteral("UPDATE SCA_EMPRESA SET   EMP_NOME = '") + name +
           QStringLiteral(
               "', EMP_RESPONSAVEL = 'RESPONSAVEL', EMP_ENDERECO = 'ENDERECO', "
               "EMP_NUMERO = '999999', EMP_COMPLEMENTO = '', EMP_BAIRRO = 'BAIRRO', EMP_CNPJ = '', "
               "EMP_INSC_ESTADUAL = '', EMP_INSC_MUNICIPAL = '', EMP_FONE = '', EMP_FAX = '', "
               "EMP_CEP = '99999999', EMP_INF_ADICIONAIS_NF_SERVICO = '', "
               "EMP_ENDERECO_COBRANCA = 'ENDERECO COBRANCA', EMP_NUMERO_COBRANCA = '8888', "
               "EMP_COMPLEMENTO_COBRANCA = '', EMP_BAIRRO_COBRANCA = 'BAIRRO COBRANCA', "
               "EMP_CIDADE_COBRANCA = '', EMP_CEP_COBRANCA = '99999999', EMP_RAMO_ATIVIDADE = '', "
               "EMP_EMAIL = '', EMP_SFT_OBS_NF_LINHA1 = '', EMP_SFT_OBS_NF_LINHA2 = '', "
               "EMP_SFT_OBS_NF_LINHA3 = '', EMP_SFT_OBS_NF_LINHA4 = '', "
               "EMP_NR_CERTIFICADO_DIGITAL = '', EMP_SFT_DAV_OS_MSG_IMPRESSAO = '', "
               "EMP_NOME_FANTASIA = 'NOME FANTASIA', EMP_HOME_PAGE = '', "
               "EMP_SFT_OBS_NFSERVICO_LINHA1 = '', EMP_SFT_OBS_NFSERVICO_LINHA2 = '', "
               "EMP_SFT_OBS_NFSERVICO_LINHA3 = '', EMP_SFT_OBS_NFSERVICO_LINHA4 = '', "
               "EMP_SCT_OBS_LINHA1 = '', EMP_SCT_OBS_LINHA2 = '', EMP_SFT_LOCAL_ARQUIVO_SITE = '', "
               "EMP_CERTIFICADO_DIGITAL_SENHA = '', EMP_NUMERO_CSC_NFCE = '', "
               "EMP_SLF_NRO_CERT_DIGITAL_A3 = '', EMP_NR_CERTIFICADODIGITAL_NFCE = ''");
}

}  // namespace

class TestScripts : public QObject {
    Q_OBJECT

private slots:
    // The 13 deletes and 30 updates add up to the 43 steps, so there is no room for another kind
    // of statement. Steps 12 and 18 have no title although they are updates, so a missing title
    // does not mark a delete. Inserting or moving a step shifts these lists and the numbers in
    // exactSteps_data().
    void zolmarShape() {
        const Script script = zolmar();
        QCOMPARE(script.size(), std::size_t(43));
        QCOMPARE(numbersWhere(script, untitled), (QList<int>{4, 5, 12, 13, 14, 15, 16, 18, 19}));
        QCOMPARE(numbersWhere(script, isDelete),
                 (QList<int>{3, 4, 5, 13, 14, 15, 16, 19, 37, 38, 39, 40, 41}));
        QCOMPARE(numbersWhere(script, isUpdate).size(), 30);
    }

    // One delete and eight updates make up the nine steps, and the delete is the one without a
    // title.
    void pdvShape() {
        const Script script = pdvScript(QStringLiteral("123"));
        QCOMPARE(script.size(), std::size_t(9));
        QCOMPARE(numbersWhere(script, untitled), QList<int>{7});
        QCOMPARE(numbersWhere(script, isDelete), QList<int>{7});
        QCOMPARE(numbersWhere(script, isUpdate).size(), 8);
    }

    // Each step has to be a single statement on one line. With no WHERE, an update or delete
    // reaches every row of its table. CAST and WHERE are searched as plain substrings in either
    // letter case, so a column name or password containing one of them would fail here too.
    void statementsArePlainText() {
        Script all = zolmar();
        const Script pdv = pdvScript(QStringLiteral("123"));
        all.insert(all.end(), pdv.begin(), pdv.end());
        for (const PreparationStep& step : all) {
            const QString sql = step.statement();
            QVERIFY2(!sql.contains(QLatin1Char(';')), qPrintable(sql));
            QVERIFY2(!sql.contains(QLatin1Char('\n')) && !sql.contains(QLatin1Char('\r')),
                     qPrintable(sql));
            QVERIFY2(!sql.contains(QStringLiteral("CAST"), Qt::CaseInsensitive), qPrintable(sql));
            QVERIFY2(!sql.contains(QStringLiteral("WHERE"), Qt::CaseInsensitive), qPrintable(sql));
        }
    }

    void exactSteps_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("statement");
        // Titles are read as UTF-8 because they contain accented letters. The row is named after
        // the kind and step number, such as "zolmar 21", which is what a failure shows.
        const auto row = [](const char* kind, int number, const char* title, const QString& sql) {
            QTest::addRow("%s %d", kind, number)
                << QString::fromLatin1(kind) << number << QString::fromUtf8(title) << sql;
        };
        row("zolmar", 1, "Ofuscando dados da empresa", companyMaster);
        row("zolmar", 2, "Ofuscando dados do estabelecimento",
            establishment(QStringLiteral("ESTABELECIMENTO 05-03-2020 - 14:07:09")));
        row("zolmar", 3, "Excluindo log do histórico de alteração",
            QStringLiteral("DELETE FROM SCA_HISTORICOALTERACAO"));
        row("zolmar", 5, "", QStringLiteral("DELETE FROM SCA_ZOLMAR_ESTACOES"));
        // The lower-case column name at the end is part of the expected text, since the comparison
        // is case-sensitive.
        row("zolmar", 11, "Ofuscando dados do cadastro de cliente",
            QStringLiteral("UPDATE SCA_CLIENTE SET CLI_NOME = 'CLIENTE - ' || CLI_CODIGO, "
                           "CLI_APELIDO = '', CLI_CNPJ_CIC = '', CLI_RG = '', "
                           "CLI_INSCRICAO_ESTADUAL = '', cli_dt_renovacao = NULL"));
        row("zolmar", 21, "Ofuscando nome dos usuários",
            QStringLiteral("UPDATE SCA_SENHA SET SEN_NOME = 'ZENK' || SEN_CODIGO, "
                           "SEN_SENHA = 'ABC', SEN_TIPO = 'M', SEN_ATIVO = 'S'"));
        // The two spaces before CON_CONTA_REMESSA are expected as well.
        row("zolmar", 24, "Ofuscando dados das contas",
            QStringLiteral("UPDATE SCA_CONTA SET CON_CODIGO = 'CON-' || CON_PK_CONTABANCARIA, "
                           "CON_NOME_TITULAR = 'NOME TITULAR',  CON_CONTA_REMESSA = '', "
                           "CON_NOME_EMPRESA_REMESSA = '', CON_CNPJ_REMESSA = '', "
                           "CON_NOME_EMPRESA_BOLETO = '', CON_NOME_BENEFICIARIO = '', "
                           "CON_ENDERECO_BENEFICIARIO = '', CON_CNPJ_BENEFICIARIO = ''"));
        row("zolmar", 31, "Ofuscando histórico do conta corrente do funcionário",
            QStringLiteral("UPDATE SCA_CONTAFUNCIONARIO SET CFU_OBSERVACAO = 'HISTORICO'"));
        // In SQL, joining a null to a text gives null. COALESCE turns a missing subaccount or cost
        // centre into an empty text, so the description still gets its prefix and account number.
        row("zolmar", 42, "Ofuscando nome da conta contábil",
            QStringLiteral("UPDATE SCG_PLANOCONTADETALHE SET PCD_DESCRICAO = 'CONTA - ' || "
                           "PCD_NUMERO || COALESCE(PCD_NUMERO_SUBCONTA, '') || "
                           "COALESCE(PCD_CODIGO_CENTROCUSTO, '')"));
        // The description is replaced by the row's own code, so this step needs no fixed text.
        row("zolmar", 43, "Ofuscando nome do centro de custo",
            QStringLiteral("UPDATE SCA_CENTROCUSTO SET CCU_DESCRICAO = CCU_CENTROCUSTO"));
        row("pdv", 2, "Ofuscando clientes",
            QStringLiteral("UPDATE PDV_CLIENTERESUMIDO SET CLR_NOME = 'CLIENTE' || CLR_CODIGO, "
                           "CLR_ENDERECO = 'ENDERECO', CLR_CIDADE = 'CIDADE', "
                           "CLR_BAIRRO = 'BAIRRO', CLR_CNPJ_CIC = '00000000000', "
                           "CLR_INSCRICAO_ESTADUAL = '', CLR_ENDERECO_FONE = ''"));
        row("pdv", 7, "", QStringLiteral("DELETE FROM PDV_LOG"));
        row("pdv", 8, "Ofuscando usuários",
            QStringLiteral("UPDATE PDV_USUARIORESUMIDO SET USR_NOME = 'ZENK' || USR_CODIGO, "
                           "USR_SENHA = '123'"));
        row("pdv", 9, "Ofuscando vendedores",
            QStringLiteral("UPDATE PDV_VENDEDORRESUMIDO SET VEN_NOME = 'ZENK' || VEN_CODIGO, "
                           "VEN_APELIDO = 'ZENK' || VEN_CODIGO, VEN_SENHA = '123'"));
    }

    void exactSteps() {
        QFETCH(QString, kind);
        QFETCH(int, number);
        QFETCH(QString, title);
        QFETCH(QString, statement);
        const Script script =
            kind == QLatin1String("pdv") ? pdvScript(QStringLiteral("123")) : zolmar();
        // Steps are numbered from 1 and stored from 0, so number 21 reads index 20. at() throws on
        // a number outside the script instead of reading past its end.
        const PreparationStep& step = script.at(std::size_t(number - 1));
        QCOMPARE(step.title, title);
        QCOMPARE(step.statement(), statement);
    }

    // This statement takes neither a password nor a clock. Counting " = " checks the expected
    // texts typed above: 23 columns for the company and 40 for the establishment. An empty name
    // does not alter the second count, because its assignment is still there.
    void companyMasterIsTheSameEveryRun() {
        QCOMPARE(companyMasterStatement(), companyMaster);
        QCOMPARE(companyMaster.count(QStringLiteral(" = ")), 23);
        QCOMPARE(establishment(QString()).count(QStringLiteral(" = ")), 40);
    }

    // The rows cover another separator, midnight written as 00:00:00, and an evening hour that
    // must stay on the 24-hour clock. The last days of a year and the first of another show that
    // the order is day, month, year.
    void establishmentName_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("name");
        QTest::newRow("colon") << QDate(2020, 3, 5) << QTime(14, 7, 9) << QStringLiteral(":")
                               << QStringLiteral("ESTABELECIMENTO 05-03-2020 - 14:07:09");
        QTest::newRow("dot") << QDate(2020, 3, 5) << QTime(14, 7, 9) << QStringLiteral(".")
                             << QStringLiteral("ESTABELECIMENTO 05-03-2020 - 14.07.09");
        QTest::newRow("midnight") << QDate(1999, 12, 31) << QTime(0, 0, 0) << QStringLiteral(":")
                                  << QStringLiteral("ESTABELECIMENTO 31-12-1999 - 00:00:00");
        QTest::newRow("evening") << QDate(2021, 1, 2) << QTime(23, 59, 58) << QStringLiteral(":")
                                 << QStringLiteral("ESTABELECIMENTO 02-01-2021 - 23:59:58");
    }

    void establishmentName() {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QString, separator);
        QFETCH(QString, name);
        // The leading :: picks the function under test; without it the name would mean this test
        // method.
        QCOMPARE(::establishmentName(date, time, separator), name);
        // The length is fixed: 16 characters for the word and its space, 10 for the date, 3 for "
        // - " and 8 for the time make 37. Dropping a leading zero would shorten it.
        QCOMPARE(name.size(), 37);
    }

    // The separator given by the clock goes between hours, minutes and seconds, while the dashes
    // of the date stay as they are.
    void establishmentStepUsesTheClockSeparator() {
        const Script script = zolmarScript(password, fixedClock(QStringLiteral(".")));
        QCOMPARE(script.at(1).statement(),
                 establishment(QStringLiteral("ESTABELECIMENTO 05-03-2020 - 14.07.09")));
    }

    // Building the script must not read the clock, nor may the first step. The second step reads
    // the date and then the time, once each, so the name carries the moment that step runs. The
    // total stays at 2 after all the others have produced their text.
    void clockIsReadWhenTheEstablishmentStepIsProduced() {
        QStringList readings;
        const Script script = zolmarScript(password, fixedClock(QStringLiteral(":"), &readings));
        script.at(0).statement();
        QVERIFY(readings.isEmpty());
        script.at(1).statement();
        QCOMPARE(readings, (QStringList{QStringLiteral("today"), QStringLiteral("now")}));
        for (std::size_t i = 2; i < script.size(); ++i) script[i].statement();
        QCOMPARE(readings.size(), 2);
    }

    // Each quote inside the text is doubled and the whole is put between quotes. A text of two
    // quotes therefore becomes six: four from doubling and two around them. A null QString gives
    // the empty literal.
    void sqlLiteral_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("empty") << QString() << QStringLiteral("''");
        QTest::newRow("plain") << QStringLiteral("ABC") << QStringLiteral("'ABC'");
        QTest::newRow("quote") << QStringLiteral("O'Brien") << QStringLiteral("'O''Brien'");
        QTest::newRow("only quotes") << QStringLiteral("''") << QStringLiteral("''''''");
        QTest::newRow("accents") << QString::fromUtf8("João") << QString::fromUtf8("'João'");
    }

    void sqlLiteral() {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(::sqlLiteral(text), literal);
    }

    // In dialect 3 the name goes between double quotes and a double quote inside it is doubled,
    // which keeps reserved words and lower case usable. In dialect 1 double quotes mark a string,
    // so the name is returned bare.
    void sqlIdentifier_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("reference");
        QTest::newRow("reserved word, dialect 3")
            << QStringLiteral("OFFSET") << 3 << QStringLiteral("\"OFFSET\"");
        QTest::newRow("lower case and a quote")
            << QStringLiteral("a\"b") << 3 << QStringLiteral("\"a\"\"b\"");
        QTest::newRow("dialect 1 has no quoted names")
            << QStringLiteral("OFFSET") << 1 << QStringLiteral("OFFSET");
    }

    void sqlIdentifier() {
        QFETCH(QString, name);
        QFETCH(int, dialect);
        QFETCH(QString, reference);
        // The column holds an int, and the cast turns it into the type the function takes for the
        // dialect.
        QCOMPARE(::sqlIdentifier(name, static_cast<unsigned short>(dialect)), reference);
    }

    // A password with a quote must come out doubled wherever it is written, or it would end the
    // literal early. Index 20 is Zolmar step 21, and indexes 7 and 8 are Pdv steps 8 and 9. The
    // first check includes the comma because more columns follow the password there; in the Pdv
    // steps it comes last.
    void passwordsAreQuoted() {
        const QString quote = QStringLiteral("A'B");
        const QString zolmarStep =
            zolmarScript(quote, fixedClock(QStringLiteral(":"))).at(20).statement();
        QVERIFY(zolmarStep.contains(QStringLiteral("SEN_SENHA = 'A''B', ")));
        const Script pdv = pdvScript(quote);
        QVERIFY(pdv.at(7).statement().endsWith(QStringLiteral("USR_SENHA = 'A''B'")));
        QVERIFY(pdv.at(8).statement().endsWith(QStringLiteral("VEN_SENHA = 'A''B'")));
    }

    // The separator is what stands right after the hours. In "HH 'h' mm" that is the space, not
    // the quoted letter, and in "h:mm AP" the later space plays no part. A format with nothing
    // between hours and minutes, or an empty one, falls back to a colon.
    void timeSeparatorOf_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("separator");
        QTest::newRow("pt_BR") << QStringLiteral("HH:mm") << QStringLiteral(":");
        QTest::newRow("fi") << QStringLiteral("H.mm") << QStringLiteral(".");
        QTest::newRow("en_US") << QStringLiteral("h:mm AP") << QStringLiteral(":");
        QTest::newRow("fr_CA") << QStringLiteral("HH 'h' mm") << QStringLiteral(" ");
        QTest::newRow("none") << QStringLiteral("HHmm") << QStringLiteral(":");
        QTest::newRow("empty") << QString() << QStringLiteral(":");
    }

    void timeSeparatorOf() {
        QFETCH(QString, format);
        QFETCH(QString, separator);
        QCOMPARE(::timeSeparatorOf(format), separator);
    }
};

QTEST_GUILESS_MAIN(TestScripts)
#include "test_scripts.moc"
