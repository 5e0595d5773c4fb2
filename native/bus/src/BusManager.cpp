/*
 * Answers an application's questions about buses and devices by asking the registered transports,
 * and ties bus event callbacks to the event loop. Listing calls go through AllDevices, which
 * enumerates every transport afresh, so nothing is cached here and an index holds only as long as
 * the set of devices stays the same. Calls about one device let TransportRegistry::Find pick the
 * transport and hand the work to it. Callback registrations live in the EventLoop singleton with
 * the bus manager's address as owner, which is why the destructor has to withdraw them. Output
 * arguments that this code fills itself are written only once the call has succeeded.
 */
#include <Orlex/BusManager.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "native/bus/src/EventLoop.h"
#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex {

namespace {

using Simulation::Operation;

// Builds the error that callers return at once, before they touch the pointer in question.
Error NullArgument(const char* operation, const char* argument) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       std::string(operation) + ": " + argument + " is null");
}

// Every device of every transport, in registry order. The first failing transport's error ends
// the enumeration, with the transport named in the description.
Error AllDevices(std::vector<DeviceDescription>* devices) {
    // EnumerateDevices appends, so the list grows from transport to transport. After a failure it
    // still holds what the earlier transports reported, and callers must look at the error before
    // they trust the list to be complete.
    for (const auto& t : TransportRegistry::Transports()) {
        Error e = t->EnumerateDevices(devices);
        if (e != ErrorType::Ok) {
            // Whatever type the transport's error had, the caller sees LowLevelFailure; the
            // original goes along as `&e`, so its details are not lost.
            return ORLEX_ERROR(
                ErrorType::LowLevelFailure,
                "enumerating the devices of transport '" + std::string(t->Name()) + "' failed", &e);
        }
    }
    return {};
}

// Filters the full list in place, keeping the order. Camera indices therefore count cameras alone:
// with a hub, camera A and camera B listed in that order, camera index 1 is B while device index 1
// is A.
Error AllCameras(std::vector<DeviceDescription>* cameras) {
    Error e = AllDevices(cameras);
    // Runs even when the enumeration failed, so a partial list also contains nothing but cameras.
    std::erase_if(*cameras, [](const DeviceDescription& d) { return !d.isCamera; });
    return e;
}

// The count in the message tells an index past the end from an empty bus: index 2 with two cameras
// reads "no camera at index 2: 2 camera(s) found".
Error NoCameraAt(unsigned int index, size_t count) {
    return ORLEX_ERROR(ErrorType::NotFound, "no camera at index " + std::to_string(index) + ": " +
                                                std::to_string(count) + " camera(s) found");
}

// Searches the complete enumeration, so a single transport that cannot enumerate makes the lookup
// fail even if another one has the device. `description` is written only on a match.
Error FindDevice(const VelGuid& guid, DeviceDescription* description) {
    std::vector<DeviceDescription> devices;
    if (Error e = AllDevices(&devices); e != ErrorType::Ok) {
        return e;
    }
    for (auto& d : devices) {
        if (d.guid == guid) {
            *description = std::move(d);
            return {};
        }
    }
    return ORLEX_ERROR(ErrorType::NotFound, "no device has the identifier " + GuidText(guid));
}

}  // namespace

BusManager::BusManager() = default;

// Withdraws the registrations before the object goes. Called off the event thread, it also waits
// for a callback of this manager that is still running, so the destroying thread must not hold a
// lock which such a callback needs.
BusManager::~BusManager() {
    detail::EventLoop::Instance().RemoveOwner(this);
}

Error BusManager::RegisterCallback(BusEventCallback callbackFn, BusCallbackType callbackType,
                                   void* pParameter, void** pCallbackHandle) {
    ORLEX_FAULT_POINT(Operation::BusManagerRegisterCallback, nullptr);
    if (callbackFn == nullptr) {
        return NullArgument("RegisterCallback", "callbackFn");
    }
    if (pCallbackHandle == nullptr) {
        return NullArgument("RegisterCallback", "pCallbackHandle");
    }
    // The enumeration may carry any integer cast to it, so its number is checked before it is
    // stored. A type outside 0 to 2 would otherwise be registered and then match none of the three
    // kinds of event.
    const auto kind = static_cast<int32_t>(callbackType);
    if (kind < 0 || kind > 2) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "RegisterCallback: " + std::to_string(kind) +
                               " is not a bus callback type (0 bus reset, 1 arrival, 2 removal)");
    }
    // The handle is the registration's number dressed as a pointer. It refers to no memory: nobody
    // may dereference or free it, and UnregisterCallback turns it back into the number.
    const uint64_t id =
        detail::EventLoop::Instance().RegisterBus(this, callbackType, callbackFn, pParameter);
    *pCallbackHandle = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    return {};
}

