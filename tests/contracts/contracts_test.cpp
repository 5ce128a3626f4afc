// The thirteen Veltrano contracts as tables: element counts and positions of the big types,
// kinds and flags of the elements that matter on the wire, consistency of every type
// reference, and the operations of every contract.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/all_contracts.h"
#include "contracts/common.h"
#include "contracts/prc_ce_contabilizacao_ws.h"
#include "contracts/prc_cond_pagto_ws.h"
#include "contracts/prc_es_despesa_ws.h"
#include "contracts/prc_es_embalagem_ws.h"
#include "contracts/prc_es_invoice_ws.h"
#include "contracts/prc_es_livros_fiscais_ws.h"
#include "contracts/prc_es_nota_fiscal_ws.h"
#include "contracts/prc_es_ordem_ws.h"
#include "contracts/prc_es_processo_ws.h"
#include "contracts/prc_es_senf_ws.h"
#include "contracts/prc_oif_export_ws.h"
#include "contracts/prc_parceiro_ws.h"
#include "contracts/prc_produto_ws.h"

namespace {

using namespace vel::contracts;
using vel::soap::ElementDef;
using vel::soap::ElementKind;
using vel::soap::kNillable;
using vel::soap::kOptional;
using vel::soap::kQualified;
using vel::soap::kUnbounded;
using vel::soap::MessageType;

// Every table the contract headers expose, independent of the contracts' own type lists.
const std::vector<const MessageType*>& everyTable() {
    // Built once on first use from the accessor functions themselves rather than from any
    // contract's types list. That way a table that no contract lists still shows up in
    // EveryTableBelongsToAContract.
    static const std::vector<const MessageType*> tables = {
        &statusProcessamento(),
        &exceptionFault(),
        &prcProduto(),
        &prcDescricaoProduto(),
        &prcCondPagto(),
        &prcCondPagtoDia(),
        &prcCondPagtoSistema(),
        &prcCondPagtoIdioma(),
        &prcParceiro(),
        &prcParceiroOrganizacao(),
        &prcFuncaoParceiro(),
        &prcOrdemHeader(),
        &prcOrdemItem(),
        &prcOrdemItemComissao(),
        &prcOrdemParceiro(),
        &prcOrdemItemSchedule(),
        &prcOrdemItemDescricao(),
        &filterEsOrdemHeader(),
        &prcProcessoHeader(),
        &prcProcessoItem(),
        &statusProcessamentoProcesso(),
        &prcInvoiceHeader(),
        &prcInvoiceItem(),
        &statusProcessamentoInvoice(),
        &prcEmbalagemHeader(),
        &prcEmbalagemDocItem(),
        &prcEmbalagemInfAdicionais(),
        &prcEmbalagemDocItemLote(),
        &prcEmbalagemDocSubItem(),
        &prcEmbalagemDocItemSerial(),
        &prcNotaFiscalHeader(),
        &prcNotaFiscalItem(),
        &prcNotaFiscalCheckPoint(),
        &zelOifExport(),
        &filterZelOifExport(),
        &filterEsSenfHeader(),
        &esSenfHeader(),
        &esSenfItem(),
        &esSenfDespesa(),
        &esSenfEmbalagem(),
        &esSenfItemGrade(),
        &esSenfSubItem(),
        &esSenfItemRe(),
        &filterEsLivrosFiscais(),
        &esLivrosFiscais(),
        &filterEsAdiantDespesas(),
        &filterEsAdiantDespesasAll(),
        &esAdiantDespesas(),
        &esAdiantDespesasDetalhes(),
        &esAdiantamentoPgtosTipos(),
        &filterCeCtbHeader(),
        &ceCtbHeader(),
        &ceCtbItem(),
    };
    // Returns the static by reference; the tests compare these pointers with the ones the
    // contracts hold, so the tables' identity matters.
    return tables;
}

// One expected table shape: its element count plus a few spot checks of names at given positions.
struct Size {
    // Held by reference: the accessors return tables that outlive the test, as the pointers kept
    // in everyTable also require.
    const MessageType& type;
    size_t count;
    std::vector<std::pair<size_t, std::string>> at;  // 1-based position, element name
};

// Elements are written in table order, so this checks that the element count and key names sit
// where expected. An element inserted, removed or moved shifts the names at the checked positions
// or the count.
TEST(ContractTypes, CountsAndPositions) {
    // Positions are 1-based and taken from the wire order. For prcProduto, element 1 is
    // PIpiReduzido and element 240, the last, is PCofinsEspecifico.
    const std::vector<Size> cases = {
        {prcProduto(),
         240,
         {{1, "PIpiReduzido"},
          {9, "PPartNumber"},
          {19, "PPrcDescricaoProduto"},
          {28, "PProcedencia"},
          {42, "PUnidadeEstoque"},
          {144, "PCodOrganizacao"},
          {180, "pSLocField1"},
          {236, "pFlexField33"},
          {240, "PCofinsEspecifico"}}},
        {prcDescricaoProduto(), 6, {{1, "PCodOrganizacao"}, {3, "PCodIdioma"}, {6, "PPartNumber"}}},
        {prcCondPagto(),
         16,
         {{2, "piCodModTransacao"},
          {11, "PPrcCondPagtoDia"},
          {12, "PPrcCondPagtoSistema"},
          {16, "PPrcCondPagtoIdioma"}}},
        {prcCondPagtoDia(), 10, {{1, "piCodSistema"}, {10, "piCodCondPagto"}}},
        {prcParceiro(),
         69,
         {{1, "PNotificar"},
          {2, "PPrcParceiroOrganizacao"},
          {43, "PPrcComplementarParceiro"},
          {50, "PPrcFuncaoParceiro"},
          {69, "pFlexField5Number"}}},
        {prcFuncaoParceiro(), 6, {{1, "PFlexField3"}, {6, "PFlexField1"}}},
        {prcOrdemHeader(),
         84,
         {{1, "piNumCartaCredito"},
          {42, "prcOrdemItem"},
          {58, "prcOrdemParceiro"},
          {84, "piIcImport"}}},
        {prcOrdemItem(),
         98,
         {{1, "piValorUnitVmleItemOrdem"}, {7, "prcOrdemItemComissao"}, {98, "piCodProgramacao"}}},
        {prcOrdemItemComissao(), 11, {{1, "piIdOrganizacao"}, {11, "piIdComissao"}}},
        {prcOrdemParceiro(), 6, {{1, "piIdContatoParceiro"}, {6, "piCodFuncaoParceiro"}}},
        {prcProcessoHeader(),
         105,
         {{1, "piNumCartaCredito"}, {43, "prcProcessoItem"}, {105, "piIcImport"}}},
        {prcProcessoItem(), 107, {{1, "piAtribFlexVcString14"}, {107, "processoItemChassis"}}},
        {prcInvoiceHeader(),
         121,
         {{1, "piNumCartaCredito"}, {90, "prcInvoiceItem"}, {121, "piSNumInvoiceImport"}}},
        {prcInvoiceItem(), 113, {{1, "piNumInvoice"}, {113, "prcInvoiceItemChassis"}}},
        {prcEmbalagemHeader(),
         83,
         {{1, "icUtilizaRetorno"}, {82, "prcEmbalagemInfAdicionais"}, {83, "prcEmbalagemDocItem"}}},
        {prcEmbalagemDocItem(), 9, {{1, "prcEmbalagemDocItemLote"}, {9, "prcDocItemGradeEmb"}}},
        {prcNotaFiscalHeader(),
         75,
         {{1, "prcNotaFiscalItem"},
          {48, "prcNotaFiscalCheckPoint"},
          {75, "piOrganizacaoCorporativo"}}},
        {prcNotaFiscalItem(),
         74,
         {{1, "piNumInvoice"}, {73, "pi_seq_itens_due"}, {74, "piNQtdeEstatisticaSefaz"}}},
        {zelOifExport(),
         40,
         {{1, "idTransacao"},
          {4, "dataTransacao"},
          {5, "status"},
          {7, "pkVc201"},
          {16, "pkVc210"},
          {17, "pkNumber01"},
          {27, "pkDate01"},
          {36, "pkDate10"},
          {40, "codSistema"}}},
        {filterZelOifExport(),
         41,
         {{3, "idParceiro"},
          {4, "dataTransacaoInicial"},
          {5, "dataTransacaoFinal"},
          {6, "status"},
          {8, "pkVc201"},
          {41, "codSistema"}}},
        {filterEsSenfHeader(), 5, {{1, "numSenf"}, {5, "codSistema"}}},
        {esSenfHeader(),
         100,
         {{1, "codIdioma"},
          {25, "complentoIncoterm"},
          {26, "moedaMegociada"},
          {49, "dAtribFlex1"},
          {93, "sAtribFlexLstring5"},
          {98, "esSenfItemCollection"},
          {100, "esSenfEmbalagemCollection"}}},
        {esSenfItem(),
         79,
         {{1, "numSenf"},
          {32, "dAtribFlex1"},
          {77, "esSenfItemGradeCollection"},
          {79, "esSenfItemReCollection"}}},
        {esSenfDespesa(), 12, {{1, "numSenf"}, {12, "centroCusto"}}},
        {filterEsLivrosFiscais(), 13, {{1, "numNf"}, {2, "serieNf"}, {13, "codSistema"}}},
        {esLivrosFiscais(),
         55,
         {{1, "numNf"},
          {28, "qtdUndMed"},
          {29, "qtdUndCom"},
          {54, "codOrganizacao"},
          {55, "relacionamento"}}},
        {filterEsAdiantDespesas(), 5, {{1, "idSp"}, {5, "codSistema"}}},
        {filterEsAdiantDespesasAll(), 6, {{1, "idSp"}, {5, "codSistema"}, {6, "tipoSp"}}},
        {esAdiantDespesas(),
         60,
         {{1, "idSp"},
          {24, "sAtribFlexVcString1"},
          {39, "dAtribFlexDate1"},
          {49, "nAtribFlexNumber1"},
          {59, "esAdiantDespesasDetalhesCollection"},
          {60, "esAdiantamentoPgtosTiposCollection"}}},
        {esAdiantDespesasDetalhes(),
         57,
         {{1, "seqAdiantamento"},
          {13, "atribFlexVcString1"},
          {38, "atribFlexNumber1"},
          {48, "atribFlexDate1"},
          {57, "atribFlexDate10"}}},
        {filterCeCtbHeader(), 9, {{1, "idLancamento"}, {9, "codSistema"}}},
        {ceCtbHeader(), 37, {{1, "codErpDestino"}, {13, "flex2"}, {37, "ceCtbItemCollection"}}},
        {ceCtbItem(), 33, {{1, "centroCusto"}, {12, "flex12"}, {16, "flex2"}, {33, "valorMn"}}},
        {statusProcessamento(), 3, {{1, "idProcessamento"}, {2, "mensagemErro"}, {3, "status"}}},
        {statusProcessamentoProcesso(), 2, {{1, "mensagemErro"}, {2, "status"}}},
        {statusProcessamentoInvoice(), 2, {{1, "mensagemErro"}, {2, "status"}}},
        {exceptionFault(), 1, {{1, "message"}}},
    };
    for (const auto& c : cases) {
        // Adds the type's name to every failure reported inside this iteration.
        SCOPED_TRACE(std::string(c.type.name));
        // ASSERT inside the loop returns from the whole test, so a wrong count stops the checks of
        // the types that follow.
        ASSERT_EQ(c.type.elements.size(), c.count);
        for (const auto& [pos, name] : c.at)
            EXPECT_EQ(c.type.elements.at(pos - 1).name, name) << "position " << pos;
    }
}

// Expected number of elements of each non-text kind in one table.
struct KindCount {
    const MessageType& type;
    size_t decimals, dateTimes, complexes, collections;
};

// How many elements of each non-text kind a type has; the rest are text.
TEST(ContractTypes, KindCounts) {
    // Text elements are the remainder. zelOifExport has 40 elements with 16 decimals and 11
    // date-times, which leaves 13 text elements. prcNotaFiscalItem is all zeros, so all 74 of its
    // elements are text.
    const std::vector<KindCount> cases = {
        {prcProduto(), 0, 0, 12, 0},
        {prcCondPagto(), 0, 0, 3, 0},
        {prcParceiro(), 0, 0, 5, 0},
        {prcOrdemHeader(), 0, 0, 4, 0},
        {prcOrdemItem(), 0, 0, 5, 0},
        {prcProcessoHeader(), 0, 0, 5, 0},
        {prcProcessoItem(), 0, 0, 10, 0},
        {prcInvoiceHeader(), 0, 0, 5, 0},
        {prcInvoiceItem(), 0, 0, 11, 0},
        {prcEmbalagemHeader(), 0, 0, 2, 0},
        {prcEmbalagemDocItem(), 0, 0, 4, 0},
        {prcNotaFiscalHeader(), 0, 0, 2, 0},
        {prcNotaFiscalItem(), 0, 0, 0, 0},
        {zelOifExport(), 16, 11, 0, 0},
        {filterZelOifExport(), 16, 12, 0, 0},
        {filterEsSenfHeader(), 0, 1, 0, 0},
        {esSenfHeader(), 16, 11, 0, 3},
        {esSenfItem(), 22, 12, 0, 3},
        {esSenfDespesa(), 2, 0, 0, 0},
        {esSenfEmbalagem(), 11, 0, 0, 0},
        {esSenfItemGrade(), 11, 1, 0, 0},
        {esSenfSubItem(), 11, 1, 0, 0},
        {esSenfItemRe(), 1, 0, 0, 0},
        {filterEsLivrosFiscais(), 0, 6, 0, 0},
        {esLivrosFiscais(), 17, 8, 0, 0},
        {filterEsAdiantDespesas(), 2, 0, 0, 0},
        {filterEsAdiantDespesasAll(), 2, 0, 0, 0},
        {esAdiantDespesas(), 15, 15, 0, 2},
        {esAdiantDespesasDetalhes(), 16, 10, 0, 0},
        {esAdiantamentoPgtosTipos(), 1, 0, 0, 0},
        {filterCeCtbHeader(), 4, 2, 0, 0},
        {ceCtbHeader(), 6, 5, 0, 1},
        {ceCtbItem(), 5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type.name));
        // operator[] value-initializes a missing kind to zero, so a kind that never occurs reads 0
        // instead of being absent.
        std::map<ElementKind, size_t> n;
        for (const auto& e : c.type.elements) ++n[e.kind];
        EXPECT_EQ(n[ElementKind::Decimal], c.decimals);
        EXPECT_EQ(n[ElementKind::DateTime], c.dateTimes);
        EXPECT_EQ(n[ElementKind::Complex], c.complexes);
        EXPECT_EQ(n[ElementKind::Collection], c.collections);
    }
}

