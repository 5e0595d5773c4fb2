#pragma once

#include <cstdint>
#include <memory>

#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedVelGuid.h>

namespace Orlex {
class BusManager;
}

namespace OrlexManaged {

// Entry point to the cameras on every bus: counts cameras and devices and turns an index or a
// serial number into an identifier. Every native failure arrives as OrxException. Owns one
// native bus manager; not copyable. Calls on one object may come from any thread.
class ORLEX_MANAGED_API ManagedBusManager {
  public:
    ManagedBusManager();
    virtual ~ManagedBusManager();
    ManagedBusManager(const ManagedBusManager&) = delete;
    ManagedBusManager& operator=(const ManagedBusManager&) = delete;

    // Releases the native bus manager; a second call does nothing. Any other operation after
    // Dispose throws std::logic_error.
    void Dispose();

    uint32_t GetNumOfCameras();
    ManagedVelGuid GetCameraFromIndex(uint32_t index);
    ManagedVelGuid GetCameraFromSerialNumber(uint32_t serialNumber);
    uint32_t GetCameraSerialNumberFromIndex(uint32_t index);
    // Cameras and every other node (hubs, bus nodes).
    uint32_t GetNumOfDevices();
    ManagedVelGuid GetDeviceFromIndex(uint32_t index);

  private:
    Orlex::BusManager& Native(const char* operation);

    std::unique_ptr<Orlex::BusManager> m_pBusMgr;
};

}  // namespace OrlexManaged
