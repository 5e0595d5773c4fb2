/*
 * Keeps the planned failures in one table and hands them out call by call. Injecting, clearing and
 * taking change the table under its mutex, then publish the summed counts in g_plannedFaults,
 * which lets TakeFault skip the lock while nothing is planned. Of several matching faults, the one
 * injected first is used up first.
 */
#include <mutex>
#include <vector>

#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex::sim {

std::atomic<uint32_t> g_plannedFaults{0};

namespace {

struct FaultTable {
    std::mutex mutex;
    std::vector<Simulation::Fault> faults;  // in injection order; each has count > 0
};

FaultTable& Table() {
    static FaultTable table;
    return table;
}

void Recount(const FaultTable& t) {
    uint32_t n = 0;
    for (const auto& f : t.faults) {
        n += f.count;
    }
    g_plannedFaults.store(n, std::memory_order_relaxed);
}

}  // namespace

std::optional<Error> TakeFaultSlow(Simulation::Operation op, const VelGuid* device) {
    FaultTable& t = Table();
    std::lock_guard lock(t.mutex);
    for (auto it = t.faults.begin(); it != t.faults.end(); ++it) {
        if (it->operation != op) {
            continue;
        }
        // A fault without a device matches a call on any device; one that names a device never
        // matches a call that passes null.
        if (it->device && (device == nullptr || *it->device != *device)) {
            continue;
        }
        // Copied before the erase below can destroy the entry.
        Error e = it->error;
        if (--it->count == 0) {
            t.faults.erase(it);
        }
        Recount(t);
        return e;
    }
    return std::nullopt;
}

}  // namespace Orlex::sim

namespace Orlex::Simulation {

void InjectFault(const Fault& fault) {
    if (fault.count == 0) {
        return;
    }
    auto& t = sim::Table();
    std::lock_guard lock(t.mutex);
    t.faults.push_back(fault);
    sim::Recount(t);
}

void ClearFaults() {
    auto& t = sim::Table();
    std::lock_guard lock(t.mutex);
    t.faults.clear();
    sim::Recount(t);
}

uint32_t PendingFaults() {
    return sim::g_plannedFaults.load(std::memory_order_relaxed);
}

}  // namespace Orlex::Simulation
