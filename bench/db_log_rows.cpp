// Benchmark: 100,000 integration-log rows inserted in one transaction and read back, through
// the database layer (Oracle SQL, named parameters, Values) and through raw SQLite calls on
// an identical embedded ERP. Prints both times and their ratio (target: at most 1.5).
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "db/sqlite_backend.h"

namespace {

// Both paths insert and read back exactly this many rows, so their checksums can only agree when
// each side sees every row.
constexpr int kRows = 100000;

// Makes an empty embedded ERP in the temporary folder as veltrano-bench-<name>-<pid>, first
// removing any folder left there under the same name, and returns its path; main removes it once
// both runs are done.
std::string freshErp(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / (std::string("veltrano-bench-") + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    vel::db::createEmbeddedErp(dir.string(), false, false);
    return dir.string();
}

// The request text logged for row i, carrying part number 10000 + i (i = 5 gives
// <PPartNumber>10005), so the rows differ in content and length; both paths store the same bytes,
// so the JSON_ENVIO lengths summed into the checksums match.
std::string xmlFor(int i) {
    return "<soap:Envelope><soap:Body><processaInterfaceAsync><pPrcProduto><PPartNumber>" + std::to_string(10000 + i) +
           "</PPartNumber><PDescricaoResumida>CARNE BOVINA CONGELADA</PDescricaoResumida></pPrcProduto>"
           "</processaInterfaceAsync></soap:Body></soap:Envelope>";
}

// Named parameters, bound by name in viaLayer; the raw path binds the same eleven columns
// positionally, in the same order.
const char* kOracleInsert =
    "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, TIMESTAMP_LOG, IDENTIFICADOR, CHAVE,"
    " SITUACAO, MENSAGEM_RETORNO, JSON_ENVIO, JSON_RETORNO, INFORMACOES, RESOLVE_INTEGRACAO)"
    " VALUES (:ID, :REC, :TS, :IDENT, :CHAVE, :SIT, :MSG, :ENVIO, :RETORNO, :INFO, :RESOLVE)";

// Opening the database is left outside the timed part, as opening and attaching are on the raw
// side; the time covers the one transaction of kRows inserts, its commit and the full read-back.
double viaLayer(const std::string& folder, long long& checksum) {
    auto db = vel::db::openSqliteDatabase(folder, "BENCH");
    auto t0 = std::chrono::steady_clock::now();
    db->begin();
    auto ins = db->prepare(kOracleInsert);
    const vel::db::DateTime ts{2026, 12, 13, 10, 0, 0};
    for (int i = 0; i < kRows; ++i) {
        ins->bind("ID", vel::db::Value::number(i + 1));
        ins->bind("REC", vel::db::Value::number(101));
        // Bound as a date value, while the raw path binds the text 2026-12-13 10:00:00; the
        // read-back adds the day, 13, on both sides.
        ins->bind("TS", vel::db::Value::date(ts));
        ins->bind("IDENT", vel::db::Value::text("WSDL - Produtos (Empresa: 1)"));
        ins->bind("CHAVE", vel::db::Value::number(10000 + i));
        ins->bind("SIT", vel::db::Value::text("Executado"));
        ins->bind("MSG", vel::db::Value::text("Success"));
        ins->bind("ENVIO", vel::db::Value::largeText(xmlFor(i)));
        ins->bind("RETORNO", vel::db::Value::largeText("<return><status>Success</status></return>"));
        ins->bind("INFO", vel::db::Value::text("Produto integrado"));
        ins->bind("RESOLVE", vel::db::Value::number(0));
        ins->execute();
    }
    db->commit();
    auto sel = db->prepare("SELECT ID_INTEGRACAO_LOG, CHAVE, TIMESTAMP_LOG, JSON_ENVIO FROM ARVEN_MAT.INTEGRACAO_LOG");
    sel->execute();
    while (sel->next()) {
        // Each row adds CHAVE (10000 + i), the length of JSON_ENVIO and the day 13, the same three
        // terms the raw path takes from columns 1, 3 and 2.
        checksum += static_cast<long long>(sel->column(1).asNumber());
        checksum += sel->column(3).rawText().size();
        checksum += sel->column(2).asDate().day;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double viaRawSqlite(const std::string& folder, long long& checksum) {
    sqlite3* db = nullptr;
    sqlite3_open((folder + "/ERP.db").c_str(), &db);
    sqlite3_exec(db, ("ATTACH DATABASE '" + folder + "/ARVEN_MAT.db' AS ARVEN_MAT").c_str(), nullptr, nullptr, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    // All kRows inserts go into this one transaction, so there is a single commit, as with begin
    // and commit on the layer side.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, TIMESTAMP_LOG, IDENTIFICADOR,"
                       " CHAVE, SITUACAO, MENSAGEM_RETORNO, JSON_ENVIO, JSON_RETORNO, INFORMACOES, RESOLVE_INTEGRACAO)"
                       " VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &ins, nullptr);
    for (int i = 0; i < kRows; ++i) {
        // Kept in a named local so its pointer stays valid while being bound; SQLITE_TRANSIENT
        // makes SQLite take its own copy.
        std::string xml = xmlFor(i);
        sqlite3_bind_int64(ins, 1, i + 1);
        sqlite3_bind_int64(ins, 2, 101);
        sqlite3_bind_text(ins, 3, "2026-12-13 10:00:00", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, "WSDL - Produtos (Empresa: 1)", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 5, 10000 + i);
        sqlite3_bind_text(ins, 6, "Executado", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 7, "Success", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 8, xml.c_str(), static_cast<int>(xml.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 9, "<return><status>Success</status></return>", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 10, "Produto integrado", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 11, 0);
        sqlite3_step(ins);
        // Reset lets the same prepared insert be stepped again; every parameter is bound anew on
        // the next pass.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT ID_INTEGRACAO_LOG, CHAVE, TIMESTAMP_LOG, JSON_ENVIO FROM ARVEN_MAT.INTEGRACAO_LOG", -1, &sel,
                       nullptr);
    while (sqlite3_step(sel) == SQLITE_ROW) {
        checksum += sqlite3_column_int64(sel, 1);
        checksum += sqlite3_column_bytes(sel, 3);
        const char* ts = reinterpret_cast<const char*>(sqlite3_column_text(sel, 2));
        // Skipping the eight characters of 2026-12- leaves 13 10:00:00, and atoi stops at the
        // space, giving 13, the day the layer path adds.
        checksum += std::atoi(ts + 8);
    }
    sqlite3_finalize(sel);
    sqlite3_close(db);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Each path gets its own fresh ERP; the raw path runs first, and the exit status is 1 when the two
// checksums differ.
int main() {
    std::string a = freshErp("layer"), b = freshErp("raw");
    long long sumLayer = 0, sumRaw = 0;
    // Warm both paths once on small work is not needed: each run does 100,000 rows.
    double raw = viaRawSqlite(b, sumRaw);
    double layer = viaLayer(a, sumLayer);
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::printf("log rows: %d inserted in one transaction and read back\n", kRows);
    std::printf("raw SQLite:      %.3f s\n", raw);
    std::printf("database layer:  %.3f s\n", layer);
    // A ratio above 1 means the layer was slower than raw SQLite; a note is appended when the
    // checksums disagree.
    std::printf("ratio layer/raw: %.2f (target <= 1.50)%s\n", layer / raw, sumLayer == sumRaw ? "" : "  [checksums differ!]");
    return sumLayer == sumRaw ? 0 : 1;
}
