// ERP reference lookups: turn the references and business numbers of Veltrano's documents
// (organisation references, invoice, contract and payment-order numbers, currency codes,
// bank and account numbers, product codes) into the ERP's internal keys.
//
// Every statement is declared once, as a constant at the top of this file, and prepared once
// per connection. Every lookup runs its statement on CNX_Veltrano, binds every value as a
// parameter, reads the first column of the first row the database delivers and closes the
// cursor; no row reads as 0 (or the empty text). They read inside the caller's open transaction
// and never write, commit or roll back; the one side effect is ReturnOrdemPgto drawing a
// sequence value.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <unordered_map>
#include <vector>
#include <utility>

#include "flows/inbound/lookups.h"
#include "flows/inbound/inbound_document.h"

namespace vel::flows {

namespace {

// Ledger account of a commitment.
const core::SqlText kEmpenhoConta{R"sql(SELECT CODIGO_CONTA_CONTABIL FROM ARVEN_GER.EMPENHO WHERE CODIGO_EMPENHO = :CODIGO_EMPENHO)sql"};

// The company by its Veltrano business area, reference or organisation id, or by tax
// number (CGC) through the ERP entity whose tax number it is.
const core::SqlText kEmpresaPorArea{R"sql(SELECT CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA WHERE CODIGO_AREA_NEG_KOVA = :CODIGO_AREA_NEG_KOVA)sql"};
const core::SqlText kEmpresaPorReferencia{R"sql(SELECT CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA WHERE REFERENCIA_KOVA = :REFERENCIA_KOVA)sql"};
const core::SqlText kEmpresaPorOrganizacao{R"sql(SELECT CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA WHERE ID_ORGANIZACAO_KOVA = :ID_ORGANIZACAO_KOVA)sql"};
const core::SqlText kCnpjEntidade{R"sql(SELECT E.CPF_CNPJ FROM ARVEN_VEN.ENTIDADE E WHERE E.CODIGO_ENTIDADE = :EMPRESA)sql"};
const core::SqlText kEmpresaPorCgc{R"sql(SELECT E.CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA E WHERE E.CGC = :CGC)sql"};

// Head office of a branch, else the company itself.
const core::SqlText kEmpresaMatriz{R"sql(SELECT CODIGO_EMPRESA FROM (SELECT CODIGO_EMPRESA FROM ARVEN_FIS.FILIAL WHERE CODIGO_EMPRESA_FILIAL = :CODIGO_EMPRESA  UNION ALL
SELECT CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA WHERE CODIGO_EMPRESA = :CODIGO_EMPRESA) WHERE ROWNUM = 1)sql"};

// Release history code of a company, by advance type.
const core::SqlText kHistoricoLiberacao{R"sql(SELECT DECODE(:TIPO, 'AN', HISTORICO_LIBERACAO_PRONTO, 'ACC', HISTORICO_LIBERACAO_ACC, 'ACE',  HISTORICO_LIBERACAO_ACE) FROM ARVEN_VEN.PARAMETRO_EXPORTACAO WHERE CODIGO_EMPRESA = :EMPRESA)sql"};

// Invoice of a sales order, by invoice number.
const core::SqlText kInvoiceDaOrdem{R"sql(SELECT ID_INVOICE FROM ARVEN_VEN.INVOICE WHERE ID_ORDEM_VENDA = :ID_ORDEM AND NUMERO_INVOICE = :NUMERO_INVOICE)sql"};

// Currency index by currency code.
const core::SqlText kMoedaPorSigla{R"sql(SELECT CODIGO_INDICE FROM ARVEN_FIN.INDICE WHERE CODIGO_MOEDA = :SIGLA)sql"};

// Payment order of an exchange contract: its own key and its item's.
const core::SqlText kPagtoContrato{R"sql(SELECT ID_ORDEM_PAGAMENTO_CONTRATO, ID_ORDEM_PAGAMENTO_ITEM FROM ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO WHERE ID_CONTRATO_CAMBIO = :ID_CONTRATO_CAMBIO)sql"};

// Active financial product of a current account at a date.
const core::SqlText kProdutoFinanceiro{R"sql(SELECT ID_PRODUTO_FINANCEIRO FROM ARVEN_FIN.PRODUTO_FINANCEIRO WHERE SEQUENCIAL_CONTA_CORRENTE = :CONTA AND ATIVO = 1 AND INICIO_VIGENCIA <= :VIGENCIA)sql"};

// Product key by product code.
const core::SqlText kProdutoPorCodigo{R"sql(SELECT SEQUENCIAL_PRODUTO FROM ARVEN_VEN.PRODUTO WHERE CODIGO_PRODUTO = :CODIGO_PRODUTO)sql"};

// Customer description of a product in the sales order's language.
const core::SqlText kDescricaoCliente{R"sql(SELECT PP.DESCRICAO_MINISTERIO || ' ' || PP.DESCRICAO DESCRICAO_CLIENTE 
FROM ARVEN_VEN.PRODUTO_PCP PP,
     ARVEN_VEN.PRODUTO P,
     ARVEN_VEN.ORDEM_VENDA O
WHERE O.ID_IDIOMA = PP.ID_IDIOMA
AND PP.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO
AND P.CODIGO_PRODUTO = :CODIGO_PRODUTO
AND O.ID_ORDEM_VENDA = :ORDEM_VENDA)sql"};

// Unit FOB value and freight of a sales order's item.
const core::SqlText kValoresItem{R"sql(SELECT OI.VALOR_UNITARIO_FOB, OI.VALOR_FRETE FROM ARVEN_VEN.ORDEM_VENDA_ITEM OI WHERE OI.ID_ORDEM_VENDA = :ID_ORDEM_VENDA AND OI.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO)sql"};

// Expense forecast by Veltrano entry id.
const core::SqlText kProvisaoDespesa{R"sql(SELECT ID_INVOICE_DESPESA_PREVISAO FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO WHERE ID_LANCAMENTO_KOVA = :ID)sql"};

// Entry category of a payment type.
const core::SqlText kCategoriaTipoPagto{R"sql(SELECT C.SEQUENCIAL_CATEGORIA_ENTRADA FROM ARVEN_MAT.TIPO_PAGAMENTO_CATEGORIA C WHERE C.CODIGO_TIPO_PAGAMENTO = :TIPO)sql"};

// A supplier's advance (origin 'A') by document number, not yet referenced by an
// entry-note maturity.
const core::SqlText kAdiantamentoEmAberto{R"sql(SELECT T.SEQUENCIAL_TITULO_PAGAR FROM ARVEN_FIN.TITULO_PAGAR T WHERE T.CODIGO_FORNECEDOR = :FORNECEDOR AND T.ORIGEM = 'A' AND T.NUMERO_TITULO = :NUM_DOCUMENTO
AND NOT EXISTS (SELECT 1 FROM ARVEN_MAT.VENCIMENTOS_NOTA WHERE SEQUENCIAL_TITULO_PAGAR = T.SEQUENCIAL_TITULO_PAGAR) AND ROWNUM = 1)sql"};

// Cost object mapped to a ledger account number.
const core::SqlText kObjetoCustoConta{R"sql(SELECT CC.CODIGO_OBJETO_CUSTO FROM ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA CC, ARVEN_FIS.CONTA_CONTABIL C WHERE CC.CODIGO_CONTA_CONTABIL = C.CODIGO_CONTA_CONTABIL AND C.CONTA = :CODIGO_CONTA)sql"};

// Exchange contract by contract number.
const core::SqlText kContratoPorNumero{R"sql(SELECT ID_CONTRATO_CAMBIO FROM ARVEN_FIN.CONTRATO_CAMBIO WHERE NUMERO_CONTRATO = :NUMERO_CONTRATO)sql"};

// Item of a payment order for a sales order.
const core::SqlText kOrdemPagtoItem{R"sql(SELECT ID_ORDEM_PAGAMENTO_ITEM FROM ARVEN_FIN.ORDEM_PAGAMENTO_ITEM WHERE ID_ORDEM_PAGAMENTO = :ID_ORDEM_PAGTO AND ID_ORDEM_VENDA = :ID_ORDEM_VENDA)sql"};

// Payment order by number, in one company or in any.
const core::SqlText kOrdemPagtoDaEmpresa{R"sql(SELECT O.ID_ORDEM_PAGAMENTO FROM ARVEN_FIN.ORDEM_PAGAMENTO O WHERE O.NUMERO_ORDEM_PAGAMENTO = :NUMERO_ORDEM AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA)sql"};
const core::SqlText kOrdemPagtoPorNumero{R"sql(SELECT ID_ORDEM_PAGAMENTO FROM ARVEN_FIN.ORDEM_PAGAMENTO WHERE NUMERO_ORDEM_PAGAMENTO = :ORDEM)sql"};

// A bank, when the ERP has it.
const core::SqlText kBanco{R"sql(SELECT CODIGO_BANCO FROM ARVEN_FIN.BANCO WHERE CODIGO_BANCO = :CODIGO_BANCO)sql"};

// Exchange contract by number: only payment contracts (operation 'P'), or any.
const core::SqlText kContratoPagamento{R"sql(SELECT C.ID_CONTRATO_CAMBIO FROM ARVEN_FIN.CONTRATO_CAMBIO C WHERE C.OPERACAO = 'P' AND C.NUMERO_CONTRATO = :NUMERO_CONTRATO)sql"};
const core::SqlText kContratoCambio{R"sql(SELECT C.ID_CONTRATO_CAMBIO FROM ARVEN_FIN.CONTRATO_CAMBIO C WHERE C.NUMERO_CONTRATO = :NUMERO_CONTRATO)sql"};

// Ledger account of a company by account number.
const core::SqlText kContaContabil{R"sql(SELECT CODIGO_CONTA_CONTABIL FROM ARVEN_FIS.CONTA_CONTABIL WHERE CONTA = :CODIGO_CONTA AND CODIGO_EMPRESA = :CODIGO_EMPRESA)sql"};

// The current account of a company at a bank, shared by ReturnCCorrente and
// ReturnCCorrenteMatriz.
const core::SqlText kContaCorrente{R"sql(SELECT C.SEQUENCIAL_CONTA_CORRENTE FROM ARVEN_FIN.CONTA_CORRENTE C, ARVEN_FIN.AGENCIA A WHERE C.SEQUENCIAL_AGENCIA = A.SEQUENCIAL_AGENCIA AND A.CODIGO_BANCO = :BANCO AND C.NUMERO_CONTA = :CONTA AND C.CODIGO_EMPRESA = :CODIGO_EMPRESA)sql"};

// Whether a ledger account with a cost-object mapping requires a cost centre.
const core::SqlText kPossuiCentroCusto{R"sql(SELECT C.POSSUI_CENTRO_CUSTO FROM ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA CC, ARVEN_FIS.CONTA_CONTABIL C WHERE CC.CODIGO_CONTA_CONTABIL = C.CODIGO_CONTA_CONTABIL AND C.CONTA = :CONTA)sql"};

// Customs broker of an invoice's sales order, or of a sales order.
const core::SqlText kDespachanteDaInvoice{R"sql(SELECT O.CODIGO_DESPACHANTE FROM ARVEN_VEN.INVOICE I, ARVEN_VEN.ORDEM_VENDA O
WHERE I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA AND I.ID_INVOICE = :ID_INVOICE)sql"};
const core::SqlText kDespachanteDaOrdem{R"sql(SELECT O.CODIGO_DESPACHANTE FROM ARVEN_VEN.ORDEM_VENDA O WHERE O.ID_ORDEM_VENDA = :ID_ORDEM)sql"};

using Param = std::pair<const char*, db::Value>;

db::Value num(double d) { return db::Value::number(d); }
db::Value txt(const std::string& s) { return db::Value::text(s); }

// Runs `sql` (prepared once per connection), binds `params` by name and reads the first row's
// column; a null value when there is no row (reads as 0 / ""). The cursor is closed before
// returning, so no lookup leaves a read open on the ERP.
db::Value firstValue(TSMVeltrano& m, const core::SqlText& sql, std::initializer_list<Param> params, int column = 0) {
    db::Statement& st = m.Prepared(sql);
    for (const auto& [name, value] : params) st.bind(name, value);
    st.execute();
    db::Value v = st.next() ? st.column(column) : db::Value();
    st.close();
    return v;
}

double firstNumber(TSMVeltrano& m, const core::SqlText& sql, std::initializer_list<Param> params, int column = 0) {
    return firstValue(m, sql, params, column).asNumber();
}

// The first row `sql` delivers (every column), or an empty row when there is none.
std::vector<db::Value> firstRow(TSMVeltrano& m, const core::SqlText& sql, std::initializer_list<Param> params) {
    db::Statement& st = m.Prepared(sql);
    for (const auto& [name, value] : params) st.bind(name, value);
    st.execute();
    std::vector<db::Value> row;
    if (st.next())
        for (int i = 0; i < st.columnCount(); ++i) row.push_back(st.column(i));
    st.close();
    return row;
}

// A reference lookup (master data a run never writes, sales orders' items, and the keys of
// export invoices, which never change once stored): inside a run, a row found once is
// answered again from memory. A lookup that found no row is asked again each time, so a row
// stored meanwhile is seen. What was found is forgotten when the connection rolls a
// transaction back, as the row found may have been one that transaction wrote.
std::vector<db::Value> referenceRow(TSMVeltrano& m, const core::SqlText& sql, std::initializer_list<Param> params) {
    core::ReferenceRows& kept = m.referenceRows();
    if (!kept.InRun()) return firstRow(m, sql, params);
    std::string key = std::to_string(sql.id);
    for (const auto& [name, value] : params) {
        key += '\x1f';
        key += static_cast<char>('0' + static_cast<int>(value.kind()));
        key += value.asText();
    }
    if (const std::vector<db::Value>* row = kept.Find(key)) return *row;
    std::vector<db::Value> row = firstRow(m, sql, params);
    if (!row.empty()) kept.Keep(std::move(key), row);
    return row;
}

db::Value referenceValue(TSMVeltrano& m, const core::SqlText& sql, std::initializer_list<Param> params, int column = 0) {
    const std::vector<db::Value> row = referenceRow(m, sql, params);
    return column < static_cast<int>(row.size()) ? row[static_cast<size_t>(column)] : db::Value();
}

double referenceNumber(TSMVeltrano& m, const core::SqlText& sql, std::initializer_list<Param> params, int column = 0) {
    return referenceValue(m, sql, params, column).asNumber();
}

// A number that arrives as text (an entity code, an account number): leading zeros do not
// matter; anything that is not a plain number, the empty text included, is a conversion
// error for the caller.
double textToNumber(const std::string& text) {
    if (auto n = db::parseNumber(text)) return *n;
    throw XmlValueError("'" + text + "' is not a valid floating point value");
}

}  // namespace

