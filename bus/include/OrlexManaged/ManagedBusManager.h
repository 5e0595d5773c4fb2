#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <OrlexManaged/CameraInfo.h>
#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/IPAddress.h>
#include <OrlexManaged/ManagedTopologyNode.h>
#include <OrlexManaged/ManagedVelGuid.h>
#include <OrlexManaged/PhysicalAddress.h>

namespace Orlex {
class BusManager;
}

namespace OrlexManaged {

namespace detail {
struct BusAccess;
struct BusCallbackContext;
}  // namespace detail

// The application's bus event callback: the `parameter` given at registration, unchanged, and
// the number the device library passes with the event (the camera's serial number for an
// arrival or a removal, 0 for a bus reset). It runs on the device library's event thread.
using EnumCallback = std::function<void(void* parameter, uint32_t serialNumber)>;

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
    // Cameras and every other device (hubs, repeater nodes, switches); the buses themselves
    // are nodes of the topology only.
    uint32_t GetNumOfDevices();
    ManagedVelGuid GetDeviceFromIndex(uint32_t index);

    // Bus events (docs/events.md). `hCallbackDelegate` is kept alive with this object, also
    // when the registration fails or is ended; an empty one throws std::invalid_argument after
    // it was kept. A callbackType other than BusReset, Arrival or Removal registers for bus
    // resets. Returns the device library's handle. The callback may call this bus manager and
    // may unregister itself; destroying this object from inside one of its callbacks is
    // deferred: the callbacks it keeps go once that callback has returned.
    void* RegisterCallback(EnumCallback hCallbackDelegate, ManagedCallbackType callbackType,
                           void* parameter);
    // Ends a registration; when it returns, no call of it runs on another thread. An unknown
    // handle arrives as OrxException (NotFound).
    void UnregisterCallback(void* callbackHandle);
    // Resets the bus that `guid` is on; cameras stay connected.
    void FireBusReset(const ManagedVelGuid& guid);
    // Resets and rescans every bus.
    void RescanBus();

    // Bus and link maintenance. The register values, link information and port status are
    // the device library's (docs/events.md), passed through unchanged.
    InterfaceType GetInterfaceTypeFromGuid(const ManagedVelGuid& guid);
    uint32_t ReadPhyRegister(const ManagedVelGuid& guid, uint32_t page, uint32_t port,
                             uint32_t address);
    void WritePhyRegister(const ManagedVelGuid& guid, uint32_t page, uint32_t port,
                          uint32_t address, uint32_t regVal);
    uint32_t GetUsbLinkInfo(const ManagedVelGuid& guid);
    uint32_t GetUsbPortStatus(const ManagedVelGuid& guid);
    bool IsCameraControlable(const ManagedVelGuid& guid);
    // A snapshot of the bus tree, the computer at its root.
    ManagedTopologyNode GetTopology();

    // GigE network operations (docs/gige.md); they act on every transport that is switched on.
    // An address is given by the first 4 bytes of its byte form (an IPv6 address by the first
    // 4 of its 16), a MAC address by the first 6; fewer bytes throw std::out_of_range before
    // any native call.
    //
    // The GigE camera whose current address is `ipAddress`; OrxException (NotFound) when none.
    ManagedVelGuid GetCameraFromIPAddress(const IPAddress& ipAddress);
    // Sets the address, mask and gateway of the camera with MAC address `macAddress`: NotFound
    // for an unknown MAC, InvalidParameter for a zero, multicast or broadcast address.
    static void ForceIPAddressToCamera(const PhysicalAddress& macAddress,
                                       const IPAddress& ipAddress, const IPAddress& subnetMask,
                                       const IPAddress& defaultGateway);
    // A free link-local address (169.254.1.0-169.254.254.255, mask 255.255.0.0, gateway 0) for
    // every GigE camera, or for the one with `serialNumber` (NotFound when none has it).
    static void ForceAllIPAddressesAutomatically();
    static void ForceAllIPAddressesAutomatically(uint32_t serialNumber);
    // The GigE cameras, and only those, on every subnet, with their full descriptions: at most
    // 128, in the device library's order; none gives an empty vector.
    static std::vector<CameraInfo> DiscoverGigECameras();

    // Switches the transports of the process: `transports` is a comma-separated list of "sim"
    // and "aravis" (GigE Vision and USB3 Vision cameras through Aravis, whose discovery
    // broadcasts on every network interface). The simulated bus is always on. Without a call,
    // the environment variable ORLEX_TRANSPORTS gives the list; unset, only the simulated bus is
    // on. OrxException: InvalidParameter for an unknown name, NotSupported when the library was
    // built without Aravis.
    static void EnableTransports(const std::string& transports);

  private:
    friend struct detail::BusAccess;
    Orlex::BusManager& Native(const char* operation);

    // Every callback ever registered here, with its parameter, in registration order. Declared
    // before the native bus manager, which is destroyed first and so ends the registrations
    // before their callbacks go. The mutex guards the list against registrations from several
    // threads (the event thread among them).
    std::mutex m_callbackMutex;
    std::vector<std::unique_ptr<detail::BusCallbackContext>> m_callbackDelegates;
    std::unique_ptr<Orlex::BusManager> m_pBusMgr;
};

}  // namespace OrlexManaged
