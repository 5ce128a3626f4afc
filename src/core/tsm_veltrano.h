// TSMVeltrano: the integration module. One instance per REST session, with its own ERP
// connection CNX_Veltrano, its queries, its SOAP callers and the shared operations every
// flow uses (registry, log, sequences, change pointers, mandatory-column check). Its public
// methods are the REST server methods.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/query.h"
#include "soap/http_caller.h"
#include "soap/message.h"
#include "soap/service.h"
#include "soap/settings.h"
#include "db/database.h"
#include "flows/inbound/records.h"

namespace vel::core {

// Result record of a flow.
struct TRetornoFila {
    int Tipo_Retorno = 1;           // 0 success, 1 failure, 2 nothing done for a queue entry
    std::string Mensagem_Retorno;   // the failure reason for the queue
    std::string Documento;          // the document's information text
};

// Selector of ConfiguraAPI.
enum class tpReturnAPI { rtStored, rtRecurso, rtCodSistema };

// The ERP login of a session (from config.ini).
struct SessionValues {
    std::string database;
    std::string user;
    std::string password;
};

struct ModuleSettings {
    std::string rolePassword;  // password of the ERP application role; empty = not set
    std::string odbcDriver;    // Oracle ODBC driver name; empty = the default
    soap::Settings soap;       // time-outs, TLS and service overrides of the SOAP callers
};

// Raised by a REST method whose flow is not part of this build.
class NotAvailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Situation texts written in the log.
inline constexpr const char* kExecutado = "Executado";
inline constexpr const char* kFalhaExecucao = "Falha na Execução";
inline constexpr const char* kFalhaPonteiro = "Falha na Atualização do Ponteiro de Integração.";

class TSMVeltrano {
public:
    TSMVeltrano(const SessionValues& session, const ModuleSettings& settings);
    ~TSMVeltrano();
    TSMVeltrano(const TSMVeltrano&) = delete;
    TSMVeltrano& operator=(const TSMVeltrano&) = delete;

    // ---- REST server methods (answer texts) ---------------------------------------------
    std::string updateProduto(const std::string& AInitial, double AIdRecurso);
    std::string updateCondPag(const std::string& AInitial, double AIdRecurso);
    std::string updateParceiros(double AIdRecurso);
    std::string updateOrdem_Venda(const std::string& AIdTransacao);
    std::string updateFaturamento(const std::string& AIdTransacao);
    std::string updateExpedicao(const std::string& AIdTransacao);
    std::string updateSENF(const std::string& AIdTransacao);
    std::string updateLivros_Fiscais(const std::string& AIdTransacao);
    std::string updateDespesas(const std::string& AIdTransacao);
    std::string updateOrdem_Pagamento(const std::string& AIdTransacao);
    std::string updateAdiantamento_Despesas(const std::string& AIdTransacao);
    std::string updatePagamento_Contas(const std::string& AIdTransacao);
    std::string updatePrestacao_Contas(const std::string& AIdTransacao);
    std::string updateAntecipacao(const std::string& AIdTransacao);
    std::string updateContabilizacao_ACC(const std::string& AIdTransacao);
    std::string updateLiquidacao_ACC(const std::string& AIdTransacao);
    std::string updateInterface_Desagio();
    std::string updateAtualiza_Processo(const std::string& AIdTransacao);
    std::string updateAtualiza_Invoice(const std::string& AIdTransacao);

    // Runs a REST method by name with its arguments (texts; null = absent). Throws
    // std::invalid_argument for an unknown name or a wrong argument, NotAvailable for a
    // method whose flow is not in this build; other errors pass through.
    std::string call(const std::string& method, const std::vector<std::optional<std::string>>& args);

    // ---- registry ------------------------------------------------------------------------
    db::Value ConfiguraAPI(const std::string& ARecurso, tpReturnAPI AReturn);
    double FindApi(const std::string& ANomeAPI, const std::string& AResource);
    void Auth();
    std::string DateServer();
    // Closes the query, opens it again and moves to its first row; false when it has none.
    // (Rows are read from the database as the flow steps through them; fetching all first
    // changes nothing a flow can see.)
    bool SetQueries(Query& AQuery, bool AFetchAll);