double ReturnEmpenho(TSMVeltrano& m, double ACodigo) {
    return referenceNumber(m, kEmpenhoConta, {{"CODIGO_EMPENHO", num(ACodigo)}});
}

double ReturnEmpresa(TSMVeltrano& m, const std::string& AIdKOVA, double ATipo) {
    if (ATipo == 0) return referenceNumber(m, kEmpresaPorArea, {{"CODIGO_AREA_NEG_KOVA", txt(AIdKOVA)}});
    if (ATipo == 1) return referenceNumber(m, kEmpresaPorReferencia, {{"REFERENCIA_KOVA", txt(AIdKOVA)}});
    if (ATipo == 2) return referenceNumber(m, kEmpresaPorOrganizacao, {{"ID_ORGANIZACAO_KOVA", txt(AIdKOVA)}});
    if (ATipo == 3) {
        // AIdKOVA is an ERP entity code: the company is the one whose CGC is that entity's
        // tax number. An entity without a tax number binds null and so finds no company.
        const double entidade = textToNumber(AIdKOVA);
        const std::string cnpj = referenceValue(m, kCnpjEntidade, {{"EMPRESA", num(entidade)}}).asText();
        return referenceNumber(m, kEmpresaPorCgc, {{"CGC", txt(cnpj)}});
    }
    // No caller passes another type; there is no statement to open.
    throw db::DatabaseError("ReturnEmpresa: no statement for type " + db::oracleNumberText(ATipo));
}