// The queue filter is the queue entry with dataTransacao replaced by a range; the expense
// filter of getDespesas is the common filter plus tipoSp.
TEST(ContractTypes, DerivedFilters) {
    // Compares name, kind and flags only; typeName and itemName are not part of the comparison.
    auto same = [](const ElementDef& a, const ElementDef& b) {
        return a.name == b.name && a.kind == b.kind && a.flags == b.flags;
    };
    const auto& entry = zelOifExport().elements;
    const auto& filter = filterZelOifExport().elements;
    // The filter has exactly one element more: dataTransacao (index 3) is replaced by the two
    // range ends.
    ASSERT_EQ(filter.size(), entry.size() + 1);
    for (size_t i = 0; i < entry.size(); ++i) {
        if (i == 3) continue;
        // Indices below 3 line up; later ones shift by one. entry[4], "status" at position 5, must
        // match filter[5], "status" at position 6, as CountsAndPositions also checks.
        EXPECT_TRUE(same(entry[i], filter[i < 3 ? i : i + 1])) << entry[i].name;
    }
    // Both range ends, dataTransacaoInicial and dataTransacaoFinal, must have dataTransacao's kind
    // and flags. Their names differ, so `same` cannot be used here.
    for (size_t i : {3u, 4u}) {
        EXPECT_EQ(filter[i].kind, entry[3].kind) << filter[i].name;
        EXPECT_EQ(filter[i].flags, entry[3].flags) << filter[i].name;
    }

    const auto& base = filterEsAdiantDespesas().elements;
    const auto& all = filterEsAdiantDespesasAll().elements;
    ASSERT_EQ(all.size(), base.size() + 1);
    // The common expense filter must be an exact prefix of the getDespesas filter, in order.
    for (size_t i = 0; i < base.size(); ++i) EXPECT_TRUE(same(base[i], all[i])) << base[i].name;
    EXPECT_EQ(all.back().name, "tipoSp");
}

