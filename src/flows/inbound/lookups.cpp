// ERP reference lookups: turn the references and business numbers of Veltrano's documents
// (organisation references, invoice, contract and payment-order numbers, currency codes,
// bank and account numbers, product codes) into the ERP's internal keys.
//
// Every lookup runs its statement (declared here, prepared once per connection) on
// CNX_Veltrano, binds every value as a parameter, reads the first column of the first row the
// database delivers and closes the cursor; no row reads as 0 (or the empty text). They read inside
// the caller's open transaction and never write, commit or roll back; the one side effect is
// ReturnOrdemPgto drawing a sequence value.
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

using Param = std::pair<const char*, db::Value>;

db::Value num(double d) { return db::Value::number(d); }
db::Value txt(const std::string& s) { return db::Value::text(s); }

// Runs `sql` (prepared once per connection), binds `params` by name and reads the first row's
// column; a null value when there is no row (reads as 0 / ""). The cursor is closed before
// returning, so no lookup leaves a read open on the ERP.
db::Value firstValue(TSMVeltrano& m, const char* sql, std::initializer_list<Param> params, int column = 0) {
    db::Statement& st = m.Prepared(core::SqlText{sql});
    for (const auto& [name, value] : params) st.bind(name, value);
    st.execute();
    db::Value v = st.next() ? st.column(column) : db::Value();
    st.close();
    return v;
}

double firstNumber(TSMVeltrano& m, const char* sql, std::initializer_list<Param> params, int column = 0) {
    return firstValue(m, sql, params, column).asNumber();
}

// What the reference lookups of this thread's run found, by statement and parameters.
thread_local ReferenceRunMemo::Found* tFoundInRun = nullptr;

// The first row `sql` delivers (every column), or an empty row when there is none.
std::vector<db::Value> firstRow(TSMVeltrano& m, const char* sql, std::initializer_list<Param> params) {
    db::Statement& st = m.Prepared(core::SqlText{sql});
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
std::vector<db::Value> referenceRow(TSMVeltrano& m, const char* sql, std::initializer_list<Param> params) {
    if (!tFoundInRun) return firstRow(m, sql, params);
    if (tFoundInRun->rollbacks != m.CNX_Veltrano().rollbacks()) {
        tFoundInRun->rows.clear();
        tFoundInRun->rollbacks = m.CNX_Veltrano().rollbacks();
    }
    std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(sql));
    for (const auto& [name, value] : params) {
        key += '\x1f';
        key += static_cast<char>('0' + static_cast<int>(value.kind()));
        key += value.asText();
    }
    if (auto it = tFoundInRun->rows.find(key); it != tFoundInRun->rows.end()) return it->second;
    std::vector<db::Value> row = firstRow(m, sql, params);
    if (!row.empty()) tFoundInRun->rows.emplace(std::move(key), row);
    return row;
}

db::Value referenceValue(TSMVeltrano& m, const char* sql, std::initializer_list<Param> params, int column = 0) {
    const std::vector<db::Value> row = referenceRow(m, sql, params);
    return column < static_cast<int>(row.size()) ? row[static_cast<size_t>(column)] : db::Value();
}

double referenceNumber(TSMVeltrano& m, const char* sql, std::initializer_list<Param> params, int column = 0) {
    return referenceValue(m, sql, params, column).asNumber();
}

// A number that arrives as text (an entity code, an account number): leading zeros do not
// matter; anything that is not a plain number, the empty text included, is a conversion
// error for the caller.
double textToNumber(const std::string& text) {
    if (auto n = db::parseNumber(text)) return *n;
    throw XmlValueError("'" + text + "' is not a valid floating point value");
}

// The current account of a company at a bank, shared by ReturnCCorrente and
// ReturnCCorrenteMatriz.
const char* const kContaCorrente =
    "SELECT C.SEQUENCIAL_CONTA_CORRENTE FROM ARVEN_FIN.CONTA_CORRENTE C, ARVEN_FIN.AGENCIA A WHERE C.SEQUENCIAL_AGENCIA = "
    "A.SEQUENCIAL_AGENCIA AND A.CODIGO_BANCO = :BANCO AND C.NUMERO_CONTA = :CONTA AND C.CODIGO_EMPRESA = :CODIGO_EMPRESA";

}  // namespace

