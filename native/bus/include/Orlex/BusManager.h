#pragma once

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/Transport.h>
#include <Orlex/VelGuid.h>

namespace Orlex {

// Finds the cameras and other devices on every registered transport. Cameras and devices are
// numbered in the order the transports report them (the simulated bus first, each in plug
// order); an index is valid only until a device arrives or leaves. Every operation asks the
// transports afresh, so a bus manager holds no list that can go stale. Thread-safe.
class ORLEX_API BusManager {
  public:
    BusManager();
    virtual ~BusManager();
    BusManager(const BusManager&) = delete;
    BusManager& operator=(const BusManager&) = delete;

    Error GetNumOfCameras(unsigned int* pNumCameras);
    Error GetCameraFromIndex(unsigned int index, VelGuid* pGuid);
    Error GetCameraFromSerialNumber(unsigned int serialNumber, VelGuid* pGuid);
    Error GetCameraSerialNumberFromIndex(unsigned int index, unsigned int* pSerialNumber);
    // Devices are cameras and every other node (hubs, bus nodes).
    Error GetNumOfDevices(unsigned int* pNumDevices);
    Error GetDeviceFromIndex(unsigned int index, VelGuid* pGuid);
    Error GetInterfaceTypeFromGuid(const VelGuid* pGuid, InterfaceType* pInterfaceType);
    // What the device's transport reports about it.
    Error GetDeviceDescription(const VelGuid* pGuid, DeviceDescription* pDescription);
};

}  // namespace Orlex