// One element's expected definition. typeName and itemName are empty for elements that have no
// child type.
struct Shape {
    const MessageType& type;
    std::string element;
    ElementKind kind;
    unsigned flags;
    std::string typeName;
    std::string itemName;
};

TEST(ContractTypes, KindsAndFlags) {
    // The flag sets the contracts use. "text" is also the set of a single-occurrence Complex
    // element and of a Collection wrapper, which is written once. "array" adds repetition, and
    // "nillableArray" also allows nil items.
    const unsigned text = kOptional | kQualified;
    const unsigned array = kOptional | kUnbounded | kQualified;
    const unsigned nillableArray = array | kNillable;
    // The status and Exception types carry only kOptional: no kQualified, so those elements are
    // written without a namespace prefix.
    const std::vector<Shape> cases = {
        {prcProduto(), "PPartNumber", ElementKind::Text, text, "", ""},
        {prcProduto(), "PPrcDescricaoProduto", ElementKind::Complex, array, "prcDescricaoProduto",
         ""},
        {prcProduto(), "PPrcProdutosIcms", ElementKind::Complex, array, "prcProdutosIcms", ""},
        {prcCondPagto(), "PPrcCondPagtoIdioma", ElementKind::Complex, array, "prcCondPagtoIdioma",
         ""},
        {prcParceiro(), "PPrcParceiroOrganizacao", ElementKind::Complex, array,
         "prcParceiroOrganizacao", ""},
        {prcParceiro(), "PPrcComplementarParceiro", ElementKind::Complex, text,
         "prcComplementarParceiro", ""},
        {prcOrdemHeader(), "prcOrdemItem", ElementKind::Complex, nillableArray, "prcOrdemItem", ""},
        {prcProcessoItem(), "processoItemChassis", ElementKind::Complex, nillableArray,
         "prcProcessoItemChassi", ""},
        {prcInvoiceItem(), "prcInvoiceItemChassis", ElementKind::Complex, nillableArray,
         "prcInvoiceItemChassi", ""},
        {prcEmbalagemHeader(), "prcEmbalagemDocItem", ElementKind::Complex, nillableArray,
         "prcEmbalagemDocItem", ""},
        {prcNotaFiscalHeader(), "prcNotaFiscalItem", ElementKind::Complex, nillableArray,
         "prcNotaFiscalItem", ""},
        {zelOifExport(), "idTransacao", ElementKind::Decimal, text, "", ""},
        {zelOifExport(), "dataTransacao", ElementKind::DateTime, text, "", ""},
        {zelOifExport(), "pkVc209", ElementKind::Text, text, "", ""},
        {zelOifExport(), "pkNumber01", ElementKind::Decimal, text, "", ""},
        {zelOifExport(), "codSistema", ElementKind::Decimal, text, "", ""},
        {filterZelOifExport(), "dataTransacaoInicial", ElementKind::DateTime, text, "", ""},
        {esSenfHeader(), "taxaMoedaConversaoSenf", ElementKind::Decimal, text, "", ""},
        {esSenfHeader(), "esSenfItemCollection", ElementKind::Collection, text, "esSenfItem",
         "esSenfItem"},
        {esSenfItem(), "esSenfItemReCollection", ElementKind::Collection, text, "esSenfItemRe",
         "esSenfItemRe"},
        {esSenfItemRe(), "seqItemSenf", ElementKind::Decimal, text, "", ""},
        {esSenfEmbalagem(), "codUnidadeMedidaPeso", ElementKind::Text, text, "", ""},
        {esSenfEmbalagem(), "pesoBrutoTotalSenf", ElementKind::Decimal, text, "", ""},
        {esSenfSubItem(), "dataEmissaoSenf", ElementKind::DateTime, text, "", ""},
        {esLivrosFiscais(), "vlrDespAduaneira", ElementKind::Text, text, "", ""},
        {esLivrosFiscais(), "dataAverbacao", ElementKind::DateTime, text, "", ""},
        {esAdiantDespesas(), "esAdiantDespesasDetalhesCollection", ElementKind::Collection, text,
         "esAdiantDespesasDetalhes", "esAdiantDespesasDetalhes"},
        {esAdiantDespesasDetalhes(), "credor", ElementKind::Decimal, text, "", ""},
        {filterCeCtbHeader(), "codSistema", ElementKind::Text, text, "", ""},
        {ceCtbHeader(), "ceCtbItemCollection", ElementKind::Collection, text, "ceCtbItem",
         "ceCtbItem"},
        {ceCtbItem(), "valorMe", ElementKind::Decimal, text, "", ""},
        {statusProcessamento(), "mensagemErro", ElementKind::Text, kOptional, "", ""},
        {statusProcessamentoInvoice(), "status", ElementKind::Text, kOptional, "", ""},
        {exceptionFault(), "message", ElementKind::Text, kOptional, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type.name) + "." + c.element);
        const ElementDef* e = c.type.find(c.element);
        // A missing element ends the whole test here instead of dereferencing null in the checks
        // below.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, c.kind);
        // Flags are compared whole, so an extra or missing bit fails, not just a missing one.
        EXPECT_EQ(e->flags, c.flags);
        EXPECT_EQ(e->typeName, c.typeName);
        EXPECT_EQ(e->itemName, c.itemName);
    }
}

