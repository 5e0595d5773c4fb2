#pragma once

#include <atomic>
#include <optional>

#include <Orlex/Simulation.h>

namespace Orlex::sim {

// Number of faults planned. Read once, relaxed, by every native operation; only when it is not
// zero does the operation take the fault table's lock.
extern std::atomic<uint32_t> g_plannedFaults;

std::optional<Error> TakeFaultSlow(Simulation::Operation op, const VelGuid* device);

// The planned failure for this call of `op`, if any. `device` is the device the call concerns,
// or null.
inline std::optional<Error> TakeFault(Simulation::Operation op, const VelGuid* device = nullptr) {
    if (g_plannedFaults.load(std::memory_order_relaxed) == 0) [[likely]] {
        return std::nullopt;
    }
    return TakeFaultSlow(op, device);
}

}  // namespace Orlex::sim

// Returns the planned failure of `op` from the enclosing function, when one is planned.
#define ORLEX_FAULT_POINT(op, device)                                                  \
    do {                                                                               \
        if (auto orlexFault_ = ::Orlex::sim::TakeFault((op), (device))) [[unlikely]] { \
            return *orlexFault_;                                                       \
        }                                                                              \
    } while (false)
