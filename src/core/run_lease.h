// Run leases: one run per flow at a time, across the sessions of a server and across servers
// on one ERP. The lease of a flow is a row of the server's own table
// ARVEN_MAT.VELTRANO_RUN_LEASE in the ERP, so every server on that ERP sees it:
//  - taken by a conditional update (the row is free, or its lease has expired) in a short
//    transaction of its own, committed before the run starts, so two servers cannot both win;
//  - renewed while the run goes, on a connection of its own, every third of the lease time;
//  - released when the run ends; a server killed mid-run leaves a lease that expires by itself
//    after RunLeaseSeconds.
// A caller that finds the lease held waits for it up to RunWaitSeconds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/tsm_veltrano.h"

namespace vel::core {

// Who holds a lease that could not be had, as its row tells.
struct LeaseBlocker {
    std::string flow;    // the flow family, e.g. "ORDEM_VENDA"
    std::string holder;  // host and process of the holder ("host:pid"), or why it could not be read
    std::string since;   // when the holder took it (database server time, dd/mm/yyyy hh:mm:ss)
};

// The holder text of this process: "<host name>:<process id>".
const std::string& LeaseHolderName();

class RunLease {
public:
    // The leases of the named flow families, in the order given (callers name them in one
    // fixed order, so two runs that both need two leases cannot wait on each other).
    RunLease(TSMVeltrano& m, std::vector<std::string> flows);
    ~RunLease();  // releases every lease still held
    RunLease(const RunLease&) = delete;
    RunLease& operator=(const RunLease&) = delete;

    // Takes every lease, waiting up to the module's RunWaitSeconds in all. False when the wait
    // ran out; blocker() then says which flow and who holds it, and no lease is held.
    bool Acquire();
    const LeaseBlocker& blocker() const { return blocker_; }

    // Releases every lease held (also done by the destructor).
    void Release();

private:
    enum class Try { Taken, Held };
    Try TryTake(const std::string& flow);

    TSMVeltrano& m_;
    std::vector<std::string> flows_;
    std::vector<std::string> held_;
    std::string token_;
    LeaseBlocker blocker_;
    struct Renewer;
    std::unique_ptr<Renewer> renewer_;
};

}  // namespace vel::core