// Per contract: element names unique, child types named, and every child type that has a
// table listed in the contract's types; every listed table used by an operation or a parent.
TEST(ContractTypes, ReferencesAreConsistent) {
    // Names of every table the headers expose. A child type named in an element but absent here,
    // such as prcProdutosIcms, has no table and need not be listed.
    std::set<std::string_view> tables;
    for (const auto* table : everyTable()) tables.insert(table->name);
    for (const auto* contract : allContracts()) {
        SCOPED_TRACE(std::string(contract->name));
        std::set<std::string_view> listed;
        // insert() reports false for a name already present, which catches a type listed twice in
        // one contract.
        for (const auto* type : contract->types)
            EXPECT_TRUE(listed.insert(type->name).second) << "type listed twice: " << type->name;

        // Every type name referenced by one of the contract's operations or by a parent element.
        std::set<std::string_view> used;
        for (const auto& op : contract->operations) {
            if (op.paramType) used.insert(op.paramType->name);
            if (op.resultType) used.insert(op.resultType->name);
            for (const auto* t : {op.paramType, op.resultType}) {
                if (t) {
                    // A type that an operation uses must be in the contract's own types list, not
                    // just known somewhere.
                    EXPECT_TRUE(listed.count(t->name)) << op.name << " uses unlisted " << t->name;
                }
            }
        }
        for (const auto* type : contract->types) {
            SCOPED_TRACE(std::string(type->name));
            EXPECT_FALSE(type->elements.empty());
            std::set<std::string_view> names;
            for (const auto& e : type->elements) {
                EXPECT_FALSE(e.name.empty());
                EXPECT_TRUE(names.insert(e.name).second) << "duplicate element " << e.name;
                const bool child =
                    e.kind == ElementKind::Complex || e.kind == ElementKind::Collection;
                // Exactly the Complex and Collection elements name a child type, and only a
                // Collection names its items.
                EXPECT_EQ(!e.typeName.empty(), child) << e.name;
                EXPECT_EQ(!e.itemName.empty(), e.kind == ElementKind::Collection) << e.name;
                if (!child) continue;
                // Recorded even when the child type has no table; `used` is only queried for
                // listed names, so the extra entries do no harm.
                used.insert(e.typeName);
                // The listing rule applies only to child types that have a table.
                if (tables.count(e.typeName)) {
                    EXPECT_TRUE(listed.count(e.typeName))
                        << e.name << " -> " << e.typeName << " not in types";
                }
            }
        }
        for (const auto* type : contract->types) {
            // The type named "Exception" is exempt from the must-be-used rule.
            if (type->name != "Exception") {
                EXPECT_TRUE(used.count(type->name)) << type->name << " is listed but never used";
            }
        }
    }
}

