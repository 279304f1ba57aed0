/*
 * Builds, in running order, the SQL that overwrites or empties the ZOLMAR tables holding names,
 * documents, contacts and stored files. Steps whose text never varies stand in two constant
 * tables; the company, establishment and user steps are composed by functions, the first two from
 * tables of columns and values. zolmarScript joins these pieces and runs nothing itself: each step
 * gives its statement when asked for it. Only the establishment step computes its text at that
 * moment, from the clock it carries.
 */
#include "ZolmarScript.h"

#include "SqlText.h"

namespace {

// The column goes into the SQL as it stands, so it must be a plain identifier. The value is the
// bare text, without quotes: assignments() adds them, and an empty value sets the column to '',
// not to NULL.
struct ColumnValue {
    const char* column;
    const char* value;
};

// Step 1, after EMM_NOME.
const ColumnValue companyMasterColumns[] = {
    {"EMM_NOME_CONTADOR", "NOME CONTADOR"},
    {"EMM_NOME_TITULAR", "NOME TITULAR"},
    {"EMM_CRC_CONTADOR", "0000000000"},
    {"EMM_SEQ_CRC_CONTADOR", ""},
    {"EMM_INSCRICAO_ESTADUAL", ""},
    {"EMM_INSCRICAO_MUNICIPAL", ""},
    {"EMM_ENDERECO", "ENDERECO"},
    {"EMM_NUMERO", "999999"},
    {"EMM_COMPLEMENTO", ""},
    {"EMM_BAIRRO", "BAIRRO"},
    {"EMM_CEP", "99999999"},
    {"EMM_CONTADOR_CPF", ""},
    {"EMM_CONTADOR_CNPJ_ESCRITORIO", ""},
    {"EMM_CONTADOR_ENDERECO", "ENDERECO"},
    {"EMM_CONTADOR_BAIRRO", "BAIRRO"},
    {"EMM_CONTADOR_CEP", "99999999"},
    {"EMM_CONTADOR_FONE", ""},
    {"EMM_CONTADOR_FAX", ""},
    {"EMM_CONTADOR_EMAIL", ""},
    {"EMM_CPF_TITULAR", ""},
    {"EMM_ADMINISTRADOR_NOME", ""},
    {"EMM_ADMINISTRADOR_CPF", ""},
};

// Step 2, after EMP_NOME.
const ColumnValue establishmentColumns[] = {
    {"EMP_RESPONSAVEL", "RESPONSAVEL"},
    {"EMP_ENDERECO", "ENDERECO"},
    {"EMP_NUMERO", "999999"},
    {"EMP_COMPLEMENTO", ""},
    {"EMP_BAIRRO", "BAIRRO"},
    {"EMP_CNPJ", ""},
    {"EMP_INSC_ESTADUAL", ""},
    {"EMP_INSC_MUNICIPAL", ""},
    {"EMP_FONE", ""},
    {"EMP_FAX", ""},
    {"EMP_CEP", "99999999"},
    {"EMP_INF_ADICIONAIS_NF_SERVICO", ""},
    {"EMP_ENDERECO_COBRANCA", "ENDERECO COBRANCA"},
    {"EMP_NUMERO_COBRANCA", "8888"},
    {"EMP_COMPLEMENTO_COBRANCA", ""},
    {"EMP_BAIRRO_COBRANCA", "BAIRRO COBRANCA"},
    {"EMP_CIDADE_COBRANCA", ""},
    {"EMP_CEP_COBRANCA", "99999999"},
    {"EMP_RAMO_ATIVIDADE", ""},
    {"EMP_EMAIL", ""},
    {"EMP_SFT_OBS_NF_LINHA1", ""},
    {"EMP_SFT_OBS_NF_LINHA2", ""},
    {"EMP_SFT_OBS_NF_LINHA3", ""},
    {"EMP_SFT_OBS_NF_LINHA4", ""},
    {"EMP_NR_CERTIFICADO_DIGITAL", ""},
    {"EMP_SFT_DAV_OS_MSG_IMPRESSAO", ""},
    {"EMP_NOME_FANTASIA", "NOME FANTASIA"},
    {"EMP_HOME_PAGE", ""},
    {"EMP_SFT_OBS_NFSERVICO_LINHA1", ""},
    {"EMP_SFT_OBS_NFSERVICO_LINHA2", ""},
    {"EMP_SFT_OBS_NFSERVICO_LINHA3", ""},
    {"EMP_SFT_OBS_NFSERVICO_LINHA4", ""},
    {"EMP_SCT_OBS_LINHA1", ""},
    {"EMP_SCT_OBS_LINHA2", ""},
    {"EMP_SFT_LOCAL_ARQUIVO_SITE", ""},
    {"EMP_CERTIFICADO_DIGITAL_SENHA", ""},
    {"EMP_NUMERO_CSC_NFCE", ""},
    {"EMP_SLF_NRO_CERT_DIGITAL_A3", ""},
    {"EMP_NR_CERTIFICADODIGITAL_NFCE", ""},
};

// Position here decides the step's place in the run, so the numbers at the line ends hold only
// while no entry is added, moved or removed. effectOf reads these texts back: a DELETE given a
// WHERE clause or a closing semicolon would no longer match and would count as None. No expression
// reads a column its own statement sets, which is what lets each UPDATE be checked afterwards.
// Building the new text from another column, as in 'FUNC - ' || FUN_CODIGO, gives a row with code
// 12 the name "FUNC - 12".
const FixedStepText stepsBeforeUsers[] = {
    {"Excluindo log do histórico de alteração", "DELETE FROM SCA_HISTORICOALTERACAO"},  // 3
    {"", "DELETE FROM SCA_DISPOSITIVO_MOBILE"},                                         // 4
    {"", "DELETE FROM SCA_ZOLMAR_ESTACOES"},                                            // 5
    {"Ofuscando nome do grupo da empresa",
     "UPDATE SCA_GRUPOEMPRESA SET GEM_DESCRICAO = 'QUINTALVORA SOFTWARES'"},  // 6
    {"Ofuscando nome dos eventos",
     "UPDATE SCA_EVENTOANALITICO SET EAN_DESCRICAO = EAN_PK_EVENTOANALITICO"},  // 7
    {"Ofuscando nome das aplicações",
     "UPDATE SCA_APLICACAO SET APL_DESCRICAO = 'APLICACAO - ' || APL_PK_APLICACAO"},  // 8
    {"Ofuscando nome dos funcionários",
     "UPDATE SCA_FUNCIONARIO SET FUN_NOME = 'FUNC - ' || FUN_CODIGO, FUN_APELIDO = FUN_CODIGO, "
     "FUN_ENDERECO = '', FUN_SENHA = FUN_CODIGO, FUN_CEP = '', FUN_TELEFONE_RESIDENCIAL = '', "
     "FUN_TELEFONE_CELULAR = '', FUN_TELEFONE_EMPRESA = '', FUN_EMAIL = '', FUN_CPF = ''"},  // 9
    {"Ofuscando cadastro de endereços do correio",
     "UPDATE SCA_ENDERECOCORREIO SET ECO_ENDERECO = ECO_PK_ENDERECOCORREIO, ECO_CEP = "
     "'00000000'"},  // 10
    {"Ofuscando dados do cadastro de cliente",
     "UPDATE SCA_CLIENTE SET CLI_NOME = 'CLIENTE - ' || CLI_CODIGO, CLI_APELIDO = '', CLI_CNPJ_CIC "
     "= '', CLI_RG = '', CLI_INSCRICAO_ESTADUAL = '', cli_dt_renovacao = NULL"},  // 11
    {"", "UPDATE SCA_CONTATOCLIENTE SET CCI_NOME = CCI_PK_CONTATOCLIENTE"},       // 12
    {"", "DELETE FROM SCA_DEPENDENTECLIENTE"},                                    // 13
    {"", "DELETE FROM SCA_COMPLEMENTOCLIENTE"},                                   // 14
    {"", "DELETE FROM SCA_IMOVEISCLIENTE"},                                       // 15
    {"", "DELETE FROM SCA_OBSERVACAOCLIENTE"},                                    // 16
    {"Ofuscando dados da cadastro de fornecedor",
     "UPDATE SCA_FORNECEDOR SET FOR_NOME = 'FORNECEDOR - ' || FOR_CODIGO, FOR_NOME_FANTASIA = '', "
     "FOR_CNPJ_CIC = '', FOR_RG = '', FOR_INSCRICAO_ESTADUAL = ''"},               // 17
    {"", "UPDATE SCA_CONTATOFORNECEDOR SET CFO_NOME = CFO_PK_CONTATOFORNECEDOR"},  // 18
    {"", "DELETE FROM SCA_IMOVEISFORNECEDOR"},                                     // 19
    {"Ofuscando nome dos produtos",
     "UPDATE SCA_ITEM SET ITE_DESCRICAO = 'PRODUTO - ' || ITE_CODIGO_ALTERNATIVO"},  // 20
};

// These follow the users' step, so the first entry is step 22. Neighbouring string pieces are
// joined with nothing between them, so a space at a break must be kept: "'NOME " and "TITULAR'"
// make 'NOME TITULAR'. In step 42 the COALESCE calls matter because || with a NULL operand gives
// NULL: with PCD_NUMERO 11, no PCD_NUMERO_SUBCONTA and PCD_CODIGO_CENTROCUSTO 05, the text is
// "CONTA - 1105" instead of NULL.
const FixedStepText stepsAfterUsers[] = {
    {"Ofuscando nome dos grupos de produto",
     "UPDATE SCA_GRUPOPRODUTOS SET GPR_DESCRICAO = 'GRUPO - ' || GPR_CODIGO"},  // 22
    {"Ofuscando nome dos sub grupos do produto",
     "UPDATE SCA_SUBGRUPO SET SGR_DESCRICAO = 'SUBGRUPO - ' || SGR_CODIGO"},  // 23
    {"Ofuscando dados das contas",
     "UPDATE SCA_CONTA SET CON_CODIGO = 'CON-' || CON_PK_CONTABANCARIA, CON_NOME_TITULAR = 'NOME "
     "TITULAR',  CON_CONTA_REMESSA = '', CON_NOME_EMPRESA_REMESSA = '', CON_CNPJ_REMESSA = '', "
     "CON_NOME_EMPRESA_BOLETO = '', CON_NOME_BENEFICIARIO = '', CON_ENDERECO_BENEFICIARIO = '', "
     "CON_CNPJ_BENEFICIARIO = ''"},  // 24
    {"Ofuscando histórico do contas a pagar",
     "UPDATE SCA_PARCELACONTAAPAGAR SET PCP_OBSERVACAO = 'OBSERVACAO'"},  // 25
    {"Ofuscando histórico do contas a receber",
     "UPDATE SCA_PARCELACONTAARECEBER SET PCR_OBSERVACAO = 'OBSERVACAO'"},  // 26
    {"Ofuscando histórico da baixa do contas a pagar",
     "UPDATE SCA_BAIXACONTAAPAGAR SET BCP_HISTORICO = 'HISTORICO'"},  // 27
    {"Ofuscando histórico da baixa do contas a receber",
     "UPDATE SCA_BAIXACONTAARECEBER SET BCR_HISTORICO = 'HISTORICO', BCR_OBSERVACAO = ''"},  // 28
    {"Ofuscando histórico do conta corrente",
     "UPDATE SCA_CONTACORRENTE SET CCO_OBSERVACAO = 'HISTORICO'"},  // 29
    {"Ofuscando histórico do conta corrente do fornecedor",
     "UPDATE SCA_CONTACORRENTEFORNECEDOR SET CCF_OBSERVACAO = 'HISTORICO'"},  // 30
    {"Ofuscando histórico do conta corrente do funcionário",
     "UPDATE SCA_CONTAFUNCIONARIO SET CFU_OBSERVACAO = 'HISTORICO'"},  // 31
    {"Ofuscando histórico do lançamento bancário",
     "UPDATE SCA_LANCAMENTO SET LAN_HISTORICO = 'HISTORICO'"},  // 32
    {"Ofuscando descrição dos itens da nota de entrada",
     "UPDATE SCA_ITEMNFENTRADA SET INE_DESCRICAO = INE_PK_ITEMNFENTRADA"},  // 33
    {"Ofuscando dados da nota fiscal emitida",
     "UPDATE SCA_NOTAFISCALSAIDA SET NFS_CLIENTE_NOME = '', NFS_CLIENTE_CNPJ_CPF = '', "
     "NFS_CLIENTE_INSCEST_RG = '', NFS_CLIENTE_ENDERECO = '', NFS_CLIENTE_CEP = '', "
     "NFS_CLIENTE_TELEFONE = '', NFS_CLIENTE_EMAIL = ''"},  // 34
    {"Ofuscando histórico do lançamento gerencial",
     "UPDATE SCA_LANCAMENTOGERENCIALDETALHE SET LCG_HISTORICO = 'HISTORICO GERENCIAL'"},  // 35
    {"Ofuscando histórico do lançamento contábil",
     "UPDATE SCG_LANCAMENTOCONTABILDETALHE SET LCD_HISTORICO = 'HISTORICO CONTABIL'"},  // 36
    {"Excluindo xml do cte", "DELETE FROM SCA_XMLCTE"},                                 // 37
    {"Excluindo xml do mdfe", "DELETE FROM SCA_XMLMDFE"},                               // 38
    {"Excluindo xml da nota entrada", "DELETE FROM SCA_XMLNFENTRADA"},                  // 39
    {"Excluindo xml da nota fiscal emitida", "DELETE FROM SCA_XMLNFSAIDA"},             // 40
    {"Excluindo arquivos anexos (armazenamento de arquivos)",
     "DELETE FROM SCA_ARMAZENAMENTO_ARQUIVOS"},  // 41
    {"Ofuscando nome da conta contábil",
     "UPDATE SCG_PLANOCONTADETALHE SET PCD_DESCRICAO = 'CONTA - ' || PCD_NUMERO || "
     "COALESCE(PCD_NUMERO_SUBCONTA, '') || COALESCE(PCD_CODIGO_CENTROCUSTO, '')"},  // 42
    {"Ofuscando nome do centro de custo",
     "UPDATE SCA_CENTROCUSTO SET CCU_DESCRICAO = CCU_CENTROCUSTO"},  // 43
};

// ", COLUMN = 'value'" for each column, in table order.
template <std::size_t N>
QString assignments(const ColumnValue (&columns)[N]) {
    // Each piece starts with a comma, so the result can only follow a first assignment, which both
    // callers write themselves. {"EMM_BAIRRO", "BAIRRO"} becomes , EMM_BAIRRO = 'BAIRRO'. Digits
    // such as 999999 are quoted too, and the server converts them to the column's type.
    QString sql;
    for (const ColumnValue& c : columns)
        sql += QStringLiteral(", ") + QLatin1String(c.column) + QStringLiteral(" = ") +
               sqlLiteral(QString::fromUtf8(c.value));
    return sql;
}

// Pads with zeros to at least two digits: 7 gives "07", 12 stays "12". A longer number is not cut.
QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Every user gets the same password, while the name stays distinct through SEN_CODIGO: code 7
// becomes ZENK7. The password must go through sqlLiteral, which doubles a single quote in it (O'K
// is written 'O''K'); pasted in directly, that quote would end the literal early.
QString usersStatement(const QString& userResetPassword) {
    return QStringLiteral("UPDATE SCA_SENHA SET SEN_NOME = 'ZENK' || SEN_CODIGO, SEN_SENHA = ") +
           sqlLiteral(userResetPassword) + QStringLiteral(", SEN_TIPO = 'M', SEN_ATIVO = 'S'");
}

}  // namespace

