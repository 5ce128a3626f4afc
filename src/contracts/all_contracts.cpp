/*
 * Gathers the contract tables into one list and resolves a contract by name: allContracts builds
 * the list on its first call, and findContract searches that list.
 */
#include "contracts/all_contracts.h"

#include "contracts/prc_produto_ws.h"
#include "contracts/prc_cond_pagto_ws.h"
#include "contracts/prc_parceiro_ws.h"
#include "contracts/prc_es_ordem_ws.h"
#include "contracts/prc_es_processo_ws.h"
#include "contracts/prc_es_invoice_ws.h"
#include "contracts/prc_es_embalagem_ws.h"
#include "contracts/prc_es_nota_fiscal_ws.h"
#include "contracts/prc_oif_export_ws.h"
#include "contracts/prc_es_senf_ws.h"
#include "contracts/prc_es_livros_fiscais_ws.h"
#include "contracts/prc_es_despesa_ws.h"
#include "contracts/prc_ce_contabilizacao_ws.h"

namespace vel::contracts {

const std::vector<const soap::Contract*>& allContracts() {
    // Built once, on the first call, through C++11's thread-safe static initialisation; the entry
    // order here is also the order findContract searches in.
    static const std::vector<const soap::Contract*> contracts{
        &prcProdutoWSImpl(),
        &prcCondPagtoWSImpl(),
        &prcParceiroWSImpl(),
        &prcEsOrdemWSImpl(),
        &prcEsProcessoWSImpl(),
        &prcEsInvoiceWSImpl(),
        &prcEsEmbalagemWSImpl(),
        &prcEsNotaFiscalWSImpl(),
        &prcOifExportWSImpl(),
        &prcEsSenfWSImpl(),
        &prcEsLivrosFiscaisWSImpl(),
        &prcEsDespesaWSImpl(),
        &prcCeContabilizacaoWSImpl(),
    };
    return contracts;
}

const soap::Contract* findContract(std::string_view name) {
    // Linear, case-sensitive comparison: the first equal name wins, and an unknown name runs
    // through to nullptr.
    for (const auto* contract : allContracts())
        if (contract->name == name) return contract;
    return nullptr;
}

}  // namespace vel::contracts
