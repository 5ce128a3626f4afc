#include "flows/outbound/batch_flow.h"

#include "flows/method_table.h"

namespace vel::flows {

namespace {

// The head office's row, the one company a head-office batch goes for.
const core::SqlText kEmpresaMatriz{R"sql(SELECT
EMP.CODIGO_EMPRESA,
EMP.REFERENCIA_KOVA,
EMP.ID_ORGANIZACAO_KOVA
FROM ARVEN_FIS.EMPRESA EMP
WHERE EMP.REFERENCIA_KOVA IS NOT NULL
AND EMP.CODIGO_EMPRESA = :EMPRESA_MATRIZ
ORDER BY EMP.CODIGO_EMPRESA ASC)sql"};

std::vector<OutboundRun::Company> Scopes(TSMVeltrano& m, OutboundRun& run, BatchFlow::Scope scope) {
    switch (scope) {
        case BatchFlow::Scope::EachCompany: return run.Companies();
        case BatchFlow::Scope::Whole: return {OutboundRun::Company{}};
        case BatchFlow::Scope::HeadOffice: break;
    }
    db::Statement& matriz = m.Prepared(kEmpresaMatriz);
    matriz.bind("EMPRESA_MATRIZ", db::Value::number(1));
    matriz.execute();
    OutboundRun::Company head;
    if (matriz.next())
        head = {matriz.column("CODIGO_EMPRESA").asText(), matriz.column("REFERENCIA_KOVA").asText(),
                matriz.column("ID_ORGANIZACAO_KOVA").asText()};
    matriz.close();
    return {head};
}

}  // namespace

TRetornoFila RunBatchFlow(TSMVeltrano& m, const MethodRow& method, const CallArgs& args) {
    const BatchFlow& flow = *method.batch;
    TRetornoFila ret;
    ret.Tipo_Retorno = 1;
    OutboundRun run(m, std::string(method.resource));
    if (!run.ok()) return ret;
    const Resource& res = run.resource();

    for (const OutboundRun::Company& company : Scopes(m, run, flow.scope)) {
        const std::string identify = flow.scope == BatchFlow::Scope::Whole
                                         ? std::string(flow.identify)
                                         : std::string(flow.identify) + " (Empresa: " + company.code + ")";
        db::Statement& rows = m.Prepared(flow.rows);
        for (const BatchFlow::Param& p : flow.params)
            rows.bind(p.name, db::Value::text(p.source == BatchFlow::Param::CompanyReference ? company.reference
                                                                                            : args.text(p.argument)));
        rows.execute();

        std::vector<soap::Message> entries;
        BatchDocument last;
        while (rows.next()) {
            const double key = LogKeyOf(rows.column(flow.keyColumn));
            const std::string info = flow.infoLabel + rows.column(flow.infoColumn).asText();
            if (run.Incomplete(rows, flow.mandatory, identify, key, info, flow.leftOutUnderSendId ? res.idRecurso : -1))
                continue;
            BatchRow row{m, run, rows, company};
            entries.push_back(flow.build(row));
            last = UnqueuedDocument(key, info);
        }
        rows.close();
        if (entries.empty()) continue;  // nothing to send for this scope

        m.Auth();
        const soap::Service service = flow.service(false, res.address, m.HttpRIO, m.SoapSettings());
        if (flow.answerNamesFailure) ret.Documento = last.info;
        run.SendBatch(service, flow.operation, entries, {last}, identify,
                      flow.answerNamesFailure ? &ret.Mensagem_Retorno : nullptr);
    }

    // The pointer moves once per run, and only when every batch sent was accepted.
    if (run.anyAccepted() && !run.anyFailed()) {
        run.MovePointerToRunStart();
        ret.Tipo_Retorno = 0;
    }
    return ret;
}

}  // namespace vel::flows
