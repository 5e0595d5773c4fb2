#pragma once

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Events.h>
#include <Orlex/Export.h>
#include <Orlex/Records.h>
#include <Orlex/TopologyNode.h>
#include <Orlex/Transport.h>
#include <Orlex/VelGuid.h>

namespace Orlex {

// Finds the cameras and other devices on every registered transport. Cameras and devices are
// numbered in the order the transports report them (the simulated bus first, each in plug
// order); an index is valid only until a device arrives or leaves. Every operation asks the
// transports afresh, so a bus manager holds no list that can go stale. Thread-safe; every
// operation may also be called from a bus event callback.
//
// Destroying a bus manager ends its bus event registrations: the destructor waits for a running
// callback of them to return, except when it runs inside that callback itself (on the event
// thread), where the running call simply finishes after it.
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
    // Devices are cameras and every other device (hubs, repeater nodes, switches); the buses
    // themselves are nodes of the topology only.
    Error GetNumOfDevices(unsigned int* pNumDevices);
    Error GetDeviceFromIndex(unsigned int index, VelGuid* pGuid);
    Error GetInterfaceTypeFromGuid(const VelGuid* pGuid, InterfaceType* pInterfaceType);
    // What the device's transport reports about it.
    Error GetDeviceDescription(const VelGuid* pGuid, DeviceDescription* pDescription);

    // Bus events. `callbackFn` is called on the event thread with `pParameter` for every event
    // of kind `callbackType` posted after the registration: a bus reset (serial number 0), the
    // arrival or the removal of a camera (its serial number). The handle written to
    // `pCallbackHandle` is only good for UnregisterCallback of this bus manager. An exception
    // thrown by the callback is caught, reported on standard error once per registration, and
    // the event's other callbacks still run.
    Error RegisterCallback(BusEventCallback callbackFn, BusCallbackType callbackType,
                           void* pParameter, void** pCallbackHandle);
    // Ends a registration; NotFound for a handle this bus manager did not hand out or has
    // ended. When it returns no call of the registration runs on another thread; called from
    // that registration's own callback it does not wait for itself.
    Error UnregisterCallback(void* callbackHandle);
    // Resets the bus that the device `pGuid` is on: one bus reset event. Connected cameras stay
    // connected.
    Error FireBusReset(const VelGuid* pGuid);
    // Resets and rescans every bus of every transport: one bus reset event per bus, then an
    // arrival or removal for each device that came or went unannounced.
    Error RescanBus();

    // IEEE 1394 PHY registers of a device (docs/events.md has the map): addresses 0-7 are the
    // base registers, 8-15 the page `page` (0 port status, 1 vendor) of PHY port `port`.
    // InvalidParameter for another address, page or port, or a value wider than 8 bits;
    // NotSupported for a device that is not on IEEE 1394. Writes to read-only registers are
    // ignored, as a PHY does.
    Error ReadPhyRegister(VelGuid guid, unsigned int page, unsigned int port, unsigned int address,
                          unsigned int* pValue);
    Error WritePhyRegister(VelGuid guid, unsigned int page, unsigned int port, unsigned int address,
                           unsigned int value);
    // The link information and port status words of the USB port a device is plugged into
    // (docs/events.md); NotSupported for a device that is not on USB.
    Error GetUsbLinkInfo(VelGuid guid, unsigned int* pValue);
    Error GetUsbPortStatus(VelGuid guid, unsigned int* pValue);
    // False while another application controls the camera.
    Error IsCameraControlable(const VelGuid* pGuid, bool* pControlable);
    // The bus tree now: the computer, one node per bus, and the devices below with their ports.
    Error GetTopology(TopologyNode* pNode);

    // GigE network operations (docs/gige.md). They act on every registered transport.
    //
    // The GigE camera whose current IP address is `ipAddress`; NotFound when none has it.
    Error GetCameraFromIPAddress(IPAddress ipAddress, VelGuid* pGuid);
    // Sets the current address, mask and gateway of the GigE camera with MAC address
    // `macAddress`, whatever subnet it is on now. NotFound for a MAC no camera has;
    // InvalidParameter for a zero, multicast or broadcast address (the subnet's broadcast
    // included) or a mask that is not a run of leading ones.
    static Error ForceIPAddressToCamera(MACAddress macAddress, IPAddress ipAddress,
                                        IPAddress subnetMask, IPAddress defaultGateway);
    // Gives every GigE camera (or the one with serial number `serialNumber`; NotFound when
    // none has it) a link-local address from 169.254.1.0-169.254.254.255 that no other camera
    // has, mask 255.255.0.0, gateway 0.
    static Error ForceAllIPAddressesAutomatically();
    static Error ForceAllIPAddressesAutomatically(unsigned int serialNumber);
    // Describes the GigE cameras, and only those, on every subnet: at most `*pNumCameras` into
    // `pCameras` (whose entries hold their defaults), in enumeration order; `*pNumCameras` is
    // then the number filled.
    static Error DiscoverGigECameras(CameraInfo* pCameras, unsigned int* pNumCameras);
};

}  // namespace Orlex