ReferenceRunMemo::ReferenceRunMemo() : active_(tFoundInRun == nullptr) {
    if (active_) tFoundInRun = &found_;
}

ReferenceRunMemo::~ReferenceRunMemo() {
    if (active_) tFoundInRun = nullptr;
}

double ReturnEmpenho(TSMVeltrano& m, double ACodigo) {
    return referenceNumber(m, "SELECT CODIGO_CONTA_CONTABIL FROM ARVEN_GER.EMPENHO WHERE CODIGO_EMPENHO = :CODIGO_EMPENHO",
                       {{"CODIGO_EMPENHO", num(ACodigo)}});
}

double ReturnEmpresa(TSMVeltrano& m, const std::string& AIdKOVA, double ATipo) {
    if (ATipo == 0)
        return referenceNumber(m,
                           "SELECT CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA WHERE CODIGO_AREA_NEG_KOVA = :CODIGO_AREA_NEG_KOVA",
                           {{"CODIGO_AREA_NEG_KOVA", txt(AIdKOVA)}});
    if (ATipo == 1)
        return referenceNumber(m, "SELECT CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA WHERE REFERENCIA_KOVA = :REFERENCIA_KOVA",
                           {{"REFERENCIA_KOVA", txt(AIdKOVA)}});
    if (ATipo == 2)
        return referenceNumber(m,
                           "SELECT CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA WHERE ID_ORGANIZACAO_KOVA = :ID_ORGANIZACAO_KOVA",
                           {{"ID_ORGANIZACAO_KOVA", txt(AIdKOVA)}});
    if (ATipo == 3) {
        // AIdKOVA is an ERP entity code: the company is the one whose CGC is that entity's
        // tax number. An entity without a tax number binds null and so finds no company.
        const double entidade = textToNumber(AIdKOVA);
        const std::string cnpj =
            referenceValue(m, "SELECT E.CPF_CNPJ FROM ARVEN_VEN.ENTIDADE E WHERE E.CODIGO_ENTIDADE = :EMPRESA",
                       {{"EMPRESA", num(entidade)}})
                .asText();
        return referenceNumber(m, "SELECT E.CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA E WHERE E.CGC = :CGC", {{"CGC", txt(cnpj)}});
    }
    // No caller passes another type; there is no statement to open.
    throw db::DatabaseError("ReturnEmpresa: no statement for type " + db::oracleNumberText(ATipo));
}

double ReturnEmpresaMatriz(TSMVeltrano& m, double AEmpresa) {
    // A branch gives its head office; otherwise the company itself when it exists; else 0.
    return referenceNumber(m,
                       "SELECT CODIGO_EMPRESA FROM (SELECT CODIGO_EMPRESA FROM ARVEN_FIS.FILIAL WHERE "
                                  "CODIGO_EMPRESA_FILIAL = :CODIGO_EMPRESA  UNION ALL\n"
                       "SELECT CODIGO_EMPRESA FROM ARVEN_FIS.EMPRESA WHERE CODIGO_EMPRESA = :CODIGO_EMPRESA) WHERE "
                                  "ROWNUM = 1",
                       {{"CODIGO_EMPRESA", num(AEmpresa)}});
}

double ReturnHistorico(TSMVeltrano& m, const std::string& ATipo, double AEmpresa) {
    return referenceNumber(m,
                       "SELECT DECODE(:TIPO, 'AN', HISTORICO_LIBERACAO_PRONTO, 'ACC', HISTORICO_LIBERACAO_ACC, 'ACE',  "
                       "HISTORICO_LIBERACAO_ACE) FROM ARVEN_VEN.PARAMETRO_EXPORTACAO WHERE CODIGO_EMPRESA = :EMPRESA",
                       {{"TIPO", txt(ATipo)}, {"EMPRESA", num(AEmpresa)}});
}