TEST(ContractTypes, EveryTableBelongsToAContract) {
    std::set<const MessageType*> listed;
    // A set of pointers, so a table that several contracts list is counted once.
    for (const auto* contract : allContracts())
        listed.insert(contract->types.begin(), contract->types.end());
    for (const auto* table : everyTable())
        EXPECT_TRUE(listed.count(table)) << table->name << " is in no contract's types";
    // Together with the check above, this makes the listed tables and everyTable the same set, as
    // long as everyTable holds no duplicate pointer.
    EXPECT_EQ(listed.size(), everyTable().size());
}

TEST(Contracts, AllInOrderAndFindable) {
    // The order allContracts() must return.
    const std::vector<std::string> names = {
        "PrcProdutoWSImpl",         "PrcCondPagtoWSImpl",       "PrcParceiroWSImpl",
        "PrcEsOrdemWSImpl",         "PrcEsProcessoWSImpl",      "PrcEsInvoiceWSImpl",
        "PrcEsEmbalagemWSImpl",     "PrcEsNotaFiscalWSImpl",    "PrcOifExportWSImpl",
        "PrcEsSenfWSImpl",          "PrcEsLivrosFiscaisWSImpl", "PrcEsDespesaWSImpl",
        "PrcCeContabilizacaoWSImpl"};
    const auto& all = allContracts();
    ASSERT_EQ(all.size(), names.size());
    std::set<std::string_view> namespaces, endpoints;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(all[i]->name, names[i]);
        EXPECT_EQ(findContract(names[i]), all[i]);
        // Both defaults are built from the contract name, so unique names also give unique
        // namespaces and endpoints; the two sets check that.
        EXPECT_EQ(all[i]->defaultNamespace, "urn:veltrano:" + names[i]);
        EXPECT_EQ(all[i]->defaultEndpoint, "http://localhost:8090/" + names[i]);
        EXPECT_TRUE(namespaces.insert(all[i]->defaultNamespace).second);
        EXPECT_TRUE(endpoints.insert(all[i]->defaultEndpoint).second);
    }
    // The lookup is exact: a lowercase first letter or an empty name finds nothing.
    EXPECT_EQ(findContract("prcProdutoWSImpl"), nullptr);
    EXPECT_EQ(findContract(""), nullptr);
}

