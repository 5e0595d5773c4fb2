#pragma once

#include <Orlex/VelGuid.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedVelGuid.h>

namespace OrlexManaged::detail {

// Copies the four words between the public and the native identifier. A null argument throws
// std::invalid_argument naming it.
ORLEX_MANAGED_API void ConvertToNativeGuid(const ManagedVelGuid* mgdVelGuid,
                                           Orlex::VelGuid* velGuid);
ORLEX_MANAGED_API void ConvertToManagedGuid(const Orlex::VelGuid* velGuid,
                                            ManagedVelGuid* mgdVelGuid);

}  // namespace OrlexManaged::detail