    // ---- log, sequences, pointers ------------------------------------------------------
    // The XML texts are taken by value, so a caller done with a large text can move it in.
    void Log(double AId, double AIdRec, const std::string& ATimeStamp, const std::string& AIdentify, double AKey,
             const std::string& ASit, const std::string& AReturn, std::string AXMLRequest, std::string AXMLResponse,
             double ASubitem, double AIdSubItem, const std::string& AIdResolve, const std::string& AInfo);
    double Sequence(const std::string& ASqName);
    double SequenceLog();
    double SequenceLogItem();
    bool VerificaLog(double AChave);
    double VerificaGravacao(double AID);
    void AtualizaPonteiro(double AIdRecurso);
    std::string ReturnRecurso(double AIdRecurso);
    double FindKey(double AIdLog);
    double FindKeySubItem(double AIdLog);
    void AtualizaKOVA(const std::string& ATabela, const std::string& AStatus, double AChave, const db::DateTime& AData,
                      double AID);
    bool MandatoryFieldsCheck(const std::vector<std::string>& AListOfFields, db::Statement& AQuery, double AIDRecurso,
                              const std::string& ATable, double AKey, double AID, std::string& CampoOb,
                              const std::string& AInfo);

    // The local date-time as the log's timestamp text.
    static std::string LocalTimeStamp();

    // ---- state shared by the flows -----------------------------------------------------
    db::Database& CNX_Veltrano() { return *cnx_; }
    std::string FXMLRequest, FXMLResponse;
    bool DO_NOT_SEND = false;
    double IdRecurso = 0, IdRecurso_A = 0, IdApi = 0, Registro = 0, SubItem = 0, IdSubItem = 0, AEmpresa = 0;

    // The five SOAP callers. Each keeps its own connection; all of them report the XML they
    // send and receive into FXMLRequest and FXMLResponse.
    soap::HttpCaller HttpRIO{"HttpRIO"};
    soap::HttpCaller HTTPRIOAux{"HTTPRIOAux"};
    soap::HttpCaller HTTPRIO_Exp{"HTTPRIO_Exp"};
    soap::HttpCaller HTTPRIO_Invoice{"HTTPRIO_Invoice"};
    soap::HttpCaller HTTPRIO_Processo{"HTTPRIO_Processo"};
    const soap::Settings& SoapSettings() const { return settings_.soap; }

    // ---- outbound flows (master data) ----------------------------------------------------
    TRetornoFila ProdutoXML(const std::string& AInitial);
    TRetornoFila CondPagXML(const std::string& AInitial);
    TRetornoFila ParceirosXML(double AIdRecurso);

    // The registry entries of a flow's resource. `ok` is false (and the reason is
    // logged) when the resource is not registered under "VELTRANO" or its address is empty:
    // such a flow sends nothing.
    struct RegistryResource {
        bool ok = false;
        std::string address;    // service address (URL || STORED_PROCEDURE)
        double idRecurso = 0;   // "VELTRANO" resource id
        double idApi = 0;       // "MORVAN VELTRANO" resource id: log rows and change pointer
        std::string codSistema; // system code as text
    };
    RegistryResource ResolveOutbound(const std::string& resource);
    // The same for an inbound document flow, which cannot go on without its resource: throws
    // (the dispatcher logs it against the queue entry, which stays waiting).
    RegistryResource ResolveInbound(const std::string& resource);