double ReturnEmpresaMatriz(TSMVeltrano& m, double AEmpresa) {
    // A branch gives its head office; otherwise the company itself when it exists; else 0.
    return referenceNumber(m, kEmpresaMatriz, {{"CODIGO_EMPRESA", num(AEmpresa)}});
}

double ReturnHistorico(TSMVeltrano& m, const std::string& ATipo, double AEmpresa) {
    return referenceNumber(m, kHistoricoLiberacao, {{"TIPO", txt(ATipo)}, {"EMPRESA", num(AEmpresa)}});
}

double ReturnInvoice(TSMVeltrano& m, const std::string& AInvoice, double AOrdem) {
    return referenceNumber(m, kInvoiceDaOrdem, {{"NUMERO_INVOICE", txt(AInvoice)}, {"ID_ORDEM", num(AOrdem)}});
}

double ReturnMoeda(TSMVeltrano& m, const std::string& ASigla) {
    return referenceNumber(m, kMoedaPorSigla, {{"SIGLA", txt(ASigla)}});
}

double ReturnPagtoContrato(TSMVeltrano& m, double AContrato, double ATipo) {
    return firstNumber(m, kPagtoContrato, {{"ID_CONTRATO_CAMBIO", num(AContrato)}}, ATipo == 0 ? 0 : 1);
}

