// What the tests of the ERP-side helpers (lookups, write-backs) start from: a TSMVeltrano
// session on an ERP with the schema and no demo rows, and no simulator.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tsm_veltrano.h"
#include "test_support.h"

namespace vel::test {

class ErpModuleTest : public ::testing::Test {
protected:
    ErpModuleTest() : module_(core::SessionValues{"sqlite:" + erp_.folder(), "arven", "x"}, {}) {}

    // The rows of a statement run on the session's connection.
    std::vector<std::string> q(const std::string& sql) { return rows(module_.CNX_Veltrano(), sql); }

    ErpFixture erp_;  // before module_, which opens it
    core::TSMVeltrano module_;
};

}  // namespace vel::test