double ReturnInvoice(TSMVeltrano& m, const std::string& AInvoice, double AOrdem) {
    return referenceNumber(
        m,
        "SELECT ID_INVOICE FROM ARVEN_VEN.INVOICE WHERE ID_ORDEM_VENDA = :ID_ORDEM AND NUMERO_INVOICE = :NUMERO_INVOICE",
        {{"NUMERO_INVOICE", txt(AInvoice)}, {"ID_ORDEM", num(AOrdem)}});
}

double ReturnMoeda(TSMVeltrano& m, const std::string& ASigla) {
    return referenceNumber(m, "SELECT CODIGO_INDICE FROM ARVEN_FIN.INDICE WHERE CODIGO_MOEDA = :SIGLA",
                       {{"SIGLA", txt(ASigla)}});
}

double ReturnPagtoContrato(TSMVeltrano& m, double AContrato, double ATipo) {
    return firstNumber(m,
                       "SELECT ID_ORDEM_PAGAMENTO_CONTRATO, ID_ORDEM_PAGAMENTO_ITEM FROM ARVEN_FIN.ORDEM_PAGAMENTO_CONTRATO "
                       "WHERE ID_CONTRATO_CAMBIO = :ID_CONTRATO_CAMBIO",
                       {{"ID_CONTRATO_CAMBIO", num(AContrato)}}, ATipo == 0 ? 0 : 1);
}

double ReturnPFinanceiro(TSMVeltrano& m, double AConta, const db::DateTime& AVigencia) {
    return firstNumber(m,
                       "SELECT ID_PRODUTO_FINANCEIRO FROM ARVEN_FIN.PRODUTO_FINANCEIRO WHERE SEQUENCIAL_CONTA_CORRENTE = "
                       ":CONTA AND ATIVO = 1 AND INICIO_VIGENCIA <= :VIGENCIA",
                       {{"CONTA", num(AConta)}, {"VIGENCIA", db::Value::date(AVigencia)}});
}

double ReturnProduto(TSMVeltrano& m, double APartNumber) {
    return referenceNumber(m, "SELECT SEQUENCIAL_PRODUTO FROM ARVEN_VEN.PRODUTO WHERE CODIGO_PRODUTO = :CODIGO_PRODUTO",
                       {{"CODIGO_PRODUTO", num(APartNumber)}});
}

std::string ReturnDescricao(TSMVeltrano& m, double AOrdem, double APartNumber) {
    // Ministry description, a blank and the product description, from the product's row in
    // the sales order's language.
    return referenceValue(m,
                      "SELECT PP.DESCRICAO_MINISTERIO || ' ' || PP.DESCRICAO DESCRICAO_CLIENTE \n"
                       "FROM ARVEN_VEN.PRODUTO_PCP PP,\n"
                       "     ARVEN_VEN.PRODUTO P,\n"
                       "     ARVEN_VEN.ORDEM_VENDA O\n"
                       "WHERE O.ID_IDIOMA = PP.ID_IDIOMA\n"
                       "AND PP.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO\n"
                       "AND P.CODIGO_PRODUTO = :CODIGO_PRODUTO\n"
                       "AND O.ID_ORDEM_VENDA = :ORDEM_VENDA",
                      {{"CODIGO_PRODUTO", num(APartNumber)}, {"ORDEM_VENDA", num(AOrdem)}})
        .asText();
}

ValoresItem ReturnValoresItem(TSMVeltrano& m, double AOrdem, double AProduto) {
    const char* const sql =
        "SELECT OI.VALOR_UNITARIO_FOB, OI.VALOR_FRETE FROM ARVEN_VEN.ORDEM_VENDA_ITEM OI WHERE OI.ID_ORDEM_VENDA = "
        ":ID_ORDEM_VENDA AND OI.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO";
    const auto row = referenceRow(m, sql, {{"ID_ORDEM_VENDA", num(AOrdem)}, {"SEQUENCIAL_PRODUTO", num(AProduto)}});
    if (row.size() < 2) return {};
    return {row[0].asNumber(), row[1].asNumber()};
}

