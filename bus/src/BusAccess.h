#pragma once

#include <cstddef>

#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedBusManager.h>

namespace OrlexManaged::detail {

// One entry of a bus manager's keep-alive list: the application's callback and its parameter,
// the user data the device library hands back to the bridge.
struct BusCallbackContext {
    EnumCallback callback;
    void* parameter = nullptr;
};

// The library's internal access to a bus manager.
struct ORLEX_MANAGED_API BusAccess {
    // The number of entries of the keep-alive list.
    static size_t KeptCallbacks(ManagedBusManager& bus);
    // The callback of entry `index`, or null when there is none.
    static const EnumCallback* KeptCallback(ManagedBusManager& bus, size_t index);
};

}  // namespace OrlexManaged::detail