// One operation flattened to strings. item is the operation's itemName.
struct Op {
    std::string contract, name, param, paramType, result, resultType, item;
};

// Operations of every contract in order, with parameter and result element names and types
// ("" where the type has no table).
TEST(Contracts, Operations) {
    // "" marks a missing table. getZelProduto has neither a parameter table nor a result table,
    // while atualizaOifExport has no result element at all. Service::exchange accepts an empty 2xx
    // body only for operations like atualizaOifExport, whose result element is empty.
    const std::vector<Op> expected = {
        {"PrcProdutoWSImpl", "getZelProduto", "filterPrcProduto", "", "ZelProduto", "",
         "ZelProduto"},
        {"PrcProdutoWSImpl", "processaInterfaceAsync", "pPrcProduto", "prcProduto", "return",
         "statusProcessamento", ""},
        {"PrcProdutoWSImpl", "processaInterface", "pPrcProduto", "prcProduto", "return",
         "statusProcessamento", ""},
        {"PrcCondPagtoWSImpl", "processaInterfaceAsync", "pPrcCondPagto", "prcCondPagto", "return",
         "statusProcessamento", ""},
        {"PrcCondPagtoWSImpl", "processaInterface", "pPrcCondPagto", "prcCondPagto", "return",
         "statusProcessamento", ""},
        {"PrcParceiroWSImpl", "processaInterfaceAsync", "pPrcParceiro", "prcParceiro", "return",
         "statusProcessamento", ""},
        {"PrcParceiroWSImpl", "processaInterface", "pPrcParceiro", "prcParceiro", "return",
         "statusProcessamento", ""},
        {"PrcEsOrdemWSImpl", "getEsOrdemHeader", "filterEsOrdemHeader", "filterEsOrdemHeader",
         "EsOrdemHeader", "", "EsOrdemHeader"},
        {"PrcEsOrdemWSImpl", "processaInterfaceAsync", "pPrcOrdemHeader", "prcOrdemHeader",
         "return", "statusProcessamento", ""},
        {"PrcEsOrdemWSImpl", "processaInterface", "pPrcOrdemHeader", "prcOrdemHeader", "return",
         "statusProcessamento", ""},
        {"PrcEsProcessoWSImpl", "processaInterface", "pPrcProcessoHeader", "prcProcessoHeader",
         "return", "statusProcessamento", ""},
        {"PrcEsInvoiceWSImpl", "processaInterface", "pPrcInvoiceHeader", "prcInvoiceHeader",
         "return", "statusProcessamento", ""},
        {"PrcEsEmbalagemWSImpl", "processaInterfaceAsync", "pPrcEmbalagemHeader",
         "prcEmbalagemHeader", "return", "statusProcessamento", ""},
        {"PrcEsEmbalagemWSImpl", "processaInterface", "pPrcEmbalagemHeader", "prcEmbalagemHeader",
         "return", "statusProcessamento", ""},
        {"PrcEsNotaFiscalWSImpl", "processaInterfaceAsync", "pPrcNotaFiscalHeader",
         "prcNotaFiscalHeader", "return", "statusProcessamento", ""},
        {"PrcEsNotaFiscalWSImpl", "processaInterface", "pPrcNotaFiscalHeader",
         "prcNotaFiscalHeader", "return", "statusProcessamento", ""},
        {"PrcOifExportWSImpl", "atualizaOifExport", "zelOifExport", "zelOifExport", "", "", ""},
        {"PrcOifExportWSImpl", "getZelOifExport", "filterZelOifExport", "filterZelOifExport",
         "ZelOifExport", "zelOifExport", "ZelOifExport"},
        {"PrcEsSenfWSImpl", "getEsSenf", "filterEsSenfHeader", "filterEsSenfHeader", "EsSenfHeader",
         "esSenfHeader", "EsSenfHeader"},
        {"PrcEsLivrosFiscaisWSImpl", "getLivrosFiscais", "filterEsLivrosFiscais",
         "filterEsLivrosFiscais", "EsLivrosFiscais", "esLivrosFiscais", "EsLivrosFiscais"},
        {"PrcEsDespesaWSImpl", "getPagamento", "filterEsPagamento", "filterEsAdiantDespesas",
         "EsPagamento", "esAdiantDespesas", "EsDespesas"},
        {"PrcEsDespesaWSImpl", "getDespesas", "filterEsDespesas", "filterEsAdiantDespesasAll",
         "EsDespesas", "esAdiantDespesas", "EsDespesas"},
        {"PrcEsDespesaWSImpl", "getPrestacaoContas", "filterEsPrestacaoContas",
         "filterEsAdiantDespesas", "EsPrestacaoContas", "esAdiantDespesas", "EsDespesas"},
        {"PrcEsDespesaWSImpl", "getAdiantamentoDespesa", "filterEsAdiantDespesas",
         "filterEsAdiantDespesas", "EsAdiantDespesas", "esAdiantDespesas", "EsDespesas"},
        {"PrcCeContabilizacaoWSImpl", "getContabilizacao", "filterCeCtbHeader", "filterCeCtbHeader",
         "CeCtbHeader", "ceCtbHeader", "CeCtbHeader"},
    };
    std::vector<Op> actual;
    // Flattened contract by contract in declaration order, so a reordering of operations fails the
    // comparison.
    for (const auto* contract : allContracts())
        for (const auto& op : contract->operations)
            actual.push_back(
                {std::string(contract->name), std::string(op.name), std::string(op.paramName),
                 op.paramType ? std::string(op.paramType->name) : "", std::string(op.resultName),
                 op.resultType ? std::string(op.resultType->name) : "", std::string(op.itemName)});
    // Checked first so the indexed loop below never reads past either vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& e = expected[i];
        const auto& a = actual[i];
        SCOPED_TRACE(e.contract + "." + e.name);
        EXPECT_EQ(a.contract, e.contract);
        EXPECT_EQ(a.name, e.name);
        EXPECT_EQ(a.param, e.param);
        EXPECT_EQ(a.paramType, e.paramType);
        EXPECT_EQ(a.result, e.result);
        EXPECT_EQ(a.resultType, e.resultType);
        EXPECT_EQ(a.item, e.item);
    }
}