double ReturnPFinanceiro(TSMVeltrano& m, double AConta, const db::DateTime& AVigencia) {
    return firstNumber(m, kProdutoFinanceiro, {{"CONTA", num(AConta)}, {"VIGENCIA", db::Value::date(AVigencia)}});
}

double ReturnProduto(TSMVeltrano& m, double APartNumber) {
    return referenceNumber(m, kProdutoPorCodigo, {{"CODIGO_PRODUTO", num(APartNumber)}});
}

std::string ReturnDescricao(TSMVeltrano& m, double AOrdem, double APartNumber) {
    // Ministry description, a blank and the product description, from the product's row in
    // the sales order's language.
    return referenceValue(m, kDescricaoCliente, {{"CODIGO_PRODUTO", num(APartNumber)}, {"ORDEM_VENDA", num(AOrdem)}})
        .asText();
}

ValoresItem ReturnValoresItem(TSMVeltrano& m, double AOrdem, double AProduto) {
    const auto row =
        referenceRow(m, kValoresItem, {{"ID_ORDEM_VENDA", num(AOrdem)}, {"SEQUENCIAL_PRODUTO", num(AProduto)}});
    if (row.size() < 2) return {};
    return {row[0].asNumber(), row[1].asNumber()};
}

double ReturnProvisaoDespesas(TSMVeltrano& m, double AId) {
    return firstNumber(m, kProvisaoDespesa, {{"ID", num(AId)}});
}

