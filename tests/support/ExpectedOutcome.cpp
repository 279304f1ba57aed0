#include "ExpectedOutcome.h"

namespace {

QString literal(QString text) {
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// A key or code as the server writes it into a text column.
QString asText(const char* column) {
    return QStringLiteral("CAST(%1 AS VARCHAR(20))").arg(QLatin1String(column));
}

const QString empty = QStringLiteral("''");
const QString null = QStringLiteral("NULL");

// Every column named (blank-separated) must equal the same expression.
void expect(QList<ExpectedColumn>& columns, const char* table, const char* names,
            const QString& expression) {
    for (const QString& name : QString::fromLatin1(names).split(QLatin1Char(' ')))
        columns.append({QString::fromLatin1(table), name, expression});
}
void expect(QList<ExpectedColumn>& columns, const char* table, const char* names,
            const char* expression) {
    expect(columns, table, names, QString::fromUtf8(expression));
}

QStringList utf8(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts) list.append(QString::fromUtf8(text));
    return list;
}

}  // namespace

ExpectedOutcome zolmarOutcome(const QString& userResetPassword, const QString& establishmentName) {
    ExpectedOutcome o;
    o.titles = utf8({"Ofuscando dados da empresa",
                     "Ofuscando dados do estabelecimento",
                     "Excluindo log do histórico de alteração",
                     "Ofuscando nome do grupo da empresa",
                     "Ofuscando nome dos eventos",
                     "Ofuscando nome das aplicações",
                     "Ofuscando nome dos funcionários",
                     "Ofuscando cadastro de endereços do correio",
                     "Ofuscando dados do cadastro de cliente",
                     "Ofuscando dados da cadastro de fornecedor",
                     "Ofuscando nome dos produtos",
                     "Ofuscando nome dos usuários",
                     "Ofuscando nome dos grupos de produto",
                     "Ofuscando nome dos sub grupos do produto",
                     "Ofuscando dados das contas",
                     "Ofuscando histórico do contas a pagar",
                     "Ofuscando histórico do contas a receber",
                     "Ofuscando histórico da baixa do contas a pagar",
                     "Ofuscando histórico da baixa do contas a receber",
                     "Ofuscando histórico do conta corrente",
                     "Ofuscando histórico do conta corrente do fornecedor",
                     "Ofuscando histórico do conta corrente do funcionário",
                     "Ofuscando histórico do lançamento bancário",
                     "Ofuscando descrição dos itens da nota de entrada",
                     "Ofuscando dados da nota fiscal emitida",
                     "Ofuscando histórico do lançamento gerencial",
                     "Ofuscando histórico do lançamento contábil",
                     "Excluindo xml do cte",
                     "Excluindo xml do mdfe",
                     "Excluindo xml da nota entrada",
                     "Excluindo xml da nota fiscal emitida",
                     "Excluindo arquivos anexos (armazenamento de arquivos)",
                     "Ofuscando nome da conta contábil",
                     "Ofuscando nome do centro de custo"});

    auto& c = o.columns;
    const char* master = "SCA_EMPRESAMASTER";
    expect(c, master, "EMM_NOME", "'EMPRESA ' || EMM_PK_EMPRESAMASTER");
    expect(c, master, "EMM_NOME_CONTADOR", "'NOME CONTADOR'");
    expect(c, master, "EMM_NOME_TITULAR", "'NOME TITULAR'");
    expect(c, master, "EMM_CRC_CONTADOR", "'0000000000'");
    expect(c, master, "EMM_ENDERECO EMM_CONTADOR_ENDERECO", "'ENDERECO'");
    expect(c, master, "EMM_NUMERO", "'999999'");
    expect(c, master, "EMM_BAIRRO EMM_CONTADOR_BAIRRO", "'BAIRRO'");
    expect(c, master, "EMM_CEP EMM_CONTADOR_CEP", "'99999999'");
    expect(c, master,
           "EMM_SEQ_CRC_CONTADOR EMM_INSCRICAO_ESTADUAL EMM_INSCRICAO_MUNICIPAL EMM_COMPLEMENTO "
           "EMM_CONTADOR_CPF EMM_CONTADOR_CNPJ_ESCRITORIO EMM_CONTADOR_FONE EMM_CONTADOR_FAX "
           "EMM_CONTADOR_EMAIL EMM_CPF_TITULAR EMM_ADMINISTRADOR_NOME EMM_ADMINISTRADOR_CPF",
           empty);

    const char* establishment = "SCA_EMPRESA";
    expect(c, establishment, "EMP_NOME", literal(establishmentName));
    expect(c, establishment, "EMP_RESPONSAVEL", "'RESPONSAVEL'");
    expect(c, establishment, "EMP_ENDERECO", "'ENDERECO'");
    expect(c, establishment, "EMP_NUMERO", "'999999'");
    expect(c, establishment, "EMP_BAIRRO", "'BAIRRO'");
    expect(c, establishment, "EMP_CEP EMP_CEP_COBRANCA", "'99999999'");
    expect(c, establishment, "EMP_ENDERECO_COBRANCA", "'ENDERECO COBRANCA'");
    expect(c, establishment, "EMP_NUMERO_COBRANCA", "'8888'");
    expect(c, establishment, "EMP_BAIRRO_COBRANCA", "'BAIRRO COBRANCA'");
    expect(c, establishment, "EMP_NOME_FANTASIA", "'NOME FANTASIA'");
    expect(c, establishment,
           "EMP_COMPLEMENTO EMP_CNPJ EMP_INSC_ESTADUAL EMP_INSC_MUNICIPAL EMP_FONE EMP_FAX "
           "EMP_INF_ADICIONAIS_NF_SERVICO EMP_COMPLEMENTO_COBRANCA EMP_CIDADE_COBRANCA "
           "EMP_RAMO_ATIVIDADE EMP_EMAIL EMP_SFT_OBS_NF_LINHA1 EMP_SFT_OBS_NF_LINHA2 "
           "EMP_SFT_OBS_NF_LINHA3 EMP_SFT_OBS_NF_LINHA4 EMP_NR_CERTIFICADO_DIGITAL "
           "EMP_SFT_DAV_OS_MSG_IMPRESSAO EMP_HOME_PAGE EMP_SFT_OBS_NFSERVICO_LINHA1 "
           "EMP_SFT_OBS_NFSERVICO_LINHA2 EMP_SFT_OBS_NFSERVICO_LINHA3 "
           "EMP_SFT_OBS_NFSERVICO_LINHA4 EMP_SCT_OBS_LINHA1 EMP_SCT_OBS_LINHA2 "
           "EMP_SFT_LOCAL_ARQUIVO_SITE EMP_CERTIFICADO_DIGITAL_SENHA EMP_NUMERO_CSC_NFCE "
           "EMP_SLF_NRO_CERT_DIGITAL_A3 EMP_NR_CERTIFICADODIGITAL_NFCE",
           empty);

    expect(c, "SCA_GRUPOEMPRESA", "GEM_DESCRICAO", "'QUINTALVORA SOFTWARES'");
    expect(c, "SCA_EVENTOANALITICO", "EAN_DESCRICAO", asText("EAN_PK_EVENTOANALITICO"));
    expect(c, "SCA_APLICACAO", "APL_DESCRICAO", "'APLICACAO - ' || APL_PK_APLICACAO");
    expect(c, "SCA_FUNCIONARIO", "FUN_NOME", "'FUNC - ' || FUN_CODIGO");
    expect(c, "SCA_FUNCIONARIO", "FUN_APELIDO FUN_SENHA", asText("FUN_CODIGO"));
    expect(c, "SCA_FUNCIONARIO",
           "FUN_ENDERECO FUN_CEP FUN_TELEFONE_RESIDENCIAL FUN_TELEFONE_CELULAR "
           "FUN_TELEFONE_EMPRESA FUN_EMAIL FUN_CPF",
           empty);
    expect(c, "SCA_ENDERECOCORREIO", "ECO_ENDERECO", asText("ECO_PK_ENDERECOCORREIO"));
    expect(c, "SCA_ENDERECOCORREIO", "ECO_CEP", "'00000000'");
    expect(c, "SCA_CLIENTE", "CLI_NOME", "'CLIENTE - ' || CLI_CODIGO");
    expect(c, "SCA_CLIENTE", "CLI_APELIDO CLI_CNPJ_CIC CLI_RG CLI_INSCRICAO_ESTADUAL", empty);
    expect(c, "SCA_CLIENTE", "CLI_DT_RENOVACAO", null);
    expect(c, "SCA_CONTATOCLIENTE", "CCI_NOME", asText("CCI_PK_CONTATOCLIENTE"));
    expect(c, "SCA_FORNECEDOR", "FOR_NOME", "'FORNECEDOR - ' || FOR_CODIGO");
    expect(c, "SCA_FORNECEDOR", "FOR_NOME_FANTASIA FOR_CNPJ_CIC FOR_RG FOR_INSCRICAO_ESTADUAL",
           empty);
    expect(c, "SCA_CONTATOFORNECEDOR", "CFO_NOME", asText("CFO_PK_CONTATOFORNECEDOR"));
    expect(c, "SCA_ITEM", "ITE_DESCRICAO", "'PRODUTO - ' || ITE_CODIGO_ALTERNATIVO");
    expect(c, "SCA_SENHA", "SEN_NOME", "'ZENK' || SEN_CODIGO");
    expect(c, "SCA_SENHA", "SEN_SENHA", literal(userResetPassword));
    expect(c, "SCA_SENHA", "SEN_TIPO", "'M'");
    expect(c, "SCA_SENHA", "SEN_ATIVO", "'S'");
    expect(c, "SCA_GRUPOPRODUTOS", "GPR_DESCRICAO", "'GRUPO - ' || GPR_CODIGO");
    expect(c, "SCA_SUBGRUPO", "SGR_DESCRICAO", "'SUBGRUPO - ' || SGR_CODIGO");
    expect(c, "SCA_CONTA", "CON_CODIGO", "'CON-' || CON_PK_CONTABANCARIA");
    expect(c, "SCA_CONTA", "CON_NOME_TITULAR", "'NOME TITULAR'");
    expect(c, "SCA_CONTA",
           "CON_CONTA_REMESSA CON_NOME_EMPRESA_REMESSA CON_CNPJ_REMESSA CON_NOME_EMPRESA_BOLETO "
           "CON_NOME_BENEFICIARIO CON_ENDERECO_BENEFICIARIO CON_CNPJ_BENEFICIARIO",
           empty);
    expect(c, "SCA_PARCELACONTAAPAGAR", "PCP_OBSERVACAO", "'OBSERVACAO'");
    expect(c, "SCA_PARCELACONTAARECEBER", "PCR_OBSERVACAO", "'OBSERVACAO'");
    expect(c, "SCA_BAIXACONTAAPAGAR", "BCP_HISTORICO", "'HISTORICO'");
    expect(c, "SCA_BAIXACONTAARECEBER", "BCR_HISTORICO", "'HISTORICO'");
    expect(c, "SCA_BAIXACONTAARECEBER", "BCR_OBSERVACAO", empty);
    expect(c, "SCA_CONTACORRENTE", "CCO_OBSERVACAO", "'HISTORICO'");
    expect(c, "SCA_CONTACORRENTEFORNECEDOR", "CCF_OBSERVACAO", "'HISTORICO'");
    expect(c, "SCA_CONTAFUNCIONARIO", "CFU_OBSERVACAO", "'HISTORICO'");
    expect(c, "SCA_LANCAMENTO", "LAN_HISTORICO", "'HISTORICO'");
    expect(c, "SCA_ITEMNFENTRADA", "INE_DESCRICAO", asText("INE_PK_ITEMNFENTRADA"));
    expect(c, "SCA_NOTAFISCALSAIDA",
           "NFS_CLIENTE_NOME NFS_CLIENTE_CNPJ_CPF NFS_CLIENTE_INSCEST_RG NFS_CLIENTE_ENDERECO "
           "NFS_CLIENTE_CEP NFS_CLIENTE_TELEFONE NFS_CLIENTE_EMAIL",
           empty);
    expect(c, "SCA_LANCAMENTOGERENCIALDETALHE", "LCG_HISTORICO", "'HISTORICO GERENCIAL'");
    expect(c, "SCG_LANCAMENTOCONTABILDETALHE", "LCD_HISTORICO", "'HISTORICO CONTABIL'");
    expect(c, "SCG_PLANOCONTADETALHE", "PCD_DESCRICAO",
           "'CONTA - ' || PCD_NUMERO || COALESCE(PCD_NUMERO_SUBCONTA, '') || "
           "COALESCE(PCD_CODIGO_CENTROCUSTO, '')");
    expect(c, "SCA_CENTROCUSTO", "CCU_DESCRICAO", asText("CCU_CENTROCUSTO"));

    o.emptiedTables =
        utf8({"SCA_HISTORICOALTERACAO", "SCA_DISPOSITIVO_MOBILE", "SCA_ZOLMAR_ESTACOES",
              "SCA_DEPENDENTECLIENTE", "SCA_COMPLEMENTOCLIENTE", "SCA_IMOVEISCLIENTE",
              "SCA_OBSERVACAOCLIENTE", "SCA_IMOVEISFORNECEDOR", "SCA_XMLCTE", "SCA_XMLMDFE",
              "SCA_XMLNFENTRADA", "SCA_XMLNFSAIDA", "SCA_ARMAZENAMENTO_ARQUIVOS"});

    // A NULL account number gives a NULL description; a NULL sub-account or cost centre
    // counts as empty.
    o.extraRows = utf8({
        "INSERT INTO SCG_PLANOCONTADETALHE (PCD_PK_PLANOCONTADETALHE, PCD_NUMERO, "
        "PCD_NUMERO_SUBCONTA, PCD_CODIGO_CENTROCUSTO, PCD_DESCRICAO) "
        "VALUES (1001, NULL, '01', 'CC9', 'Caixa da Matriz')",
        "INSERT INTO SCG_PLANOCONTADETALHE (PCD_PK_PLANOCONTADETALHE, PCD_NUMERO, "
        "PCD_NUMERO_SUBCONTA, PCD_CODIGO_CENTROCUSTO, PCD_DESCRICAO) "
        "VALUES (1002, 7, NULL, NULL, 'Banco do Sul')",
        "INSERT INTO SCG_PLANOCONTADETALHE (PCD_PK_PLANOCONTADETALHE, PCD_NUMERO, "
        "PCD_NUMERO_SUBCONTA, PCD_CODIGO_CENTROCUSTO, PCD_DESCRICAO) "
        "VALUES (1003, 7, NULL, 'CC9', 'Banco do Norte')",
        "INSERT INTO SCG_PLANOCONTADETALHE (PCD_PK_PLANOCONTADETALHE, PCD_NUMERO, "
        "PCD_NUMERO_SUBCONTA, PCD_CODIGO_CENTROCUSTO, PCD_DESCRICAO) "
        "VALUES (1004, 7, '01', NULL, 'Caixa da Filial')",
    });
    const QString plan = QStringLiteral("SCG_PLANOCONTADETALHE");
    const QString planKey = QStringLiteral("PCD_PK_PLANOCONTADETALHE");
    const QString description = QStringLiteral("PCD_DESCRICAO");
    o.rows = {
        {plan, planKey, 1001, description, QVariant()},
        {plan, planKey, 1002, description, QStringLiteral("CONTA - 7")},
        {plan, planKey, 1003, description, QStringLiteral("CONTA - 7CC9")},
        {plan, planKey, 1004, description, QStringLiteral("CONTA - 701")},
        {QStringLiteral("SCA_EMPRESAMASTER"), QStringLiteral("EMM_PK_EMPRESAMASTER"), 2,
         QStringLiteral("EMM_NOME"), QStringLiteral("EMPRESA 2")},
        {QStringLiteral("SCA_CLIENTE"), QStringLiteral("CLI_PK_CLIENTE"), 1,
         QStringLiteral("CLI_NOME"), QStringLiteral("CLIENTE - 1003")},
        {QStringLiteral("SCA_FUNCIONARIO"), QStringLiteral("FUN_PK_FUNCIONARIO"), 2,
         QStringLiteral("FUN_APELIDO"), QStringLiteral("1006")},
        {QStringLiteral("SCA_EVENTOANALITICO"), QStringLiteral("EAN_PK_EVENTOANALITICO"), 3,
         QStringLiteral("EAN_DESCRICAO"), QStringLiteral("3")},
    };
    return o;
}

