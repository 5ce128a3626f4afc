// Records of the payables write-backs. The import flows fill one record per row they write
// and hand it to the matching TSMVeltrano::Atualiza... operation, which binds its fields to
// the parameters of that write-back's PL/SQL block.
//
// TIPO_TRANSACAO (one character) tells the block what to do: "1" inserts (the expense
// provision, payable-cost and note-cost blocks first add the value to a matching row and
// insert only when none matches), "2" updates the row found by its key, anything else does
// nothing. Numbers are the ERP's NUMBER keys and amounts; dates are Oracle DATEs.
#pragma once

#include <string>

#include "db/value.h"

namespace vel::flows {

// Expense provision of an export invoice (ARVEN_VEN.INVOICE_DESPESA_PREVISAO).
struct TDespesas {
    std::string TIPO_TRANSACAO;
    double ID_INVOICE = 0;
    double ID_DESPESA_PREVISAO = 0;  // key of the provision row
    db::DateTime DATA_CRIACAO;
    db::DateTime DATA_PREVISAO;      // expected date of the expense
    std::string USUARIO;             // creating user
    double CONTA_CONTABIL = 0;       // accounting account key
    double CODIGO_EMPRESA = 0;
    double VALOR = 0;
    double ID_LANCAMENTO_KOVA = 0;   // Veltrano's launch id
};

// Supplier advance (ARVEN_FIN.ADIANTAMENTO_FORNECEDOR).
struct TAdiantamento {
    double ID_Adiantamento_Fornecedor = 0;
    double Codigo_Empresa = 0;
    double Codigo_Fornecedor = 0;
    db::DateTime Data_Criacao;
    double Valor_Adiantamento = 0;
    double Sequencial_Titulo_Pagar = 0;  // written by "2" only; an insert stores null
    std::string Origem;
    std::string Tipo_Transacao;
};

// Payable (ARVEN_FIN.TITULO_PAGAR).
struct TTituloPagar {
    double SEQUENCIAL_TITULO_PAGAR = 0;
    double CODIGO_FORNECEDOR = 0;
    db::DateTime DATA_EMISSAO;
    db::DateTime DATA_VENCIMENTO_ORIGINAL;
    db::DateTime DATA_VENCIMENTO;
    double VALOR = 0;
    std::string NUMERO_TITULO;
    double SEQUENCIAL_ESPECIE_TITULO = 0;
    std::string ORIGEM;
    double CODIGO_EMPRESA = 0;
    double CODIGO_INDICE = 0;                // currency index
    double CODIGO_EMPRESA_LOCAL = 0;
    double ID_ADIANTAMENTO_FORNECEDOR = 0;   // 0 = none (an insert stores null)
    std::string TIPO_TRANSACAO;
};

// Cost share of a payable (ARVEN_FIN.CUSTO_TITULO_PAGAR).
struct TCusto {
    double SEQUENCIAL_TITULO_PAGAR = 0;
    double CODIGO_OBJETO_CUSTO = 0;  // 0 = none (stored as null)
    double VALOR = 0;
    double CODIGO_EMPENHO = 0;
    std::string ORIGEM;
    double ID_CUSTO_TITULO_PAGAR = 0;
    std::string TIPO_TRANSACAO;
};

// Cost share of an entry note (ARVEN_MAT.NOTA_ENTRADA_CUSTO).
struct TNotaCusto {
    double SEQUENCIAL_NOTA_ENTRADA = 0;
    double CODIGO_OBJETO_CUSTO = 0;
    double VALOR = 0;
    double CODIGO_EMPENHO = 0;
    std::string ORIGEM;
    double ID_NOTA_ENTRADA_CUSTO = 0;
    double CODIGO_CONTA_CONTABIL = 0;
    std::string TIPO_TRANSACAO;
};

// Entry note (ARVEN_MAT.NOTA_ENTRADA).
struct TNotaEntrada {
    double SEQUENCIAL_NOTA_ENTRADA = 0;
    double CODIGO_FORNECEDOR = 0;
    double CODIGO_EMPRESA = 0;
    double NOTA_ENTRADA = 0;  // the note's number
    std::string SERIE;
    std::string ESPECIE;
    db::DateTime DATA_EMISSAO;
    db::DateTime DATA_ENTRADA;  // becomes the note's book date (DATA_LIVRO)
    double VALOR_TOTAL = 0;
    double TOTAL_PRODUTOS = 0;
    double SEQUENCIAL_CATEGORIA_ENTRADA = 0;
    std::string ORIGEM;
    std::string CHAVE_ACESSO_NFE;  // electronic-invoice access key
    double CODIGO_INDICE = 0;
    std::string TIPO_TRANSACAO;
};

// Maturity of an entry note (ARVEN_MAT.VENCIMENTOS_NOTA).
struct TVencimentos {
    db::DateTime DATA_VENCIMENTO;
    double SEQUENCIAL_NOTA_ENTRADA = 0;
    double VALOR = 0;
    double CODIGO_FORNECEDOR = 0;
    double SEQUENCIAL_TITULO_PAGAR = 0;
    double VALOR_PAGO = 0;
    std::string TIPO_TRANSACAO;
};

// Share of an entry note charged to an export invoice (ARVEN_MAT.NOTA_ENTRADA_INVOICE).
struct TEntradaInvoice {
    double ID_NOTA_ENTRADA_INVOICE = 0;
    double SEQUENCIAL_NOTA_ENTRADA = 0;
    double ID_INVOICE = 0;
    double VALOR = 0;
    std::string TIPO_TRANSACAO;
};

}  // namespace vel::flows