double ReturnTipoPagto(TSMVeltrano& m, double ATipo) {
    return referenceNumber(m, kCategoriaTipoPagto, {{"TIPO", num(ATipo)}});
}

double ReturnTitulo(TSMVeltrano& m, double AFornecedor, const std::string& ANumDocumento) {
    // Only advances (origin 'A') that no entry-note maturity references yet.
    return firstNumber(m, kAdiantamentoEmAberto,
                       {{"FORNECEDOR", num(AFornecedor)}, {"NUM_DOCUMENTO", txt(ANumDocumento)}});
}

double ReturnConta(TSMVeltrano& m, double AConta) {
    return referenceNumber(m, kObjetoCustoConta, {{"CODIGO_CONTA", num(AConta)}});
}

double ReturnContrato(TSMVeltrano& m, const std::string& AContrato) {
    return firstNumber(m, kContratoPorNumero, {{"NUMERO_CONTRATO", txt(AContrato)}});
}

std::string ReturnOperacao(const std::string& AText) {
    // The OPERACAO codes of ARVEN_FIN.CONTRATO_CAMBIO; the comparison is exact.
    return AText == "CONTRATO ACC" ? "C" : "A";
}

double ReturnOrdemItem(TSMVeltrano& m, double AIdOrdemPagto, double AOrdem) {
    return firstNumber(m, kOrdemPagtoItem, {{"ID_ORDEM_PAGTO", num(AIdOrdemPagto)}, {"ID_ORDEM_VENDA", num(AOrdem)}});
}

