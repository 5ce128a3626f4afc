// Two connections writing to one embedded ERP (two sessions, or two servers on one folder): they
// wait for each other instead of deadlocking, also when one has a cursor open or draws a
// sequence, and a lock that is not had within the lock wait fails as DatabaseBusy.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "db/sqlite_backend.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using vel::db::Value;

void insertLog(vel::db::Database& db, double id) {
    db.exec("INSERT INTO ARVEN_MAT.INTEGRACAO_LOG (ID_INTEGRACAO_LOG, SITUACAO) VALUES (:ID, 'Executado')",
            {{"ID", Value::number(id)}});
}

struct Writer {
    const char* name;
    // What the second connection does while the first holds a write transaction; it has a
    // cursor open on the log when `withCursor`.
    bool withCursor;
    void (*write)(vel::db::Database&);
};

TEST(ErpLocking, WritersWaitForEachOtherInsteadOfDeadlocking) {
    const Writer cases[] = {
        {"insert", false, [](vel::db::Database& db) { insertLog(db, 900); }},
        {"insert with a cursor open on the same table", true, [](vel::db::Database& db) { insertLog(db, 901); }},
        {"sequence draw", false,
         [](vel::db::Database& db) {
             auto st = db.prepare("SELECT ARVEN_MAT.SQ_INTEGRACAO_LOG.NEXTVAL FROM DUAL");
             st->execute();
             ASSERT_TRUE(st->next());
             EXPECT_GT(st->column(0).asNumber(), 0);
         }},
        {"sequence draw with a cursor open", true,
         [](vel::db::Database& db) {
             auto st = db.prepare("SELECT ARVEN_MAT.SQ_INTEGRACAO_LOG.NEXTVAL FROM DUAL");
             st->execute();
             ASSERT_TRUE(st->next());
         }},
        {"transaction", true,
         [](vel::db::Database& db) {
             db.begin();
             insertLog(db, 902);
             db.commit();
         }},
    };
    for (const Writer& c : cases) {
        SCOPED_TRACE(c.name);
        vel::test::ErpFixture erp;
        for (int i = 1; i <= 3; ++i) insertLog(erp.db(), i);
        auto first = vel::db::openSqliteDatabase(erp.folder(), "ARVEN", false, 10);
        auto second = vel::db::openSqliteDatabase(erp.folder(), "ARVEN", false, 10);

        // The second connection reads one row of three and keeps its cursor.
        auto cursor = second->prepare("SELECT ID_INTEGRACAO_LOG FROM ARVEN_MAT.INTEGRACAO_LOG ORDER BY 1");
        if (c.withCursor) {
            cursor->execute();
            ASSERT_TRUE(cursor->next());
        }
        first->begin();
        insertLog(*first, 100);
        auto done = std::async(std::launch::async, [&] { c.write(*second); });
        std::this_thread::sleep_for(300ms);  // the second waits on the first's lock
        first->commit();                     // needs the second's read lock gone: it is
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
        done.get();
        if (c.withCursor) {
            // The cursor goes on where it was, with the rows it had not handed out yet.
            EXPECT_EQ(cursor->column(0).asNumber(), 1);
            ASSERT_TRUE(cursor->next());
            EXPECT_EQ(cursor->column(0).asNumber(), 2);
            ASSERT_TRUE(cursor->next());
            EXPECT_EQ(cursor->column(0).asNumber(), 3);
            EXPECT_FALSE(cursor->next());
        }
        EXPECT_EQ(vel::test::rows(erp.db(), "SELECT COUNT(*) FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_LOG = 100"),
                  std::vector<std::string>{"1"});
    }
}

TEST(ErpLocking, ALockHeldLongerThanTheWaitFailsAsBusyAndChangesNothing) {
    vel::test::ErpFixture erp;
    auto holder = vel::db::openSqliteDatabase(erp.folder(), "ARVEN", false, 1);
    auto waiter = vel::db::openSqliteDatabase(erp.folder(), "ARVEN", false, 1);
    holder->begin();
    insertLog(*holder, 1);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto attempt : {+[](vel::db::Database& db) { insertLog(db, 2); },
                         +[](vel::db::Database& db) { db.begin(); },
                         +[](vel::db::Database& db) {
                             auto st = db.prepare("SELECT ARVEN_MAT.SQ_INTEGRACAO_LOG.NEXTVAL FROM DUAL");
                             st->execute();
                         }}) {
        try {
            attempt(*waiter);
            ADD_FAILURE() << "a write got through a held lock";
        } catch (const vel::db::DatabaseBusy& e) {
            EXPECT_EQ(std::string(e.what()).rfind("ORA-30006: resource busy", 0), 0u) << e.what();
        }
        EXPECT_FALSE(waiter->inTransaction());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 2500ms) << "each attempt waited for the lock";
    holder->rollback();
    insertLog(*waiter, 3);  // the lock is free again
    EXPECT_EQ(vel::test::rows(*waiter, "SELECT ID_INTEGRACAO_LOG FROM ARVEN_MAT.INTEGRACAO_LOG"),
              std::vector<std::string>{"3"});
}

}  // namespace
