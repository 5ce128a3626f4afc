// Element tables and operations of PrcProdutoWSImpl. Scalars are optional qualified text unless
// marked decimal or date-time. The query side (getZelProduto: filterZelProduto, zelProduto and its
// collections) and the product's sub-arrays other than the descriptions are never filled or read:
// they have no table here, and their array elements keep only their type name.
#include "contracts/prc_produto_ws.h"

#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

namespace {

// Array properties: repeated elements of their own name, no wrapper.
constexpr unsigned kArray = kOptional | kUnbounded | kQualified;

}  // namespace

// The table is one function-local static, built on the first call and returned by reference, so
// the contract can hold its address. The running numbers count the 240 entries. The two array
// entries that would be 38 and 67 carry no number but still count, since 39 and 68 follow them.
// Twelve entries are ElementKind::Complex with kArray, each naming its element type last, and the
// other 228 are plain elements given by name alone. Of the twelve array types, only
// prcDescricaoProduto has a table in this file.
const MessageType& prcProduto() {
    // Names are held exactly as written, including case. Most begin with a capital P, but entry 3
    // (icUtilizaRetorno) and entries 180 to 236 begin with a lower-case letter. That range covers
    // the pSLocField, pNLocField and pFlexField groups and single fields such as pSCodProdAnvisa.
    // PFlexField1 to 11 use a capital P, while pFlexField12 to 33 use a small one. A new entry
    // therefore has to copy the spelling and case of its element exactly, and entries 237 to 240
    // show that capitals resume after the lower-case block.
    static const MessageType type{"prcProduto", {
        {"PIpiReduzido"},  // 1
        {"PFlexField5"},  // 2
        {"icUtilizaRetorno"},  // 3
        {"PPesoRateavel"},  // 4
        {"PEmbIcPadrao"},  // 5
        {"PModelo"},  // 6
        {"PEmbLargura"},  // 7
        {"PPisCofinsRedBase"},  // 8
        {"PPartNumber"},  // 9
        {"PFlexField10"},  // 10
        {"PFlexField4"},  // 11
        {"PNecessitaLi"},  // 12
        {"PFlagEmbalagem"},  // 13
        {"PEmbAltura"},  // 14
        {"PFinalidade"},  // 15
        {"PTipoEmbalagem"},  // 16
        {"PModeloProdSuframa"},  // 17
        {"PProcedenciaInfo"},  // 18
        {"PPrcDescricaoProduto", ElementKind::Complex, kArray, "prcDescricaoProduto"},  // 19
        {"PEmbPreco"},  // 20
        {"PEmbCodUnidadeMedidaDim"},  // 21
        {"PCodOnu"},  // 22
        {"PIdDetalheSuframa"},  // 23
        {"PRecof"},  // 24
        {"PCodSistema"},  // 25
        {"PEmbComprimento"},  // 26
        {"PFlexField11"},  // 27
        {"PProcedencia"},  // 28
        {"PCodSiscomexUnidadeNcm"},  // 29
        {"PEmbIcPrimaria"},  // 30
        {"PCodRecipiente"},  // 31
        {"PIpi"},  // 32
        {"PIdDispositivoIpi"},  // 33
        {"PValidade"},  // 34
        {"PPisCofinsCodUnEspec"},  // 35
        {"PPisCofinsTipoAplic"},  // 36
        {"PRateioProdutoAcabado"},  // 37
        {"PPrcProdutosIcmsUrfDespacho", ElementKind::Complex, kArray, "prcProdutosIcmsUrfDespacho"},
        {"PCodProd"},  // 39
        {"PProcedenciaExp"},  // 40
        {"PCodEstruturaAtual"},  // 41
        {"PUnidadeEstoque"},  // 42
        {"PPrcProdutoExTarifario", ElementKind::Complex, kArray, "prcProdutoExTarifario"},  // 43
        {"PSujeitoLote"},  // 44
        {"PPesoBruto"},  // 45
        {"PDataInsertMov"},  // 46
        {"PDescricaoResumida"},  // 47
        {"PNecessitaRevisaoPexpam"},  // 48
        {"PUnidadeFracionada"},  // 49
        {"PNecessitaRevisao"},  // 50
        {"PFlexField7"},  // 51
        {"PCodExternoGip"},  // 52
        {"PCodUnidadeComercializada"},  // 53
        {"PIiEspecifico"},  // 54
        {"PCodUnidadeQtde"},  // 55
        {"PCodUnidadeUnitaria"},  // 56
        {"PEmbVolumeMaximo"},  // 57
        {"PCodOrigem"},  // 58
        {"PEmbalagemSecundaria"},  // 59
        {"PPartNumberFornecedor"},  // 60
        {"PPis"},  // 61
        {"PValorUnitaria"},  // 62
        {"PMarcaComercial"},  // 63
        {"PVolume"},  // 64
        {"PFlexField8"},  // 65
        {"PNcm"},  // 66
        {"PPrcProdutosImportadores", ElementKind::Complex, kArray, "prcProdutosImportadores"},
        {"PTipoProduto"},  // 68
        {"PPxExpTipoins"},  // 69
        {"PAtualizacao"},  // 70
        {"PFlexField6"},  // 71
        {"PDescricaoAnvisa"},  // 72
        {"PTemperaturaConservacao"},  // 73
        {"PCodPaisOrigem"},  // 74
        {"PUnidadePeso"},  // 75
        {"PEmbPosicaoRelatorio"},  // 76
        {"PIdModelo"},  // 77
        {"PEmbIcAlturaVariavel"},  // 78
        {"PCodProdSuframa"},  // 79
        {"PFormaFisica"},  // 80
        {"PIdAnuencia"},  // 81
        {"PDataInicio"},  // 82
        {"PIdDispositivo"},  // 83
        {"PChassi"},  // 84
        {"PNomeComercial"},  // 85
        {"PEmbVolume"},  // 86
        {"PEmbTpEmbalagemSiscomex"},  // 87
        {"PEmbalagemPrimaria"},  // 88
        {"PEspecificacaoTecnica"},  // 89
        {"PLocalEstoque"},  // 90
        {"PClassProdRecof"},  // 91
        {"PPrcProdutosIcms", ElementKind::Complex, kArray, "prcProdutosIcms"},  // 92
        {"PDescricaoDetalhada"},  // 93
        {"PValorUnitarioReal"},  // 94
        {"PCodigoMoeda"},  // 95
        {"PIpiEspecifico"},  // 96
        {"PPrcProdutoParceiro", ElementKind::Complex, kArray, "prcProdutoParceiro"},  // 97
        {"PCargaPerigosa"},  // 98
        {"PTipoRecof"},  // 99
        {"PTipoProdSuframa"},  // 100
        {"PSeqSuframa"},  // 101
        {"PCodUnidadeMedidaDimensao"},  // 102
        {"PValorUnitario"},  // 103
        {"PPesoQuilo"},  // 104
        {"PCnpj"},  // 105
        {"PPartNumberCliente"},  // 106
        {"PFlagNoRaf"},  // 107
        {"PEmbPesoEmbalagem"},  // 108
        {"PFlexField9"},  // 109
        {"PRecuperaImpostos"},  // 110
        {"PPrcProdClassAdic", ElementKind::Complex, kArray, "prcProdClassAdic"},  // 111
        {"PNotaComplTipi"},  // 112
        {"PCicloProdutivo"},  // 113
        {"PEmbIcContainer"},  // 114
        {"PCofins"},  // 115
        {"PMateriaPrimaBasica"},  // 116
        {"PPrcValorProdutos", ElementKind::Complex, kArray, "prcValorProdutos"},  // 117
        {"PEmbDescTpEmb"},  // 118
        {"PPrcAtoVinculado", ElementKind::Complex, kArray, "prcAtoVinculado"},  // 119
        {"PLuminosidade"},  // 120
        {"PIi"},  // 121
        {"PItemProdutivoRc"},  // 122
        {"PEmbIcRetornavel"},  // 123
        {"PEmbAbreviacaoTpEmb"},  // 124
        {"PStatus"},  // 125
        {"PPrcDestaqueNcmProduto", ElementKind::Complex, kArray, "prcDestaqueNcmProduto"},  // 126
        {"PNumLiberacaoBrasilia"},  // 127
        {"PEmbNcm"},  // 128
        {"PRegistroMs"},  // 129
        {"PEmbIdEmbTpDesignacao"},  // 130
        {"PLinhaProduto"},  // 131
        {"PFatorConversao"},  // 132
        {"PPesoLiquido"},  // 133
        {"PFlexField2"},  // 134
        {"PUltimoInformante"},  // 135
        {"PSuperficieUnitaria"},  // 136
        {"PMaterialGenerico"},  // 137
        {"PDataGerLeg"},  // 138
        {"PUmidade"},  // 139
        {"PCapacidadeUnitaria"},  // 140
        {"PPxModeloPadrao"},  // 141
        {"PCodMaterial"},  // 142
        {"PClasseRisco"},  // 143
        {"PCodOrganizacao"},  // 144
        {"PObs"},  // 145
        {"PFlexField3"},  // 146
        {"PCodProducao"},  // 147
        {"PDifPesoEmb"},  // 148
        {"PReducaoIcms"},  // 149
        {"PPesoUnidComercializada"},  // 150
        {"PCodUnidadeVenda"},  // 151
        {"PFlexField1"},  // 152
        {"PPrcProdutoNve", ElementKind::Complex, kArray, "prcProdutoNve"},  // 153
        {"PEmbTpEmb"},  // 154
        {"PNaladincca"},  // 155
        {"PEmbCodUnidadeMedidaPeso"},  // 156
        {"PAutomatico"},  // 157
        {"PPrcProdutoConversao", ElementKind::Complex, kArray, "prcProdutoConversao"},  // 158
        {"PCodBarrasGtin"},  // 159
        {"PCodRisco"},  // 160
        {"PPesoMetroCubico"},  // 161
        {"PIdCorporativo"},  // 162
        {"PTsp"},  // 163
        {"PEmbPesoMaximo"},  // 164
        {"PHts"},  // 165
        {"PEmbCodMoeda"},  // 166
        {"PTpEmbalagem"},  // 167
        {"PNaoTributavel"},  // 168
        {"PNaladish"},  // 169
        {"PEmbTara"},  // 170
        {"PFlagAtualizaIcms"},  // 171
        {"PDataFim"},  // 172
        {"PCodUnidadeSuperficie"},  // 173
        {"PApagaNVE"},  // 174
        {"PCodProdANP"},  // 175
        {"PCustoProducao"},  // 176
        {"PDestino"},  // 177
        {"PClassifFiscalExterior"},  // 178
        {"PPercentualGLP"},  // 179
        {"pSLocField1"},  // 180
        {"pSLocField2"},  // 181
        {"pSLocField3"},  // 182
        {"pSLocField4"},  // 183
        {"pSLocField5"},  // 184
        {"pSLocField6"},  // 185
        {"pSLocField7"},  // 186
        {"pSLocField8"},  // 187
        {"pSLocField9"},  // 188
        {"pSLocField10"},  // 189
        {"pSLocField11"},  // 190
        {"pSLocField12"},  // 191
        {"pSLocField13"},  // 192
        {"pSLocField14"},  // 193
        {"pSLocField15"},  // 194
        {"pNLocField1"},  // 195
        {"pNLocField2"},  // 196
        {"pNLocField3"},  // 197
        {"pNLocField4"},  // 198
        {"pNLocField5"},  // 199
        {"pNLocField6"},  // 200
        {"pNLocField7"},  // 201
        {"pNLocField8"},  // 202
        {"pSCodProdAnvisa"},  // 203
        {"pSDescProdANP"},  // 204
        {"pNPercGLPNac"},  // 205
        {"pNPercGLPImp"},  // 206
        {"pNValorPartida"},  // 207
        {"pSGtinUnidTrib"},  // 208
        {"pSMotivoIsencaoAnvisa"},  // 209
        {"pFlexField12"},  // 210
        {"pFlexField13"},  // 211
        {"pFlexField1Number"},  // 212
        {"pFlexField2Number"},  // 213
        {"pFlexField3Number"},  // 214
        {"pFlexField4Number"},  // 215
        {"pFlexField5Number"},  // 216
        {"pFlexField14"},  // 217
        {"pFlexField15"},  // 218
        {"pFlexField16"},  // 219
        {"pFlexField17"},  // 220
        {"pFlexField18"},  // 221
        {"pFlexField19"},  // 222
        {"pFlexField20"},  // 223
        {"pFlexField21"},  // 224
        {"pFlexField22"},  // 225
        {"pFlexField23"},  // 226
        {"pFlexField24"},  // 227
        {"pFlexField25"},  // 228
        {"pFlexField26"},  // 229
        {"pFlexField27"},  // 230
        {"pFlexField28"},  // 231
        {"pFlexField29"},  // 232
        {"pFlexField30"},  // 233
        {"pFlexField31"},  // 234
        {"pFlexField32"},  // 235
        {"pFlexField33"},  // 236
        {"PSituacao"},  // 237
        {"PModalidade"},  // 238
        {"PPisEspecifico"},  // 239
        {"PCofinsEspecifico"},  // 240
    }};
    // The returned reference stays valid until static objects are destroyed at program exit.
    return type;
}