    // Outcome of one processaInterfaceAsync send.
    struct SendOutcome {
        enum Kind { Accepted, Refused, Fault, TransportFailure } kind = TransportFailure;
        std::string message;  // status text when accepted, else the reason
    };
    // Clears the captured XML, then sends the entries; faults, refusals and transport
    // failures come back as outcomes (the captured XML stays for the log row).
    SendOutcome SendAsync(const soap::Service& service, const std::vector<soap::Message>& entries);
    // The send of an outbound run: send the entries (freed afterwards) and write the
    // send's log row ("Executado" with the status, else "Falha na Execução" with the reason)
    // carrying the exchange's XML. True when the service accepted the data.
    bool SendAndLog(const soap::Service& service, std::vector<soap::Message>& entries, double idApi,
                    const std::string& identify, double key, const std::string& info, std::string* failure = nullptr);
    // Moves a resource's change pointer to one second before a run's start.
    void MovePointerToRunStart(double idApi, const db::DateTime& runStart);
    // A log key read from a code column: the number when the code reads as one, else 0 (which
    // the log stores as null), so a code that is not a number cannot end a run.
    static double LogKeyOf(const db::Value& code);
    // The database server's time now, read once when a run starts.
    db::DateTime ServerNow();
    // Moves the change pointer of a resource to the given time (see AtualizaPonteiro).
    void AtualizaPonteiro(double AIdRecurso, const db::DateTime& APonteiro);

    // ---- inbound: export-queue dispatcher and document flows ----------------------------
    // Reads the entries of one event from Veltrano's export queue (status "1"; or, when
    // AIdTransacao names the log row of a failed entry, that entry with status "4"), hands
    // each to the event's flow and acknowledges it by the flow's Tipo_Retorno. False when
    // the queue could not be read or an entry could not be processed or acknowledged (each
    // logged). Runs of one event code are serialised across sessions. AStatus is not used.
    bool OifExport(int AIdEvento, const std::string& AStatus, const std::string& AIdTransacao);
    // The document flows of the queue: AId is the entry's pkNumber01 (absent when the entry
    // carries none), ATipo its tipoTransacao as text, AIdResolve its idTransacao as text.
    // Each document is written in one transaction, all or nothing.
    TRetornoFila DespesasXML(std::optional<double> AInvoice, const std::string& ATipo, const std::string& AIdResolve,
                             const std::string& AIdTransacao);
    TRetornoFila PagamentoContasXML(std::optional<double> APagContas, const std::string& ATipo,
                                    const std::string& AIdResolve, const std::string& AIdTransacao);
    // Whether the flow of resource AIdRec already integrated queue transaction AKey (a log
    // row "Executado" exists for it): such an entry is only acknowledged again, never booked
    // a second time.
    bool JaIntegrado(double AIdRec, double AKey);
    std::unique_ptr<Query> Q_JaIntegrado;  // its query, created on first use
    // Conversions of the texts in Veltrano's documents. A text that does not read raises
    // std::invalid_argument naming the element (a conversion error for the flows).
    static double InboundNumber(const std::string& AText, const std::string& AElement);  // strict; "." decimal
    static double InboundNumberOr0(const std::string& AText);                            // 0 when it does not read
    static double InboundValue(const soap::Message& AMsg, const std::string& AElement);   // decimal element, strict
    static double InboundValueOr0(const soap::Message& AMsg, const std::string& AElement);
    static db::DateTime InboundDateTime(const soap::Message& AMsg, const std::string& AElement);  // required
    // Whether an error is a conversion error (a text that is not a number or a date).
    static bool IsConversionError(const std::exception& AError);

