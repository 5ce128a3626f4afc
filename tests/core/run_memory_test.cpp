// What the module's components remember while a run goes (TSMVeltrano::RunMemo), and when they
// forget it: at the end of the run, and, for what a transaction may have written, when the
// connection rolls a transaction back.
#include <functional>
#include <gtest/gtest.h>

#include "core/tsm_veltrano.h"
#include "test_support.h"

using vel::core::SessionValues;
using vel::core::tpReturnAPI;
using vel::core::TSMVeltrano;
using vel::test::rows;

namespace {

class InARun : public ::testing::Test {
protected:
    InARun() : erp_(true), module_(SessionValues{"sqlite:" + erp_.folder(), "arven", "x"}, {}) {}
    std::vector<std::string> q(const std::string& sql) { return rows(module_.CNX_Veltrano(), sql); }
    // The ERP statements `step` sends.
    static std::uint64_t trips(const std::function<void()>& step) {
        const auto before = vel::db::roundTripsOnThisThread();
        step();
        return vel::db::roundTripsOnThisThread() - before;
    }
    vel::test::ErpFixture erp_;
    TSMVeltrano module_;
};

// A pointer this run wrote is not written again to the same value, unless a rollback has
// undone the write: the pointer must then hold the value again.
TEST_F(InARun, APointerIsWrittenAgainAfterARollbackUndidIt) {
    auto& cnx = module_.CNX_Veltrano();
    auto& pointers = module_.pointers();
    const vel::db::DateTime at{2026, 12, 1, 10, 0, 0};
    auto pointer = [&] {
        return q("SELECT PONTEIRO_INTEGRACAO FROM ARVEN_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_RECURSO = 103").at(0);
    };
    EXPECT_EQ(trips([&] { pointers.AtualizaPonteiro(103, at); }), 1u);
    EXPECT_EQ(trips([&] { pointers.AtualizaPonteiro(103, at); }), 1u) << "outside a run every call writes";
    q("UPDATE ARVEN_MAT.INTEGRACAO_RECURSO SET PONTEIRO_INTEGRACAO = NULL WHERE ID_INTEGRACAO_RECURSO = 103");
    {
        const TSMVeltrano::RunMemo run(module_);
        cnx.begin();
        EXPECT_EQ(trips([&] { pointers.AtualizaPonteiro(103, at); }), 1u);
        EXPECT_EQ(trips([&] { pointers.AtualizaPonteiro(103, at); }), 0u) << "the pointer holds the value already";
        cnx.rollback();
        EXPECT_EQ(pointer(), "<null>");
        EXPECT_EQ(trips([&] { pointers.AtualizaPonteiro(103, at); }), 1u) << "the rollback undid the write";
        EXPECT_EQ(pointer(), "2026-12-01 10:00:00");
    }
}

// The registry and the server's clock are read once in a run: the run sees them as it first
// read them, and the next run reads them again.
TEST_F(InARun, RegistryAndClockAreReadOncePerRun) {
    const std::string address = "http://127.0.0.1:8090/PrcProdutoWSImpl";
    auto stored = [&] { return module_.registry().ConfiguraAPI("PRODUTO", tpReturnAPI::rtStored).asText(); };
    vel::db::DateTime start;
    {
        const TSMVeltrano::RunMemo run(module_);
        EXPECT_EQ(stored(), address);
        start = module_.clock().RunStart();
        q("UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = 'http://127.0.0.1:9/' WHERE NOME = 'VELTRANO'");
        std::string again;
        EXPECT_EQ(trips([&] {
                      again = stored();
                      module_.clock().ServerNow();
                      EXPECT_EQ(module_.clock().RunStart().serial(), start.serial());
                  }),
                  0u);
        EXPECT_EQ(again, address);
        {
            const TSMVeltrano::RunMemo inner(module_);  // inside a run: the outer run goes on
        }
        EXPECT_EQ(trips([&] { EXPECT_EQ(stored(), address); }), 0u) << "an inner RunMemo ended the run";
    }
    EXPECT_EQ(stored(), "http://127.0.0.1:9/PrcProdutoWSImpl");
    EXPECT_EQ(trips([&] { module_.clock().RunStart(); }), 1u) << "outside a run the clock is read each time";
}

}  // namespace