ExpectedOutcome pdvOutcome(const QString& pdvResetPassword) {
    ExpectedOutcome o;
    o.titles = utf8({"Ofuscando cliente inadimplente", "Ofuscando clientes",
                     "Ofuscando dependentes", "Ofuscando empresa", "Ofuscando estabelecimentos",
                     "Ofuscando produtos", "Ofuscando usuários", "Ofuscando vendedores"});

    const QString document = QStringLiteral("'00000000000'");
    auto& c = o.columns;
    expect(c, "PDV_CLIENTEINAD", "CLN_CNPJ_CIC", document);
    expect(c, "PDV_CLIENTEINAD", "CLN_NOME", "'INADIMPLENTE'");
    expect(c, "PDV_CLIENTERESUMIDO", "CLR_NOME", "'CLIENTE' || CLR_CODIGO");
    expect(c, "PDV_CLIENTERESUMIDO", "CLR_ENDERECO", "'ENDERECO'");
    expect(c, "PDV_CLIENTERESUMIDO", "CLR_CIDADE", "'CIDADE'");
    expect(c, "PDV_CLIENTERESUMIDO", "CLR_BAIRRO", "'BAIRRO'");
    expect(c, "PDV_CLIENTERESUMIDO", "CLR_CNPJ_CIC", document);
    expect(c, "PDV_CLIENTERESUMIDO", "CLR_INSCRICAO_ESTADUAL CLR_ENDERECO_FONE", empty);
    expect(c, "PDV_DEPENDENTE", "DEP_NOME", "'DEPENDENTE' || DEP_CODIGO_CLIENTE");
    expect(c, "PDV_DEPENDENTE", "DEP_ENDERECO", "'ENDERECO'");
    expect(c, "PDV_DEPENDENTE", "DEP_CIDADE", "'CIDADE'");
    expect(c, "PDV_DEPENDENTE", "DEP_BAIRRO", "'BAIRRO'");
    expect(c, "PDV_DEPENDENTE", "DEP_CNPJ_CIC", document);
    expect(c, "PDV_DEPENDENTE", "DEP_TELEFONE", empty);
    expect(c, "PDV_EMPRESA", "EMP_DESCRICAO", "'EMPRESA' || EMP_CODIGO");
    expect(c, "PDV_ESTABELECIMENTORESUMIDO", "ESR_DESCRICAO", "'ESTAB' || ESR_CODIGO");
    expect(c, "PDV_ESTABELECIMENTORESUMIDO", "ESR_ENDERECO", "'ENDERECO'");
    expect(c, "PDV_ESTABELECIMENTORESUMIDO", "ESR_CIDADE", "'CIDADE'");
    expect(c, "PDV_ESTABELECIMENTORESUMIDO", "ESR_BAIRRO", "'BAIRRO'");
    expect(c, "PDV_ESTABELECIMENTORESUMIDO", "ESR_NR_CERTIFICADO_DIGITAL", empty);
    expect(c, "PDV_ITENSRESUMIDO", "ITR_DESCRICAO", "'PRODUTO' || ITR_CODIGO");
    expect(c, "PDV_ITENSRESUMIDO", "ITR_DESCRICAO_GRUPO", "'GRUPO'");
    expect(c, "PDV_USUARIORESUMIDO", "USR_NOME", "'ZENK' || USR_CODIGO");
    expect(c, "PDV_USUARIORESUMIDO", "USR_SENHA", literal(pdvResetPassword));
    expect(c, "PDV_VENDEDORRESUMIDO", "VEN_NOME VEN_APELIDO", "'ZENK' || VEN_CODIGO");
    expect(c, "PDV_VENDEDORRESUMIDO", "VEN_APELIDO", "VEN_NOME");
    expect(c, "PDV_VENDEDORRESUMIDO", "VEN_SENHA", literal(pdvResetPassword));

    o.emptiedTables = QStringList{QStringLiteral("PDV_LOG")};

    // Codes are not keys: a row without one is named NULL.
    o.extraRows = utf8({
        "INSERT INTO PDV_CLIENTERESUMIDO (CLR_ID, CLR_CODIGO, CLR_NOME, CLR_CNPJ_CIC) "
        "VALUES (1001, NULL, 'Joana Sem Codigo', '12345678909')",
        "INSERT INTO PDV_DEPENDENTE (DEP_ID, DEP_CODIGO_CLIENTE, DEP_NOME) "
        "VALUES (1001, NULL, 'Pedro Sem Titular')",
        "INSERT INTO PDV_VENDEDORRESUMIDO (VEN_ID, VEN_CODIGO, VEN_NOME, VEN_APELIDO, VEN_SENHA) "
        "VALUES (1001, NULL, 'Carla Sem Codigo', 'Carlinha', 'segredo')",
    });
    const auto row = [](const char* table, const char* key, int n, const char* column,
                        const QVariant& value) {
        return ExpectedRow{QString::fromLatin1(table), QString::fromLatin1(key), n,
                           QString::fromLatin1(column), value};
    };
    o.rows = {
        row("PDV_CLIENTERESUMIDO", "CLR_ID", 1, "CLR_NOME", QStringLiteral("CLIENTE1003")),
        row("PDV_CLIENTERESUMIDO", "CLR_ID", 1001, "CLR_NOME", QVariant()),
        // Dependants 1 and 2 belong to the first customer, 3 to the second.
        row("PDV_DEPENDENTE", "DEP_ID", 1, "DEP_NOME", QStringLiteral("DEPENDENTE1003")),
        row("PDV_DEPENDENTE", "DEP_ID", 2, "DEP_NOME", QStringLiteral("DEPENDENTE1003")),
        row("PDV_DEPENDENTE", "DEP_ID", 3, "DEP_NOME", QStringLiteral("DEPENDENTE1006")),
        row("PDV_DEPENDENTE", "DEP_ID", 1001, "DEP_NOME", QVariant()),
        row("PDV_USUARIORESUMIDO", "USR_ID", 1, "USR_NOME", QStringLiteral("ZENK1003")),
        row("PDV_VENDEDORRESUMIDO", "VEN_ID", 1, "VEN_NOME", QStringLiteral("ZENK1003")),
        row("PDV_VENDEDORRESUMIDO", "VEN_ID", 1, "VEN_APELIDO", QStringLiteral("ZENK1003")),
        row("PDV_VENDEDORRESUMIDO", "VEN_ID", 1001, "VEN_NOME", QVariant()),
        row("PDV_VENDEDORRESUMIDO", "VEN_ID", 1001, "VEN_APELIDO", QVariant()),
        row("PDV_VENDEDORRESUMIDO", "VEN_ID", 1001, "VEN_SENHA", pdvResetPassword),
    };
    return o;
}
