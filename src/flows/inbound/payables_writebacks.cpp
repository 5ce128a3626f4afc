// Payables write-backs: each binds one record to the parameters of one PL/SQL block and runs
// it on CNX_Veltrano. The block decides from :TIPO_TRANSACAO what to do: "1" inserts (the
// expense-provision, payable-cost and note-cost blocks first add the value to a matching row
// and insert only when the UPDATE found none), "2" updates the row(s) found by key, anything
// else does nothing. Nothing here deletes.
//
// Each write-back keeps its query with the module (created on first use) and runs inside the
// calling flow's transaction: errors of the database reach the caller unchanged, and nothing
// is caught, committed or rolled back here.
#include <initializer_list>

#include "core/tsm_veltrano.h"

namespace vel::core {

namespace {

// Every number of every record, keys and amounts alike, reaches the blocks as a double through
// this wrapper; txt and date below do the same for text and date-time fields.
db::Value num(double d) { return db::Value::number(d); }
db::Value txt(const std::string& s) { return db::Value::text(s); }
db::Value date(const db::DateTime& d) { return db::Value::date(d); }

// The write-back's query, created on the module's connection on first use.
Query& writeBackQuery(std::unique_ptr<Query>& q, db::Database& cnx, std::initializer_list<const char*> lines) {
    // The lines are read only while q is empty. On later calls for the same query pointer the
    // existing query is returned and the lines passed in are ignored, so a block's text takes
    // effect once per module.
    if (!q) q = std::make_unique<Query>(cnx, lines);
    // The reference stays valid while the unique_ptr passed in keeps holding the query, which is
    // why each write-back passes one of its own long-lived pointers.
    return *q;
}

}  // namespace

// A "1" merges the provision by invoice and account. A row of invoice 7 and account 3 that holds
// 100, plus a record of 50, becomes 150, and the bound provision id goes unused. A new row with
// that id is inserted only when no row matches. A "2" finds the row by provision id and company
// and overwrites its invoice and account as well.
void TSMVeltrano::AtualizaDespesas(const TDespesas& RDespesas) {
    Query& q = writeBackQuery(
        Q_ProvisaoDespesas, *cnx_,
        {"BEGIN",
         "  IF :TIPO_TRANSACAO = '1' THEN",
         "  BEGIN",
         "UPDATE ARVEN_VEN.INVOICE_DESPESA_PREVISAO",
         "SET VALOR = VALOR + :VALOR",
         "WHERE ID_INVOICE = :ID_INVOICE",
         "AND CODIGO_CONTA_CONTABIL = :CODIGO_CONTA_CONTABIL;",
         "    IF SQL%NOTFOUND THEN",
         "INSERT INTO ARVEN_VEN.INVOICE_DESPESA_PREVISAO",
         "(ID_INVOICE_DESPESA_PREVISAO, ID_INVOICE, CODIGO_EMPRESA, CODIGO_CONTA_CONTABIL, DATA_CRIACAO, DATA_PREVISAO,",
         " USUARIO_CRIACAO, VALOR, ID_LANCAMENTO_KOVA)",
         "VALUES",
         "(:ID_INVOICE_DESPESA_PREVISAO, :ID_INVOICE, :CODIGO_EMPRESA, :CODIGO_CONTA_CONTABIL, :DATA_CRIACAO, :DATA_PREVISAO,",
         " :USUARIO_CRIACAO, :VALOR, :ID_LANCAMENTO_KOVA);",
         "    END IF;",
         "  END;",
         "  ELSIF :TIPO_TRANSACAO = '2' THEN",
         "UPDATE ARVEN_VEN.INVOICE_DESPESA_PREVISAO",
         "SET",
         "ID_INVOICE            = :ID_INVOICE,",
         "CODIGO_CONTA_CONTABIL = :CODIGO_CONTA_CONTABIL,",
         "DATA_CRIACAO          = :DATA_CRIACAO,",
         "DATA_PREVISAO         = :DATA_PREVISAO,",
         "USUARIO_CRIACAO       = :USUARIO_CRIACAO,",
         "VALOR                 = :VALOR,",
         "ID_LANCAMENTO_KOVA    = :ID_LANCAMENTO_KOVA",
         "WHERE ID_INVOICE_DESPESA_PREVISAO = :ID_INVOICE_DESPESA_PREVISAO",
         "AND CODIGO_EMPRESA = :CODIGO_EMPRESA;",
         "  END IF;",
         "END;"});
    // The same query serves every call, so it is closed before this call's values are bound.
    q.close();
    q.bind("ID_INVOICE", num(RDespesas.ID_INVOICE));
    // The record's ID_DESPESA_PREVISAO fills the provision id. That id is the new row's key on "1"
    // and, with the company, the lookup key on "2".
    q.bind("ID_INVOICE_DESPESA_PREVISAO", num(RDespesas.ID_DESPESA_PREVISAO));
    q.bind("DATA_CRIACAO", date(RDespesas.DATA_CRIACAO));
    q.bind("DATA_PREVISAO", date(RDespesas.DATA_PREVISAO));
    q.bind("CODIGO_CONTA_CONTABIL", num(RDespesas.CONTA_CONTABIL));
    q.bind("CODIGO_EMPRESA", num(RDespesas.CODIGO_EMPRESA));
    q.bind("VALOR", num(RDespesas.VALOR));
    // The creator comes from the record here, unlike the advance block, which always writes the
    // database session's USER.
    q.bind("USUARIO_CRIACAO", txt(RDespesas.USUARIO));
    q.bind("ID_LANCAMENTO_KOVA", num(RDespesas.ID_LANCAMENTO_KOVA));
    // The type is bound as text so it compares with the quoted '1' and '2' in the block. Any other
    // value, such as "3", runs neither branch and changes no row.
    q.bind("TIPO_TRANSACAO", txt(RDespesas.TIPO_TRANSACAO));
    // Nothing is returned, so the caller cannot tell whether a "1" merged into an existing row or
    // inserted a new one.
    q.execute();
}

// Both branches write USER, the database session's user, as creator, so the record carries no user
// of its own. A "2" finds the advance by its id and company.
void TSMVeltrano::AtualizaAdiantamento(const TAdiantamento& RAdiantamento) {
    // An insert stores no payable; the advance is tied to its payable by a later "2".
    Query& q = writeBackQuery(
        Q_AdiantamentoDespesas, *cnx_,
        {"BEGIN",
         "  IF :TIPO_TRANSACAO = '1' THEN",
         "INSERT INTO ARVEN_FIN.ADIANTAMENTO_FORNECEDOR",
         "(ID_ADIANTAMENTO_FORNECEDOR, CODIGO_EMPRESA, CODIGO_FORNECEDOR, DATA_CRIACAO, USUARIO_CRIACAO,",
         " VALOR_ADIANTAMENTO, SEQUENCIAL_TITULO_PAGAR, ORIGEM)",
         "VALUES",
         "(:ID_ADIANTAMENTO_FORNECEDOR, :CODIGO_EMPRESA, :CODIGO_FORNECEDOR, :DATA_CRIACAO, USER,",
         " :VALOR_ADIANTAMENTO, NULL, :ORIGEM);",
         "  ELSIF :TIPO_TRANSACAO = '2' THEN",
         "UPDATE ARVEN_FIN.ADIANTAMENTO_FORNECEDOR",
         "SET",
         "CODIGO_FORNECEDOR       = :CODIGO_FORNECEDOR,",
         "DATA_CRIACAO            = :DATA_CRIACAO,",
         "USUARIO_CRIACAO         =  USER,",
         "VALOR_ADIANTAMENTO      = :VALOR_ADIANTAMENTO,",
         "SEQUENCIAL_TITULO_PAGAR = :SEQUENCIAL_TITULO_PAGAR,",
         "ORIGEM                  = :ORIGEM",
         "WHERE ID_ADIANTAMENTO_FORNECEDOR = :ID_ADIANTAMENTO_FORNECEDOR",
         "AND CODIGO_EMPRESA             = :CODIGO_EMPRESA;",
         "  END IF;",
         "END;"});
    q.close();
    // The advance id is the new row's key on "1" and, with the company, the lookup key on "2".
    q.bind("ID_ADIANTAMENTO_FORNECEDOR", num(RAdiantamento.ID_Adiantamento_Fornecedor));
    q.bind("CODIGO_EMPRESA", num(RAdiantamento.Codigo_Empresa));
    q.bind("CODIGO_FORNECEDOR", num(RAdiantamento.Codigo_Fornecedor));
    q.bind("DATA_CRIACAO", date(RAdiantamento.Data_Criacao));
    q.bind("VALOR_ADIANTAMENTO", num(RAdiantamento.Valor_Adiantamento));
    // Only "2" reads this value. It is still bound on every call so the block's placeholder always
    // has one.
    q.bind("SEQUENCIAL_TITULO_PAGAR", num(RAdiantamento.Sequencial_Titulo_Pagar));
    q.bind("ORIGEM", txt(RAdiantamento.Origem));
    q.bind("TIPO_TRANSACAO", txt(RAdiantamento.Tipo_Transacao));
    q.execute();
}

// A "2" finds the payable by company and sequence number, so an update cannot change those two.
// Every other column the insert writes is rewritten, except the bank's title number.
void TSMVeltrano::AtualizaTituloPagar(const TTituloPagar& RTituloPagar) {
    // An insert stores a null advance for 0, no write-off type and "." as the bank's title
    // number; an update stores the advance as given and write-off type 0.
    Query& q = writeBackQuery(
        Q_TituloPagar, *cnx_,
        {"BEGIN",
         "  IF :TIPO_TRANSACAO = '1' THEN",
         "INSERT INTO ARVEN_FIN.TITULO_PAGAR",
         "(SEQUENCIAL_TITULO_PAGAR, CODIGO_FORNECEDOR, DATA_EMISSAO, DATA_VENCIMENTO_ORIGINAL, DATA_VENCIMENTO, VALOR,",
         " NUMERO_TITULO, SEQUENCIAL_ESPECIE_TITULO, ORIGEM, CODIGO_EMPRESA, CODIGO_INDICE, CODIGO_EMPRESA_LOCAL,",
         " ID_ADIANTAMENTO_FORNECEDOR, CODIGO_TIPO_BAIXA, NUMERO_TITULO_BANCO)",
         "VALUES",
         "(:SEQUENCIAL_TITULO_PAGAR, :CODIGO_FORNECEDOR, :DATA_EMISSAO, :DATA_VENCIMENTO_ORIGINAL, :DATA_VENCIMENTO, :VALOR,",
         " :NUMERO_TITULO, :SEQUENCIAL_ESPECIE_TITULO, :ORIGEM, :CODIGO_EMPRESA, :CODIGO_INDICE, :CODIGO_EMPRESA_LOCAL,",
         " DECODE(:ID_ADIANTAMENTO_FORNECEDOR, 0, NULL, :ID_ADIANTAMENTO_FORNECEDOR), NULL, '.');",
         "  ELSIF :TIPO_TRANSACAO = '2' THEN",
         "UPDATE ARVEN_FIN.TITULO_PAGAR",
         "SET",
         "CODIGO_FORNECEDOR          = :CODIGO_FORNECEDOR,",
         "DATA_EMISSAO               = :DATA_EMISSAO,",
         "DATA_VENCIMENTO_ORIGINAL   = :DATA_VENCIMENTO_ORIGINAL,",
         "DATA_VENCIMENTO            = :DATA_VENCIMENTO,",
         "VALOR                      = :VALOR,",
         "NUMERO_TITULO              = :NUMERO_TITULO,",
         "SEQUENCIAL_ESPECIE_TITULO  = :SEQUENCIAL_ESPECIE_TITULO,",
         "ORIGEM                     = :ORIGEM,",
         "CODIGO_INDICE              = :CODIGO_INDICE,",
         "CODIGO_EMPRESA_LOCAL       = :CODIGO_EMPRESA_LOCAL,",
         "ID_ADIANTAMENTO_FORNECEDOR = :ID_ADIANTAMENTO_FORNECEDOR,",
         "CODIGO_TIPO_BAIXA          = 0",
         "WHERE CODIGO_EMPRESA            = :CODIGO_EMPRESA",
         "AND SEQUENCIAL_TITULO_PAGAR   = :SEQUENCIAL_TITULO_PAGAR;",
         "  END IF;",
         "END;"});
    q.close();
    q.bind("SEQUENCIAL_TITULO_PAGAR", num(RTituloPagar.SEQUENCIAL_TITULO_PAGAR));
    q.bind("CODIGO_FORNECEDOR", num(RTituloPagar.CODIGO_FORNECEDOR));
    q.bind("DATA_EMISSAO", date(RTituloPagar.DATA_EMISSAO));
    q.bind("DATA_VENCIMENTO_ORIGINAL", date(RTituloPagar.DATA_VENCIMENTO_ORIGINAL));
    q.bind("DATA_VENCIMENTO", date(RTituloPagar.DATA_VENCIMENTO));
    q.bind("VALOR", num(RTituloPagar.VALOR));
    // The payable's number is bound as text, while the entry-note block binds the note's number as
    // a number.
    q.bind("NUMERO_TITULO", txt(RTituloPagar.NUMERO_TITULO));
    q.bind("SEQUENCIAL_ESPECIE_TITULO", num(RTituloPagar.SEQUENCIAL_ESPECIE_TITULO));
    q.bind("ORIGEM", txt(RTituloPagar.ORIGEM));
    q.bind("CODIGO_EMPRESA", num(RTituloPagar.CODIGO_EMPRESA));
    q.bind("CODIGO_INDICE", num(RTituloPagar.CODIGO_INDICE));
    q.bind("CODIGO_EMPRESA_LOCAL", num(RTituloPagar.CODIGO_EMPRESA_LOCAL));
    // For example, 0 on a "1" leaves the column null, while 0 on a "2" stores 0. A value of 42 is
    // stored as 42 either way.
    q.bind("ID_ADIANTAMENTO_FORNECEDOR", num(RTituloPagar.ID_ADIANTAMENTO_FORNECEDOR));
    q.bind("TIPO_TRANSACAO", txt(RTituloPagar.TIPO_TRANSACAO));
    // The 0-to-null rule covers only the advance id. A supplier, index or local company code of 0
    // is written as 0.
    q.execute();
}

// A "1" merges by payable, commitment and cost object. A share of 200 plus a record of 50 gives
// 250, and the bound cost-share id then goes unused. A "2" matches on the payable alone, so every
// cost share of that payable takes this record's cost object, value, commitment, origin and id.
// Shares of 100 and 50 would both end with the record's value.
void TSMVeltrano::AtualizaCusto(const TCusto& RCusto) {
    // A cost object of 0 is stored as null, so such a share never matches an existing row
    // (null compares with nothing) and each "1" inserts a row of its own.
    Query& q = writeBackQuery(
        Q_Custo, *cnx_,
        {"BEGIN",
         "  IF :TIPO_TRANSACAO = '1' THEN",
         "  BEGIN",
         "UPDATE ARVEN_FIN.CUSTO_TITULO_PAGAR",
         "SET VALOR = VALOR + :VALOR",
         "WHERE SEQUENCIAL_TITULO_PAGAR = :SEQUENCIAL_TITULO_PAGAR",
         "AND CODIGO_EMPENHO = :CODIGO_EMPENHO",
         "AND CODIGO_OBJETO_CUSTO = DECODE(:CODIGO_OBJETO_CUSTO, 0, NULL, :CODIGO_OBJETO_CUSTO);",
         "    IF SQL%NOTFOUND THEN",
         "INSERT INTO ARVEN_FIN.CUSTO_TITULO_PAGAR",
         "(SEQUENCIAL_TITULO_PAGAR, CODIGO_OBJETO_CUSTO, VALOR, CODIGO_EMPENHO, ORIGEM, ID_CUSTO_TITULO_PAGAR)",
         "VALUES",
         "(:SEQUENCIAL_TITULO_PAGAR, DECODE(:CODIGO_OBJETO_CUSTO, 0, NULL, :CODIGO_OBJETO_CUSTO), :VALOR, :CODIGO_EMPENHO,",
         " :ORIGEM, :ID_CUSTO_TITULO_PAGAR);",
         "    END IF;",
         "  END;",
         "  ELSIF :TIPO_TRANSACAO = '2' THEN",
         "UPDATE ARVEN_FIN.CUSTO_TITULO_PAGAR",
         "SET",
         "CODIGO_OBJETO_CUSTO   = DECODE(:CODIGO_OBJETO_CUSTO, 0, NULL, :CODIGO_OBJETO_CUSTO),",
         "VALOR                 = :VALOR,",
         "CODIGO_EMPENHO        = :CODIGO_EMPENHO,",
         "ORIGEM                = :ORIGEM,",
         "ID_CUSTO_TITULO_PAGAR = :ID_CUSTO_TITULO_PAGAR",
         "WHERE SEQUENCIAL_TITULO_PAGAR = :SEQUENCIAL_TITULO_PAGAR;",
         "  END IF;",
         "END;"});
    q.close();
    q.bind("SEQUENCIAL_TITULO_PAGAR", num(RCusto.SEQUENCIAL_TITULO_PAGAR));
    // This value is bound once as a number. The block turns 0 into null at all three points that
    // use it: the match, the insert and the update.
    q.bind("CODIGO_OBJETO_CUSTO", num(RCusto.CODIGO_OBJETO_CUSTO));
    q.bind("VALOR", num(RCusto.VALOR));
    q.bind("CODIGO_EMPENHO", num(RCusto.CODIGO_EMPENHO));
    q.bind("ORIGEM", txt(RCusto.ORIGEM));
    q.bind("ID_CUSTO_TITULO_PAGAR", num(RCusto.ID_CUSTO_TITULO_PAGAR));
    q.bind("TIPO_TRANSACAO", txt(RCusto.TIPO_TRANSACAO));
    // The bound value is both the amount a "1" merge adds and the full new amount a "2" writes.
    q.execute();
}

// A "2" finds the note by its sequence number and company and rewrites every other header column
// except the entry date.
void TSMVeltrano::AtualizaNotaEntrada(const TNotaEntrada& RNotaEntrada) {
    // An insert stores the emission day (time cut off) as both emission and entry date; an
    // update stores the emission date-time as given and leaves the entry date alone.
    Query& q = writeBackQuery(
        Q_Nota_Entrada, *cnx_,
        {"BEGIN",
         "  IF :TIPO_TRANSACAO = '1' THEN",
         "INSERT INTO ARVEN_MAT.NOTA_ENTRADA",
         "(SEQUENCIAL_NOTA_ENTRADA, CODIGO_FORNECEDOR, CODIGO_EMPRESA, NOTA_ENTRADA, SERIE, ESPECIE, DATA_EMISSAO,",
         " DATA_ENTRADA, VALOR_TOTAL, TOTAL_PRODUTOS, SEQUENCIAL_CATEGORIA_ENTRADA, DATA_LIVRO, ORIGEM, CODIGO_INDICE,",
         " CHAVE_ACESSO_NFE)",
         "VALUES",
         "(:SEQUENCIAL_NOTA_ENTRADA, :CODIGO_FORNECEDOR, :CODIGO_EMPRESA, :NOTA_ENTRADA, :SERIE, :ESPECIE, trunc(:DATA_EMISSAO),",
         " trunc(:DATA_EMISSAO), :VALOR_TOTAL, :TOTAL_PRODUTOS, :SEQUENCIAL_CATEGORIA_ENTRADA, :DATA_LIVRO, :ORIGEM,",
         " :CODIGO_INDICE, :CHAVE_ACESSO_NFE);",
         "  ELSIF :TIPO_TRANSACAO = '2' THEN",
         "UPDATE ARVEN_MAT.NOTA_ENTRADA",
         "SET",
         "CODIGO_FORNECEDOR            = :CODIGO_FORNECEDOR,",
         "NOTA_ENTRADA                 = :NOTA_ENTRADA,",
         "SERIE                        = :SERIE,",
         "ESPECIE                      = :ESPECIE,",
         "DATA_EMISSAO                 = :DATA_EMISSAO,",
         "VALOR_TOTAL                  = :VALOR_TOTAL,",
         "TOTAL_PRODUTOS               = :TOTAL_PRODUTOS,",
         "SEQUENCIAL_CATEGORIA_ENTRADA = :SEQUENCIAL_CATEGORIA_ENTRADA,",
         "DATA_LIVRO                   = :DATA_LIVRO,",
         "ORIGEM                       = :ORIGEM,",
         "CODIGO_INDICE                = :CODIGO_INDICE,",
         "CHAVE_ACESSO_NFE             = :CHAVE_ACESSO_NFE",
         "WHERE SEQUENCIAL_NOTA_ENTRADA = :SEQUENCIAL_NOTA_ENTRADA",
         "AND CODIGO_EMPRESA = :CODIGO_EMPRESA;",
         "  END IF;",
         "END;"});
    q.close();
    q.bind("SEQUENCIAL_NOTA_ENTRADA", num(RNotaEntrada.SEQUENCIAL_NOTA_ENTRADA));
    q.bind("CODIGO_FORNECEDOR", num(RNotaEntrada.CODIGO_FORNECEDOR));
    q.bind("CODIGO_EMPRESA", num(RNotaEntrada.CODIGO_EMPRESA));
    q.bind("NOTA_ENTRADA", num(RNotaEntrada.NOTA_ENTRADA));
    q.bind("SERIE", txt(RNotaEntrada.SERIE));
    q.bind("ESPECIE", txt(RNotaEntrada.ESPECIE));
    // The date is bound with its time. A record stamped 14:30 therefore stores midnight of that
    // day on "1" and 14:30 on "2".
    q.bind("DATA_EMISSAO", date(RNotaEntrada.DATA_EMISSAO));
    // The note's book date is its entry date as the document gives it (with its time); the
    // record's entry date has no parameter of its own, since the insert stores the emission
    // day as entry date.
    q.bind("DATA_LIVRO", date(RNotaEntrada.DATA_ENTRADA));
    q.bind("VALOR_TOTAL", num(RNotaEntrada.VALOR_TOTAL));
    q.bind("TOTAL_PRODUTOS", num(RNotaEntrada.TOTAL_PRODUTOS));
    q.bind("SEQUENCIAL_CATEGORIA_ENTRADA", num(RNotaEntrada.SEQUENCIAL_CATEGORIA_ENTRADA));
    q.bind("ORIGEM", txt(RNotaEntrada.ORIGEM));
    q.bind("CHAVE_ACESSO_NFE", txt(RNotaEntrada.CHAVE_ACESSO_NFE));
    q.bind("CODIGO_INDICE", num(RNotaEntrada.CODIGO_INDICE));
    q.bind("TIPO_TRANSACAO", txt(RNotaEntrada.TIPO_TRANSACAO));
    // This is the only block that applies trunc. Dates in the other write-backs keep whatever time
    // the caller gave them.
    q.execute();
}

// Unlike the payable-cost block, the cost object is matched and stored as given. A 0 is stored as
// 0, and a later 0 for the same note, commitment, account and origin adds to it. For example, 100
// and then 30 give one share of 130, and the second id goes unused.
void TSMVeltrano::AtualizaNotaCusto(const TNotaCusto& RNotaCusto) {
    // "1" adds to the share of the same note, commitment, account, cost object and origin;
    // "2" rewrites every cost share of the note.
    Query& q = writeBackQuery(
        Q_Nota_Entrada_Custo, *cnx_,
        {"BEGIN",
         "  IF :TIPO_TRANSACAO = '1' THEN",
         "  BEGIN",
         "UPDATE ARVEN_MAT.NOTA_ENTRADA_CUSTO",
         "SET VALOR = VALOR + :VALOR",
         "WHERE SEQUENCIAL_NOTA_ENTRADA = :SEQUENCIAL_NOTA_ENTRADA",
         "AND CODIGO_EMPENHO = :CODIGO_EMPENHO",
         "AND CODIGO_CONTA_CONTABIL = :CODIGO_CONTA_CONTABIL",
         "AND CODIGO_OBJETO_CUSTO = :CODIGO_OBJETO_CUSTO",
         "AND ORIGEM = :ORIGEM;",
         "    IF SQL%NOTFOUND THEN",
         "INSERT INTO ARVEN_MAT.NOTA_ENTRADA_CUSTO",
         "(ID_NOTA_ENTRADA_CUSTO, SEQUENCIAL_NOTA_ENTRADA, VALOR, CODIGO_EMPENHO, ORIGEM, CODIGO_CONTA_CONTABIL,",
         " CODIGO_OBJETO_CUSTO)",
         "VALUES",
         "(:ID_NOTA_ENTRADA_CUSTO, :SEQUENCIAL_NOTA_ENTRADA, :VALOR, :CODIGO_EMPENHO, :ORIGEM, :CODIGO_CONTA_CONTABIL,",
         " :CODIGO_OBJETO_CUSTO);",
         "    END IF;",
         "  END;",
         "  ELSIF :TIPO_TRANSACAO = '2' THEN",
         "UPDATE ARVEN_MAT.NOTA_ENTRADA_CUSTO",
         "SET",
         "VALOR                 = :VALOR,",
         "CODIGO_EMPENHO        = :CODIGO_EMPENHO,",
         "ORIGEM                = :ORIGEM,",
         "CODIGO_CONTA_CONTABIL = :CODIGO_CONTA_CONTABIL,",
         "CODIGO_OBJETO_CUSTO   = :CODIGO_OBJETO_CUSTO",
         "WHERE SEQUENCIAL_NOTA_ENTRADA = :SEQUENCIAL_NOTA_ENTRADA;",
         "  END IF;",
         "END;"});
    q.close();
    q.bind("SEQUENCIAL_NOTA_ENTRADA", num(RNotaCusto.SEQUENCIAL_NOTA_ENTRADA));
    q.bind("CODIGO_OBJETO_CUSTO", num(RNotaCusto.CODIGO_OBJETO_CUSTO));
    q.bind("VALOR", num(RNotaCusto.VALOR));
    q.bind("CODIGO_EMPENHO", num(RNotaCusto.CODIGO_EMPENHO));
    q.bind("ORIGEM", txt(RNotaCusto.ORIGEM));
    q.bind("ID_NOTA_ENTRADA_CUSTO", num(RNotaCusto.ID_NOTA_ENTRADA_CUSTO));
    // The account takes part in the "1" match. A share with another account under the same
    // commitment gets a row of its own.
    q.bind("CODIGO_CONTA_CONTABIL", num(RNotaCusto.CODIGO_CONTA_CONTABIL));
    q.bind("TIPO_TRANSACAO", txt(RNotaCusto.TIPO_TRANSACAO));
    // Origin is part of the "1" match as well, so shares of different origins stay in separate
    // rows even when every other key agrees.
    q.execute();
}

// A "1" has no merge step. Each call inserts one more maturity row, so two calls of 100 for the
// same note leave two rows of 100.
void TSMVeltrano::AtualizaVencimentos(const TVencimentos& RVencimentos) {
    // "2" rewrites every maturity of the note.
    Query& q = writeBackQuery(
        Q_Vencimentos_Nota, *cnx_,
        {"BEGIN",
         "  IF :TIPO_TRANSACAO = '1' THEN",
         "INSERT INTO ARVEN_MAT.VENCIMENTOS_NOTA",
         "(DATA_VENCIMENTO, SEQUENCIAL_NOTA_ENTRADA, VALOR, CODIGO_FORNECEDOR, SEQUENCIAL_TITULO_PAGAR, VALOR_PAGO)",
         "VALUES",
         "(:DATA_VENCIMENTO, :SEQUENCIAL_NOTA_ENTRADA, :VALOR, :CODIGO_FORNECEDOR, :SEQUENCIAL_TITULO_PAGAR, :VALOR_PAGO);",
         "  ELSIF :TIPO_TRANSACAO = '2' THEN",
         "UPDATE ARVEN_MAT.VENCIMENTOS_NOTA",
         "SET",
         "DATA_VENCIMENTO         = :DATA_VENCIMENTO,",
         "VALOR                   = :VALOR,",
         "CODIGO_FORNECEDOR       = :CODIGO_FORNECEDOR,",
         "SEQUENCIAL_TITULO_PAGAR = :SEQUENCIAL_TITULO_PAGAR,",
         "VALOR_PAGO              = :VALOR_PAGO",
         "WHERE SEQUENCIAL_NOTA_ENTRADA  = :SEQUENCIAL_NOTA_ENTRADA;",
         "  END IF;",
         "END;"});
    q.close();
    q.bind("DATA_VENCIMENTO", date(RVencimentos.DATA_VENCIMENTO));
    q.bind("SEQUENCIAL_NOTA_ENTRADA", num(RVencimentos.SEQUENCIAL_NOTA_ENTRADA));
    q.bind("VALOR", num(RVencimentos.VALOR));
    q.bind("CODIGO_FORNECEDOR", num(RVencimentos.CODIGO_FORNECEDOR));
    // The maturity points at this payable. The value and the paid value are stored side by side as
    // given, and nothing is computed from them here.
    q.bind("SEQUENCIAL_TITULO_PAGAR", num(RVencimentos.SEQUENCIAL_TITULO_PAGAR));
    q.bind("VALOR_PAGO", num(RVencimentos.VALOR_PAGO));
    q.bind("TIPO_TRANSACAO", txt(RVencimentos.TIPO_TRANSACAO));
    // A "2" gives every maturity of the note the same date, value, supplier, payable and paid
    // value. Rows of 60 and 40 would end as two identical rows.
    q.execute();
}

// A "1" inserts the link under the given id. A "2" finds it by that id alone and can move it to
// another note or invoice, since both are among the columns it rewrites.
void TSMVeltrano::AtualizaEntradaInvoice(const TEntradaInvoice& REntradaInvoice) {
    Query& q = writeBackQuery(
        Q_Nota_Entrada_Invoice, *cnx_,
        {"BEGIN",
         "  IF :TIPO_TRANSACAO = '1' THEN",
         "INSERT INTO ARVEN_MAT.NOTA_ENTRADA_INVOICE",
         "(ID_NOTA_ENTRADA_INVOICE, SEQUENCIAL_NOTA_ENTRADA, ID_INVOICE, VALOR)",
         "VALUES",
         "(:ID_NOTA_ENTRADA_INVOICE, :SEQUENCIAL_NOTA_ENTRADA, :ID_INVOICE, :VALOR);",
         "  ELSIF :TIPO_TRANSACAO = '2' THEN",
         "UPDATE ARVEN_MAT.NOTA_ENTRADA_INVOICE",
         "SET",
         "SEQUENCIAL_NOTA_ENTRADA = :SEQUENCIAL_NOTA_ENTRADA,",
         "ID_INVOICE              = :ID_INVOICE,",
         "VALOR                   = :VALOR",
         "WHERE ID_NOTA_ENTRADA_INVOICE = :ID_NOTA_ENTRADA_INVOICE;",
         "  END IF;",
         "END;"});
    q.close();
    q.bind("ID_NOTA_ENTRADA_INVOICE", num(REntradaInvoice.ID_NOTA_ENTRADA_INVOICE));
    q.bind("SEQUENCIAL_NOTA_ENTRADA", num(REntradaInvoice.SEQUENCIAL_NOTA_ENTRADA));
    q.bind("ID_INVOICE", num(REntradaInvoice.ID_INVOICE));
    q.bind("VALOR", num(REntradaInvoice.VALOR));
    q.bind("TIPO_TRANSACAO", txt(REntradaInvoice.TIPO_TRANSACAO));
    // The outcome of "2" is not checked here. An id that matches no row makes the UPDATE change
    // nothing, and no error is raised.
    q.execute();
}

}  // namespace vel::core
