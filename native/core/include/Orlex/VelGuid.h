#pragma once

#include <cstddef>
#include <cstdint>

namespace Orlex {

// Identifier of one camera or other device on a bus: four 32-bit words in machine byte order.
// Stable while the device stays plugged; never reused for another device in the same process.
struct VelGuid {
    uint32_t value[4] = {0, 0, 0, 0};

    friend bool operator==(const VelGuid&, const VelGuid&) = default;
};
static_assert(sizeof(VelGuid) == 16);
static_assert(offsetof(VelGuid, value) == 0);

}  // namespace Orlex
