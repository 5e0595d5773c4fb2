#pragma once

// The whole public surface of the Orlex device library (the simulator's control API,
// <Orlex/Simulation.h>, is included separately).
#include <Orlex/AVIRecorder.h>
#include <Orlex/BusManager.h>
#include <Orlex/Camera.h>
#include <Orlex/CameraBase.h>
#include <Orlex/DriverChecks.h>
#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/ErrorType.h>
#include <Orlex/Events.h>
#include <Orlex/Export.h>
#include <Orlex/FileOptions.h>
#include <Orlex/GigECamera.h>
#include <Orlex/Image.h>
#include <Orlex/ImageStatistics.h>
#include <Orlex/Records.h>
#include <Orlex/TopologyNode.h>
#include <Orlex/Transport.h>
#include <Orlex/Utilities.h>
#include <Orlex/VelGuid.h>