    // ---- inbound: ERP reference lookups and payables write-backs ------------------------
    // Lookups: each runs one read-only statement on its own temporary statement on
    // CNX_Veltrano and returns the first column of the first row; no row gives 0 (the empty
    // text for ReturnDescricao). Nothing is cached or caught: database errors reach the
    // caller, and so does a text that does not read as a number (std::invalid_argument).
    double ReturnEmpenho(double ACodigo);
    // ATipo 0: by business-area code, 1: by Veltrano reference, 2: by organisation id,
    // 3: AIdKOVA is an ERP entity code; the company with that entity's tax number.
    double ReturnEmpresa(const std::string& AIdKOVA, double ATipo);
    double ReturnEmpresaMatriz(double AEmpresa);  // head office of a branch, else the company itself
    double ReturnHistorico(const std::string& ATipo, double AEmpresa);  // "AN", "ACC" or "ACE"
    double ReturnInvoice(const std::string& AInvoice, double AOrdem);
    double ReturnMoeda(const std::string& ASigla);
    double ReturnPagtoContrato(double AContrato, double ATipo);  // 0: the link's key, else its payment-order item
    double ReturnPFinanceiro(double AConta, const db::DateTime& AVigencia);
    double ReturnProduto(double APartNumber);
    std::string ReturnDescricao(double AOrdem, double APartNumber);
    double ReturnProvisaoDespesas(double AId);
    double ReturnTipoPagto(double ATipo);
    double ReturnTitulo(double AFornecedor, const std::string& ANumDocumento);
    double ReturnConta(double AConta);
    double ReturnContrato(const std::string& AContrato);
    static std::string ReturnOperacao(const std::string& AText);  // "C" for "CONTRATO ACC", else "A"
    double ReturnOrdemItem(double AIdOrdemPagto, double AOrdem);
    double ReturnOrdemPagto(const std::string& ANumero, double AEmpresa);
    double ReturnOrdemPgto(const std::string& AOrdem);  // any company; a new key when not stored
    double ReturnBanco(double ACodigo);
    double ReturnCCambio(const std::string& ANumero, double ATipo);  // 0: operation 'P' only, 1: any
    double ReturnCContabil(double AConta, double AEmpresa);
    double ReturnCCorrente(const std::string& AConta, double ABanco, double AEmpresa);
    double ReturnCCorrenteMatriz(const std::string& AConta, double ABanco, double AEmpresa);
    double FindObjeto(double AConta);  // whether the mapped account needs a cost centre

    // Payables write-backs: bind the record to the write-back's block and run it inside the
    // caller's transaction; nothing is caught, committed or rolled back here.
    void AtualizaDespesas(const TDespesas& RDespesas);
    void AtualizaAdiantamento(const TAdiantamento& RAdiantamento);
    void AtualizaTituloPagar(const TTituloPagar& RTituloPagar);
    void AtualizaCusto(const TCusto& RCusto);
    void AtualizaNotaEntrada(const TNotaEntrada& RNotaEntrada);
    void AtualizaNotaCusto(const TNotaCusto& RNotaCusto);
    void AtualizaVencimentos(const TVencimentos& RVencimentos);
    void AtualizaEntradaInvoice(const TEntradaInvoice& REntradaInvoice);
    // The write-backs' queries, created on first use and kept with the module.
    std::unique_ptr<Query> Q_ProvisaoDespesas, Q_AdiantamentoDespesas, Q_TituloPagar, Q_Custo, Q_Nota_Entrada,
        Q_Nota_Entrada_Custo, Q_Vencimentos_Nota, Q_Nota_Entrada_Invoice;

private:
    static std::unique_ptr<db::Database> connect(const SessionValues& session, const ModuleSettings& settings);
    [[noreturn]] void notAvailable(const char* method);

    ModuleSettings settings_;
    std::unique_ptr<db::Database> cnx_;

public:
    // Registry queries.
    Query Q_API, Q_Auth, Q_Integracao, Q_Empresa;
    // Log queries.
    Query Q_Log, Q_Log_Item, Q_AtualizaLog, Q_FindKey, Q_FindKeySubItem, Q_Atualiza;
    // Master-data export queries (SQL in each flow's source).
    static std::string sqlProduto(), sqlProdutoDescricao(), sqlPag(), sqlPagDia(), sqlPagSys(), sqlPagIdioma(),
        sqlParceiros(), sqlFuncao(), sqlEmpresaMatriz();
    Query Q_Produto{*cnx_, sqlProduto()};
    Query Q_ProdutoDescricao{*cnx_, sqlProdutoDescricao()};
    Query Q_Pag{*cnx_, sqlPag()};
    Query Q_PagDia{*cnx_, sqlPagDia()};
    Query Q_PagSys{*cnx_, sqlPagSys()};
    Query Q_PagIdioma{*cnx_, sqlPagIdioma()};
    Query Q_Parceiros{*cnx_, sqlParceiros()};
    Query Q_Funcao{*cnx_, sqlFuncao()};
    Query Q_EmpresaMatriz{*cnx_, sqlEmpresaMatriz()};
};

}  // namespace vel::core