// Off the event thread this returns only after a running call of the callback has finished, so the
// caller must not hold a lock the callback wants. From inside a callback it returns without
// waiting.
Error BusManager::UnregisterCallback(void* callbackHandle) {
    ORLEX_FAULT_POINT(Operation::BusManagerUnregisterCallback, nullptr);
    const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(callbackHandle));
    // Passing `this` as owner turns away handles that another bus manager obtained, and a null
    // handle is refused without asking the loop.
    if (id == 0 || !detail::EventLoop::Instance().Unregister(this, id)) {
        // The fixed text takes 72 characters and a 64-bit pointer printed as 0x and 16 digits
        // takes 18, so 90 characters and the terminator fit. A longer pointer form would be cut
        // off by snprintf, not overrun the buffer.
        char text[96];
        std::snprintf(text, sizeof text,
                      "UnregisterCallback: %p is not a bus event registration of this bus manager",
                      callbackHandle);
        return ORLEX_ERROR(ErrorType::NotFound, text);
    }
    return {};
}

Error BusManager::FireBusReset(const VelGuid* pGuid) {
    if (pGuid == nullptr) {
        return NullArgument("FireBusReset", "pGuid");
    }
    ORLEX_FAULT_POINT(Operation::BusManagerFireBusReset, pGuid);
    // The shared pointer keeps the transport alive for the rest of the call, even if another
    // thread unregisters it meanwhile.
    std::shared_ptr<Transport> transport;
    if (Error e = TransportRegistry::Find(*pGuid, &transport); e != ErrorType::Ok) {
        return e;
    }
    return transport->ResetBus(*pGuid);
}

Error BusManager::RescanBus() {
    ORLEX_FAULT_POINT(Operation::BusManagerRescanBus, nullptr);
    // Stops at the first transport that fails: those before it have already been rescanned, those
    // after it have not been touched.
    for (const auto& t : TransportRegistry::Transports()) {
        if (Error e = t->Rescan(); e != ErrorType::Ok) {
            return ORLEX_ERROR(
                ErrorType::LowLevelFailure,
                "rescanning the buses of transport '" + std::string(t->Name()) + "' failed", &e);
        }
    }
    return {};
}

// The count is a snapshot. A loop over indices up to it must still expect NotFound, because each
// GetCameraFromIndex call enumerates again.
Error BusManager::GetNumOfCameras(unsigned int* pNumCameras) {
    ORLEX_FAULT_POINT(Operation::BusManagerGetNumOfCameras, nullptr);
    if (pNumCameras == nullptr) {
        return NullArgument("GetNumOfCameras", "pNumCameras");
    }
    std::vector<DeviceDescription> cameras;
    if (Error e = AllCameras(&cameras); e != ErrorType::Ok) {
        return e;
    }
    *pNumCameras = static_cast<unsigned int>(cameras.size());
    return {};
}

Error BusManager::GetCameraFromIndex(unsigned int index, VelGuid* pGuid) {
    if (pGuid == nullptr) {
        return NullArgument("GetCameraFromIndex", "pGuid");
    }
    // The lookup comes before the fault point because that takes the identifier of the camera
    // concerned, which is known only after enumerating. The errors of the lookup are returned
    // after it.
    std::vector<DeviceDescription> cameras;
    Error e = AllCameras(&cameras);
    // Stays null both when the enumeration failed and when the index is out of range. The checks
    // below tell the two apart, so the order in which they stand matters.
    const VelGuid* concerned =
        e == ErrorType::Ok && index < cameras.size() ? &cameras[index].guid : nullptr;
    ORLEX_FAULT_POINT(Operation::BusManagerGetCameraFromIndex, concerned);
    if (e != ErrorType::Ok) {
        return e;
    }
    if (concerned == nullptr) {
        return NoCameraAt(index, cameras.size());
    }
    *pGuid = *concerned;
    return {};
}