double ReturnProvisaoDespesas(TSMVeltrano& m, double AId) {
    return firstNumber(m,
                       "SELECT ID_INVOICE_DESPESA_PREVISAO FROM ARVEN_VEN.INVOICE_DESPESA_PREVISAO WHERE ID_LANCAMENTO_KOVA = :ID",
                       {{"ID", num(AId)}});
}

double ReturnTipoPagto(TSMVeltrano& m, double ATipo) {
    return referenceNumber(m,
                       "SELECT C.SEQUENCIAL_CATEGORIA_ENTRADA FROM ARVEN_MAT.TIPO_PAGAMENTO_CATEGORIA C WHERE "
                       "C.CODIGO_TIPO_PAGAMENTO = :TIPO",
                       {{"TIPO", num(ATipo)}});
}

double ReturnTitulo(TSMVeltrano& m, double AFornecedor, const std::string& ANumDocumento) {
    // Only advances (origin 'A') that no entry-note maturity references yet.
    return firstNumber(m,
                       "SELECT T.SEQUENCIAL_TITULO_PAGAR FROM ARVEN_FIN.TITULO_PAGAR T WHERE T.CODIGO_FORNECEDOR = "
                                  ":FORNECEDOR AND T.ORIGEM = 'A' AND T.NUMERO_TITULO = :NUM_DOCUMENTO\n"
                       "AND NOT EXISTS (SELECT 1 FROM ARVEN_MAT.VENCIMENTOS_NOTA WHERE SEQUENCIAL_TITULO_PAGAR = "
                                  "T.SEQUENCIAL_TITULO_PAGAR) AND ROWNUM = 1",
                       {{"FORNECEDOR", num(AFornecedor)}, {"NUM_DOCUMENTO", txt(ANumDocumento)}});
}

double ReturnConta(TSMVeltrano& m, double AConta) {
    return referenceNumber(m,
                       "SELECT CC.CODIGO_OBJETO_CUSTO FROM ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA CC, ARVEN_FIS.CONTA_CONTABIL C "
                       "WHERE CC.CODIGO_CONTA_CONTABIL = C.CODIGO_CONTA_CONTABIL AND C.CONTA = :CODIGO_CONTA",
                       {{"CODIGO_CONTA", num(AConta)}});
}

double ReturnContrato(TSMVeltrano& m, const std::string& AContrato) {
    return firstNumber(m,
                       "SELECT ID_CONTRATO_CAMBIO FROM ARVEN_FIN.CONTRATO_CAMBIO WHERE NUMERO_CONTRATO = :NUMERO_CONTRATO",
                       {{"NUMERO_CONTRATO", txt(AContrato)}});
}

std::string ReturnOperacao(const std::string& AText) {
    // The OPERACAO codes of ARVEN_FIN.CONTRATO_CAMBIO; the comparison is exact.
    return AText == "CONTRATO ACC" ? "C" : "A";
}

double ReturnOrdemItem(TSMVeltrano& m, double AIdOrdemPagto, double AOrdem) {
    return firstNumber(m,
                       "SELECT ID_ORDEM_PAGAMENTO_ITEM FROM ARVEN_FIN.ORDEM_PAGAMENTO_ITEM WHERE ID_ORDEM_PAGAMENTO = "
                       ":ID_ORDEM_PAGTO AND ID_ORDEM_VENDA = :ID_ORDEM_VENDA",
                       {{"ID_ORDEM_PAGTO", num(AIdOrdemPagto)}, {"ID_ORDEM_VENDA", num(AOrdem)}});
}

double ReturnOrdemPagto(TSMVeltrano& m, const std::string& ANumero, double AEmpresa) {
    return firstNumber(m,
                       "SELECT O.ID_ORDEM_PAGAMENTO FROM ARVEN_FIN.ORDEM_PAGAMENTO O WHERE O.NUMERO_ORDEM_PAGAMENTO = "
                       ":NUMERO_ORDEM AND O.CODIGO_EMPRESA = :CODIGO_EMPRESA",
                       {{"NUMERO_ORDEM", txt(ANumero)}, {"CODIGO_EMPRESA", num(AEmpresa)}});
}

