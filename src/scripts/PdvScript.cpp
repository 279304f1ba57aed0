/*
 * Builds the ordered list of statements that overwrite or delete the personal data of a PDV
 * database. The fixed texts of the table come first, then two steps put together at run time
 * because they carry the reset password. Nothing is executed here; the caller gets the finished
 * steps in order.
 */
#include "PdvScript.h"

#include "SqlText.h"

namespace {

// No UPDATE here reads a column it also sets, so a second run gives the same values: a row with
// CLR_CODIGO 7 becomes CLIENTE7 both times.
const FixedStepText fixedSteps[] = {
    {"Ofuscando cliente inadimplente",
     "UPDATE PDV_CLIENTEINAD SET CLN_CNPJ_CIC = '00000000000', CLN_NOME = 'INADIMPLENTE'"},  // 1
    {"Ofuscando clientes",
     "UPDATE PDV_CLIENTERESUMIDO SET CLR_NOME = 'CLIENTE' || CLR_CODIGO, CLR_ENDERECO = "
     "'ENDERECO', CLR_CIDADE = 'CIDADE', CLR_BAIRRO = 'BAIRRO', CLR_CNPJ_CIC = '00000000000', "
     "CLR_INSCRICAO_ESTADUAL = '', CLR_ENDERECO_FONE = ''"},  // 2
    {"Ofuscando dependentes",
     "UPDATE PDV_DEPENDENTE SET DEP_NOME = 'DEPENDENTE' || DEP_CODIGO_CLIENTE, DEP_ENDERECO = "
     "'ENDERECO', DEP_CIDADE = 'CIDADE', DEP_BAIRRO = 'BAIRRO', DEP_CNPJ_CIC = '00000000000', "
     "DEP_TELEFONE = ''"},                                                                    // 3
    {"Ofuscando empresa", "UPDATE PDV_EMPRESA SET EMP_DESCRICAO = 'EMPRESA' || EMP_CODIGO"},  // 4
    {"Ofuscando estabelecimentos",
     "UPDATE PDV_ESTABELECIMENTORESUMIDO SET ESR_DESCRICAO = 'ESTAB' || ESR_CODIGO, "
     "ESR_ENDERECO = 'ENDERECO', ESR_CIDADE = 'CIDADE', ESR_BAIRRO = 'BAIRRO', "
     "ESR_NR_CERTIFICADO_DIGITAL = ''"},  // 5
    {"Ofuscando produtos",
     "UPDATE PDV_ITENSRESUMIDO SET ITR_DESCRICAO = 'PRODUTO' || ITR_CODIGO, ITR_DESCRICAO_GRUPO = "
     "'GRUPO'"},                  // 6
    {"", "DELETE FROM PDV_LOG"},  // 7
};

}  // namespace

Script pdvScript(const QString& pdvResetPassword) {
    // The literal brings its own quotes, so both statements below stop right after the equals sign
    // and append it as it is.
    const QString password = sqlLiteral(pdvResetPassword);
    Script script;
    appendFixedSteps(script, fixedSteps);
    script.push_back(fixedStep(
        QString::fromUtf8("Ofuscando usuários"),
        QStringLiteral(
            "UPDATE PDV_USUARIORESUMIDO SET USR_NOME = 'ZENK' || USR_CODIGO, USR_SENHA = ") +
            password));
    script.push_back(
        fixedStep(QStringLiteral("Ofuscando vendedores"),
                  QStringLiteral("UPDATE PDV_VENDEDORRESUMIDO SET VEN_NOME = 'ZENK' || VEN_CODIGO, "
                                 "VEN_APELIDO = 'ZENK' || VEN_CODIGO, VEN_SENHA = ") +
                      password));
    return script;
}
