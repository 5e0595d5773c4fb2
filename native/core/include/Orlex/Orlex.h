#pragma once

// The whole public surface of the Orlex device library.
#include <Orlex/BusManager.h>
#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/ErrorType.h>
#include <Orlex/Export.h>
#include <Orlex/Image.h>
#include <Orlex/Transport.h>
#include <Orlex/VelGuid.h>
