/*
 * Assigns, compares and hashes identifiers made of four values. Equality and the hash read the
 * same four, so equal objects hash alike.
 */
#include <OrlexManaged/ManagedVelGuid.h>

#include <typeinfo>

namespace OrlexManaged {

ManagedVelGuid& ManagedVelGuid::operator=(const ManagedVelGuid& other) {
    if (this == &other) {
        return *this;
    }
    value0 = other.value0;
    value1 = other.value1;
    value2 = other.value2;
    value3 = other.value3;
    return *this;
}

bool operator==(const ManagedVelGuid& left, const ManagedVelGuid& right) {
    return left.value0 == right.value0 && left.value1 == right.value1 &&
           left.value2 == right.value2 && left.value3 == right.value3;
}

bool ManagedVelGuid::Equals(const ManagedVelGuid* obj) const {
    if (obj == nullptr || typeid(*obj) != typeid(*this)) {
        return false;
    }
    return *this == *obj;
}

// XOR ignores order: values 1, 2, 3, 4 give 4, and so does any rearrangement, so equal hashes do
// not prove equality.
int32_t ManagedVelGuid::GetHashCode() const {
    return static_cast<int32_t>(value3 ^ value2 ^ value1 ^ value0);
}

}  // namespace OrlexManaged