double ReturnOrdemPgto(TSMVeltrano& m, const std::string& AOrdem, bool* AStored) {
    // The stored order of that number in any company; otherwise a new key, drawn anew at
    // every call for a number that is not stored.
    {
        const db::Value stored =
            firstValue(m, "SELECT ID_ORDEM_PAGAMENTO FROM ARVEN_FIN.ORDEM_PAGAMENTO WHERE NUMERO_ORDEM_PAGAMENTO = :ORDEM",
                       {{"ORDEM", txt(AOrdem)}});
        if (AStored) *AStored = !stored.isNull();
        if (!stored.isNull()) return stored.asNumber();
    }
    return m.Sequence("ARVEN_FIN.SQ_ORDEM_PAGAMENTO");
}

double ReturnBanco(TSMVeltrano& m, double ACodigo) {
    return referenceNumber(m, "SELECT CODIGO_BANCO FROM ARVEN_FIN.BANCO WHERE CODIGO_BANCO = :CODIGO_BANCO",
                       {{"CODIGO_BANCO", num(ACodigo)}});
}

double ReturnCCambio(TSMVeltrano& m, const std::string& ANumero, double ATipo) {
    const char* sql = nullptr;
    if (ATipo == 0)
        sql = "SELECT C.ID_CONTRATO_CAMBIO FROM ARVEN_FIN.CONTRATO_CAMBIO C WHERE C.OPERACAO = 'P' AND C.NUMERO_CONTRATO = "
              ":NUMERO_CONTRATO";
    else if (ATipo == 1)
        sql = "SELECT C.ID_CONTRATO_CAMBIO FROM ARVEN_FIN.CONTRATO_CAMBIO C WHERE C.NUMERO_CONTRATO = :NUMERO_CONTRATO";
    else
        throw db::DatabaseError("ReturnCCambio: no statement for type " + db::oracleNumberText(ATipo));
    return firstNumber(m, sql, {{"NUMERO_CONTRATO", txt(ANumero)}});
}

double ReturnCContabil(TSMVeltrano& m, double AConta, double AEmpresa) {
    return referenceNumber(m,
                       "SELECT CODIGO_CONTA_CONTABIL FROM ARVEN_FIS.CONTA_CONTABIL WHERE CONTA = :CODIGO_CONTA AND "
                       "CODIGO_EMPRESA = :CODIGO_EMPRESA",
                       {{"CODIGO_CONTA", num(AConta)}, {"CODIGO_EMPRESA", num(AEmpresa)}});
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
    return referenceNumber(m,
                       "SELECT C.POSSUI_CENTRO_CUSTO FROM ARVEN_FIS.CONTA_CONTABIL_OBJETO_KOVA CC, ARVEN_FIS.CONTA_CONTABIL C "
                       "WHERE CC.CODIGO_CONTA_CONTABIL = C.CODIGO_CONTA_CONTABIL AND C.CONTA = :CONTA",
                       {{"CONTA", num(AConta)}});
}

double FindDespachante(TSMVeltrano& m, double AInvoice, double AOrdem, double ATipo) {
    if (ATipo == 0)
        return firstNumber(m,
                           "SELECT O.CODIGO_DESPACHANTE FROM ARVEN_VEN.INVOICE I, ARVEN_VEN.ORDEM_VENDA O\n"
                           "WHERE I.ID_ORDEM_VENDA = O.ID_ORDEM_VENDA AND I.ID_INVOICE = :ID_INVOICE",
                           {{"ID_INVOICE", num(AInvoice)}});
    // The order itself, read alone: joined with every invoice without a condition it would
    // find nothing while the ERP has no invoice at all, and read one row per invoice.
    if (ATipo == 1)
        return referenceNumber(m, "SELECT O.CODIGO_DESPACHANTE FROM ARVEN_VEN.ORDEM_VENDA O WHERE O.ID_ORDEM_VENDA = :ID_ORDEM",
                           {{"ID_ORDEM", num(AOrdem)}});
    throw db::DatabaseError("FindDespachante: no statement for type " + db::oracleNumberText(ATipo));
}

}  // namespace vel::flows