// The server joins the name for each row, so the row with key 3 becomes "EMPRESA 3"; the space
// inside the literal separates the two. The key is only read, never set, so the result can still
// be checked after the run.
QString companyMasterStatement() {
    return QStringLiteral("UPDATE SCA_EMPRESAMASTER SET   EMM_NOME = ") +
           sqlLiteral(QStringLiteral("EMPRESA ")) + QStringLiteral(" || EMM_PK_EMPRESAMASTER") +
           assignments(companyMasterColumns);
}

// 7 March 2024 at 09:05:03 with ":" gives "ESTABELECIMENTO 07-03-2024 - 09:05:03", 37 characters;
// a longer separator counts twice, as it stands both before the minutes and before the seconds.
QString establishmentName(const QDate& date, const QTime& time, const QString& timeSeparator) {
    // Built by hand rather than with a time format, so the separator is used as it is
    // (a format string would read letters or quotes in it as format codes).
    return QStringLiteral("ESTABELECIMENTO ") + twoDigits(date.day()) + QLatin1Char('-') +
           twoDigits(date.month()) + QLatin1Char('-') +
           QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + QStringLiteral(" - ") +
           twoDigits(time.hour()) + timeSeparator + twoDigits(time.minute()) + timeSeparator +
           twoDigits(time.second());
}