double ReturnOrdemPagto(TSMVeltrano& m, const std::string& ANumero, double AEmpresa) {
    return firstNumber(m, kOrdemPagtoDaEmpresa, {{"NUMERO_ORDEM", txt(ANumero)}, {"CODIGO_EMPRESA", num(AEmpresa)}});
}

double ReturnOrdemPgto(TSMVeltrano& m, const std::string& AOrdem, bool* AStored) {
    // The stored order of that number in any company; otherwise a new key, drawn anew at
    // every call for a number that is not stored.
    {
        const db::Value stored = firstValue(m, kOrdemPagtoPorNumero, {{"ORDEM", txt(AOrdem)}});
        if (AStored) *AStored = !stored.isNull();
        if (!stored.isNull()) return stored.asNumber();
    }
    return m.Sequence("ARVEN_FIN.SQ_ORDEM_PAGAMENTO");
}

double ReturnBanco(TSMVeltrano& m, double ACodigo) {
    return referenceNumber(m, kBanco, {{"CODIGO_BANCO", num(ACodigo)}});
}

double ReturnCCambio(TSMVeltrano& m, const std::string& ANumero, double ATipo) {
    const core::SqlText* sql = nullptr;
    if (ATipo == 0)
        sql = &kContratoPagamento;
    else if (ATipo == 1)
        sql = &kContratoCambio;
    else
        throw db::DatabaseError("ReturnCCambio: no statement for type " + db::oracleNumberText(ATipo));
    return firstNumber(m, *sql, {{"NUMERO_CONTRATO", txt(ANumero)}});
}

double ReturnCContabil(TSMVeltrano& m, double AConta, double AEmpresa) {
    return referenceNumber(m, kContaContabil, {{"CODIGO_CONTA", num(AConta)}, {"CODIGO_EMPRESA", num(AEmpresa)}});
}

double ReturnCCorrente(TSMVeltrano& m, const std::string& AConta, double ABanco, double AEmpresa) {
    if (AConta.empty()) return 0;
    const double conta = textToNumber(AConta);
    // Veltrano's bank 10000 is the ERP's bank 33.
    const double banco = ABanco == 10000 ? 33 : ABanco;
    return referenceNumber(m, kContaCorrente,
                           {{"CONTA", num(conta)}, {"BANCO", num(banco)}, {"CODIGO_EMPRESA", num(AEmpresa)}});
}

double ReturnCCorrenteMatriz(TSMVeltrano& m, const std::string& AConta, double ABanco, double AEmpresa) {
    // The head office's account; the head office is looked up before the account is tested.
    // The bank is searched as given (no 10000 -> 33 rule here).
    const double matriz = AEmpresa == 0 ? 0 : ReturnEmpresaMatriz(m, AEmpresa);
    if (AConta.empty()) return 0;
    const double conta = textToNumber(AConta);
    return referenceNumber(m, kContaCorrente,
                           {{"CONTA", num(conta)}, {"BANCO", num(ABanco)}, {"CODIGO_EMPRESA", num(matriz)}});
}

double FindObjeto(TSMVeltrano& m, double AConta) {
    // Only accounts with a cost-object mapping answer; the flag says whether the account
    // requires a cost centre.
    return referenceNumber(m, kPossuiCentroCusto, {{"CONTA", num(AConta)}});
}

double FindDespachante(TSMVeltrano& m, double AInvoice, double AOrdem, double ATipo) {
    if (ATipo == 0) return firstNumber(m, kDespachanteDaInvoice, {{"ID_INVOICE", num(AInvoice)}});
    // The order itself, read alone: joined with every invoice without a condition it would
    // find nothing while the ERP has no invoice at all, and read one row per invoice.
    if (ATipo == 1) return referenceNumber(m, kDespachanteDaOrdem, {{"ID_ORDEM", num(AOrdem)}});
    throw db::DatabaseError("FindDespachante: no statement for type " + db::oracleNumberText(ATipo));
}

}  // namespace vel::flows