// Flags by operation family: async arrays repeat with nil entries, "return" carries no
// namespace, read results are unbounded lists (getContabilizacao's without namespace).
TEST(Contracts, OperationFlags) {
    for (const auto* contract : allContracts())
        for (const auto& op : contract->operations) {
            SCOPED_TRACE(std::string(contract->name) + "." + std::string(op.name));
            // Pointer identity: the operation found for this name must be this very entry.
            EXPECT_EQ(contract->find(op.name), &op);
            // Status operations are recognized by their "return" result element.
            const bool status = op.resultName == "return";
            const bool async = op.name == "processaInterfaceAsync";
            // Only the async operations accept several entries and nil entries. Every other
            // operation gets kQualified alone, so Service::operation refuses a second entry or a
            // nil one for it.
            EXPECT_EQ(op.paramFlags,
                      async ? kOptional | kUnbounded | kNillable | kQualified : kQualified);
            // Every operation that names a result other than "return" returns a list. One with no
            // result element, such as atualizaOifExport, does not, and gets no result-flag check.
            EXPECT_EQ(op.resultIsList, !status && !op.resultName.empty());
            if (status) {
                // "return" is written without a namespace.
                EXPECT_EQ(op.resultFlags, kOptional);
            } else if (op.resultIsList) {
                // getContabilizacao's list lacks kQualified, so its items carry no namespace;
                // every other list is qualified.
                EXPECT_EQ(op.resultFlags, op.name == "getContabilizacao"
                                              ? kOptional | kUnbounded
                                              : kOptional | kUnbounded | kQualified);
            }
        }
}

}  // namespace