// Six text elements form the table that the PPrcDescricaoProduto entries of prcProduto point to by
// the name prcDescricaoProduto. Its PCodOrganizacao, PDescricaoDetalhada, PDescricaoResumida and
// PPartNumber share names with prcProduto elements. They belong to this separate static object,
// though, so a change here does not alter the product table, and the reverse also holds.
const MessageType& prcDescricaoProduto() {
    static const MessageType type{"prcDescricaoProduto", {
        {"PCodOrganizacao"},
        {"PDescricaoDetalhada"},
        {"PCodIdioma"},
        {"PDescricaoResumida"},
        {"PDescricaoVenda"},
        {"PPartNumber"},
    }};
    return type;
}

// There are three operations. getZelProduto passes nullptr for both its parameter type and its
// result type, so for it the contract holds only the names filterPrcProduto and ZelProduto and the
// list shape: list set to true, item name ZelProduto, flags kResultList. The two processaInterface
// operations mirror each other: one prcProduto goes in as pPrcProduto, and one statusProcessamento
// named return comes out, not as a list. Only kAsyncParam on the parameter marks the asynchronous
// variant.
const Contract& prcProdutoWSImpl() {
    // Building the contract calls prcProduto(), statusProcessamento() and the other accessors
    // inside its initializer, so those statics are ready before their addresses are stored. The
    // type list has four entries: the product, its description, the status and the fault. None of
    // them is a type named by getZelProduto, which gives no type pointers above.
    static const Contract contract{
        "PrcProdutoWSImpl",
        "urn:veltrano:PrcProdutoWSImpl",
        "http://localhost:8090/PrcProdutoWSImpl",
        {
            // operation, parameter, its type and flags,
            //  result element, its type, list?, list item name, result flags
            {"getZelProduto", "filterPrcProduto", nullptr, kParam,
             "ZelProduto", nullptr, true, "ZelProduto", kResultList},
            {"processaInterfaceAsync", "pPrcProduto", &prcProduto(), kAsyncParam,
             "return", &statusProcessamento(), false, "", kReturn},
            {"processaInterface", "pPrcProduto", &prcProduto(), kParam,
             "return", &statusProcessamento(), false, "", kReturn},
        },
        {&prcProduto(), &prcDescricaoProduto(), &statusProcessamento(), &exceptionFault()},
    };
    // Every caller gets this one object. It is built once even if two threads make the first call
    // together, because initialisation of a local static is synchronised from C++11 onward.
    return contract;
}

}  // namespace vel::contracts
