#pragma once

#include <cstdint>

#include <OrlexManaged/Export.h>

namespace OrlexManaged {

// Identifier of one camera or device: four 32-bit words. A plain value holder: nothing checks
// that the words name an existing device. Polymorphic so that Equals can compare the exact
// run-time class.
class ORLEX_MANAGED_API ManagedVelGuid {
  public:
    ManagedVelGuid() = default;
    ManagedVelGuid(const ManagedVelGuid& other) = default;
    ManagedVelGuid& operator=(const ManagedVelGuid& other);
    virtual ~ManagedVelGuid() = default;

    // True when all four words are equal.
    friend ORLEX_MANAGED_API bool operator==(const ManagedVelGuid& left,
                                             const ManagedVelGuid& right);
    friend bool operator!=(const ManagedVelGuid& left, const ManagedVelGuid& right) {
        return !(left == right);
    }

    // False for null and for an object of another run-time class; otherwise operator==.
    bool Equals(const ManagedVelGuid* obj) const;
    // value3 ^ value2 ^ value1 ^ value0 as a signed 32-bit number.
    int32_t GetHashCode() const;

    uint32_t value0 = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
};

}  // namespace OrlexManaged