Error BusManager::GetCameraFromSerialNumber(unsigned int serialNumber, VelGuid* pGuid) {
    if (pGuid == nullptr) {
        return NullArgument("GetCameraFromSerialNumber", "pGuid");
    }
    std::vector<DeviceDescription> cameras;
    Error e = AllCameras(&cameras);
    const VelGuid* concerned = nullptr;
    // The first match wins: should two cameras report the same serial number, the one earlier in
    // registry order is returned. After a failed enumeration the partial list is searched too, but
    // only for the fault point's sake, since the error is returned regardless.
    for (const auto& c : cameras) {
        if (c.serialNumber == serialNumber) {
            concerned = &c.guid;
            break;
        }
    }
    ORLEX_FAULT_POINT(Operation::BusManagerGetCameraFromSerialNumber, concerned);
    if (e != ErrorType::Ok) {
        return e;
    }
    if (concerned == nullptr) {
        return ORLEX_ERROR(ErrorType::NotFound,
                           "no camera has serial number " + std::to_string(serialNumber));
    }
    *pGuid = *concerned;
    return {};
}

Error BusManager::GetCameraSerialNumberFromIndex(unsigned int index, unsigned int* pSerialNumber) {
    if (pSerialNumber == nullptr) {
        return NullArgument("GetCameraSerialNumberFromIndex", "pSerialNumber");
    }
    std::vector<DeviceDescription> cameras;
    Error e = AllCameras(&cameras);
    // Points into `cameras`, which therefore must not change until the serial number has been
    // copied out.
    const DeviceDescription* concerned =
        e == ErrorType::Ok && index < cameras.size() ? &cameras[index] : nullptr;
    ORLEX_FAULT_POINT(Operation::BusManagerGetCameraSerialNumberFromIndex,
                      concerned ? &concerned->guid : nullptr);
    if (e != ErrorType::Ok) {
        return e;
    }
    if (concerned == nullptr) {
        return NoCameraAt(index, cameras.size());
    }
    *pSerialNumber = concerned->serialNumber;
    return {};
}

Error BusManager::GetNumOfDevices(unsigned int* pNumDevices) {
    ORLEX_FAULT_POINT(Operation::BusManagerGetNumOfDevices, nullptr);
    if (pNumDevices == nullptr) {
        return NullArgument("GetNumOfDevices", "pNumDevices");
    }
    std::vector<DeviceDescription> devices;
    if (Error e = AllDevices(&devices); e != ErrorType::Ok) {
        return e;
    }
    *pNumDevices = static_cast<unsigned int>(devices.size());
    return {};
}

// Indexes all nodes, cameras and others alike, so its indices do not match those of
// GetCameraFromIndex.
Error BusManager::GetDeviceFromIndex(unsigned int index, VelGuid* pGuid) {
    if (pGuid == nullptr) {
        return NullArgument("GetDeviceFromIndex", "pGuid");
    }
    std::vector<DeviceDescription> devices;
    Error e = AllDevices(&devices);
    const VelGuid* concerned =
        e == ErrorType::Ok && index < devices.size() ? &devices[index].guid : nullptr;
    ORLEX_FAULT_POINT(Operation::BusManagerGetDeviceFromIndex, concerned);
    if (e != ErrorType::Ok) {
        return e;
    }
    if (concerned == nullptr) {
        return ORLEX_ERROR(ErrorType::NotFound, "no device at index " + std::to_string(index) +
                                                    ": " + std::to_string(devices.size()) +
                                                    " device(s) found");
    }
    *pGuid = *concerned;
    return {};
}

Error BusManager::GetInterfaceTypeFromGuid(const VelGuid* pGuid, InterfaceType* pInterfaceType) {
    if (pInterfaceType == nullptr) {
        return NullArgument("GetInterfaceTypeFromGuid", "pInterfaceType");
    }
    if (pGuid == nullptr) {
        return NullArgument("GetInterfaceTypeFromGuid", "pGuid");
    }
    ORLEX_FAULT_POINT(Operation::BusManagerGetInterfaceTypeFromGuid, pGuid);
    // A local description receives the lookup's result, so the caller's variable keeps its value
    // when the device is not found.
    DeviceDescription d;
    if (Error e = FindDevice(*pGuid, &d); e != ErrorType::Ok) {
        return e;
    }
    *pInterfaceType = d.interfaceType;
    return {};
}

Error BusManager::GetDeviceDescription(const VelGuid* pGuid, DeviceDescription* pDescription) {
    if (pGuid == nullptr) {
        return NullArgument("GetDeviceDescription", "pGuid");
    }
    if (pDescription == nullptr) {
        return NullArgument("GetDeviceDescription", "pDescription");
    }
    ORLEX_FAULT_POINT(Operation::BusManagerGetDeviceDescription, pGuid);
    return FindDevice(*pGuid, pDescription);
}

}  // namespace Orlex