// Makes both the statement that runs, with the dated name, and the step's shape, with a bare one,
// so the two can't drift apart in table or columns. Every row gets the same name.
QString establishmentStatement(const QString& name) {
    return QStringLiteral("UPDATE SCA_EMPRESA SET   EMP_NOME = ") + sqlLiteral(name) +
           assignments(establishmentColumns);
}

// Building the script calls none of the clock's functions. All three must be set by the time step
// 2 is asked for its statement, since calling an empty std::function throws. That step holds its
// own copy of the clock, because the default argument is a temporary that is gone once the call's
// full expression ends.
Script zolmarScript(const QString& userResetPassword, const RunClock& clock) {
    Script script;
    script.push_back(
        fixedStep(QStringLiteral("Ofuscando dados da empresa"), companyMasterStatement()));
    // The establishment name carries the moment its own step is handed over: the clock is
    // read then, date first, and not when the script is built.
    script.push_back({QStringLiteral("Ofuscando dados do estabelecimento"),
                      [clock] {
                          // Separate variables fix the order of the two readings: as arguments of
                          // one call, C++ would leave open which runs first. Asking for the
                          // statement again reads the clock again and can give another name.
                          const QDate date = clock.today();
                          const QTime time = clock.now();
                          return establishmentStatement(
                              establishmentName(date, time, clock.timeSeparator()));
                      },
                      establishmentStatement(QStringLiteral("ESTABELECIMENTO"))});
    appendFixedSteps(script, stepsBeforeUsers);
    // Step 21 stands between the two tables because its text depends on the password given for
    // this run, which a constant table can't hold. fixedStep also keeps this text as the step's
    // shape, so the password is in both.
    script.push_back(fixedStep(QString::fromUtf8("Ofuscando nome dos usuários"),
                               usersStatement(userResetPassword)));
    appendFixedSteps(script, stepsAfterUsers);
    return script;
}
