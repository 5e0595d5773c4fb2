#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Orlex {

// Identifier of one camera or other device on a bus: four 32-bit words in machine byte order.
// Stable while the device stays plugged; never reused for another device in the same process.
struct VelGuid {
    uint32_t value[4] = {0, 0, 0, 0};

    friend bool operator==(const VelGuid&, const VelGuid&) = default;
};
static_assert(sizeof(VelGuid) == 16);

// The identifier as text for messages: the four words in hex, "0000000a-...".
inline std::string GuidText(const VelGuid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%08x-%08x-%08x", static_cast<unsigned>(g.value[0]),
                  static_cast<unsigned>(g.value[1]), static_cast<unsigned>(g.value[2]),
                  static_cast<unsigned>(g.value[3]));
    return text;
}
static_assert(offsetof(VelGuid, value) == 0);

}  // namespace Orlex