namespace Orlex {

// Page, port and address go on as given; this layer checks only the output pointer and leaves
// ranges to the transport. The identifier is taken by value, so the fault point gets the address
// of this call's own copy.
Error BusManager::ReadPhyRegister(VelGuid guid, unsigned int page, unsigned int port,
                                  unsigned int address, unsigned int* pValue) {
    if (pValue == nullptr) {
        return NullArgument("ReadPhyRegister", "pValue");
    }
    ORLEX_FAULT_POINT(Operation::BusManagerReadPhyRegister, &guid);
    std::shared_ptr<Transport> transport;
    if (Error e = TransportRegistry::Find(guid, &transport); e != ErrorType::Ok) {
        return e;
    }
    return transport->ReadPhyRegister(guid, page, port, address, pValue);
}

// There is no output to check, so the fault point comes first. An unknown device ends in the
// registry's error before anything is written.
Error BusManager::WritePhyRegister(VelGuid guid, unsigned int page, unsigned int port,
                                   unsigned int address, unsigned int value) {
    ORLEX_FAULT_POINT(Operation::BusManagerWritePhyRegister, &guid);
    std::shared_ptr<Transport> transport;
    if (Error e = TransportRegistry::Find(guid, &transport); e != ErrorType::Ok) {
        return e;
    }
    return transport->WritePhyRegister(guid, page, port, address, value);
}

// A device on another kind of bus is still found here; the refusal then comes from its transport,
// whose default answer is NotSupported.
Error BusManager::GetUsbLinkInfo(VelGuid guid, unsigned int* pValue) {
    if (pValue == nullptr) {
        return NullArgument("GetUsbLinkInfo", "pValue");
    }
    ORLEX_FAULT_POINT(Operation::BusManagerGetUsbLinkInfo, &guid);
    std::shared_ptr<Transport> transport;
    if (Error e = TransportRegistry::Find(guid, &transport); e != ErrorType::Ok) {
        return e;
    }
    return transport->GetUsbLinkInfo(guid, pValue);
}

Error BusManager::GetUsbPortStatus(VelGuid guid, unsigned int* pValue) {
    if (pValue == nullptr) {
        return NullArgument("GetUsbPortStatus", "pValue");
    }
    ORLEX_FAULT_POINT(Operation::BusManagerGetUsbPortStatus, &guid);
    std::shared_ptr<Transport> transport;
    if (Error e = TransportRegistry::Find(guid, &transport); e != ErrorType::Ok) {
        return e;
    }
    return transport->GetUsbPortStatus(guid, pValue);
}

// The answer is the transport's view at this moment and reserves nothing, so another application
// may still take the camera before it is opened.
Error BusManager::IsCameraControlable(const VelGuid* pGuid, bool* pControlable) {
    if (pGuid == nullptr) {
        return NullArgument("IsCameraControlable", "pGuid");
    }
    if (pControlable == nullptr) {
        return NullArgument("IsCameraControlable", "pControlable");
    }
    ORLEX_FAULT_POINT(Operation::BusManagerIsCameraControlable, pGuid);
    std::shared_ptr<Transport> transport;
    if (Error e = TransportRegistry::Find(*pGuid, &transport); e != ErrorType::Ok) {
        return e;
    }
    return transport->IsCameraControlable(*pGuid, pControlable);
}

Error BusManager::GetTopology(TopologyNode* pNode) {
    if (pNode == nullptr) {
        return NullArgument("GetTopology", "pNode");
    }
    ORLEX_FAULT_POINT(Operation::BusManagerGetTopology, nullptr);
    // The tree is assembled in a local node and copied out at the end. If the second of three
    // transports fails, the caller's node is unchanged rather than holding only the first one's
    // buses.
    TopologyNode computer;
    computer.Set(VelGuid{}, 0, NodeType::Computer, InterfaceType::Unknown);
    for (const auto& t : TransportRegistry::Transports()) {
        if (Error e = t->AppendTopology(&computer); e != ErrorType::Ok) {
            return ORLEX_ERROR(
                ErrorType::LowLevelFailure,
                "the topology of transport '" + std::string(t->Name()) + "' could not be read", &e);
        }
    }
    *pNode = computer;
    return {};
}

}  // namespace Orlex
