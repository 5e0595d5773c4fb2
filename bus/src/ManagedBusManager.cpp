/*
 * Wraps the native bus manager: a typical method converts its arguments, gets the native object
 * through Native, which throws once it has been disposed, passes the result code to Check and
 * converts the output back. The static network and transport functions skip Native and need no
 * object. Event callbacks take the other direction: RegisterCallback stores a context in the
 * keep-alive list and gives its raw address to the device library, which hands it back to
 * OnNativeBusEvent. Contexts therefore have to outlive both the native registration and a callback
 * that is still running, which the destructor and CallbackScope arrange together.
 */
#include <OrlexManaged/ManagedBusManager.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <Orlex/BusManager.h>
#include <Orlex/Transport.h>

#include "bus/src/BusAccess.h"
#include "bus/src/GuidConversion.h"
#include "bus/src/TopologyAccess.h"
#include "core/src/Check.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

namespace detail {

// Both pointers are tested before the first word is written, so a throw leaves the target
// untouched.
void ConvertToNativeGuid(const ManagedVelGuid* mgdVelGuid, Orlex::VelGuid* velGuid) {
    if (mgdVelGuid == nullptr) {
        throw std::invalid_argument("ConvertToNativeGuid: mgdVelGuid is null");
    }
    if (velGuid == nullptr) {
        throw std::invalid_argument("ConvertToNativeGuid: velGuid is null");
    }
    velGuid->value[0] = mgdVelGuid->value0;
    velGuid->value[1] = mgdVelGuid->value1;
    velGuid->value[2] = mgdVelGuid->value2;
    velGuid->value[3] = mgdVelGuid->value3;
}

void ConvertToManagedGuid(const Orlex::VelGuid* velGuid, ManagedVelGuid* mgdVelGuid) {
    if (velGuid == nullptr) {
        throw std::invalid_argument("ConvertToManagedGuid: velGuid is null");
    }
    if (mgdVelGuid == nullptr) {
        throw std::invalid_argument("ConvertToManagedGuid: mgdVelGuid is null");
    }
    mgdVelGuid->value0 = velGuid->value[0];
    mgdVelGuid->value1 = velGuid->value[1];
    mgdVelGuid->value2 = velGuid->value[2];
    mgdVelGuid->value3 = velGuid->value[3];
}

}  // namespace detail

namespace {

// The source is a reference and the target a local, so the null checks of the conversion cannot
// fire here.
ManagedVelGuid ToManaged(const Orlex::VelGuid& guid) {
    ManagedVelGuid out;
    detail::ConvertToManagedGuid(&guid, &out);
    return out;
}

// Bus event callbacks running on this thread (nested only when a callback is called from
// another), and the keep-alive lists of bus managers destroyed inside one of them: those go
// when the outermost callback returns.
thread_local int t_callbackDepth = 0;
// Per thread, because the callback that must survive is the one on this thread's own stack; no
// lock is needed.
thread_local std::vector<std::unique_ptr<detail::BusCallbackContext>> t_deferred;

// Counts callback nesting on this thread, also when a callback leaves by an exception. With one
// callback called from another the depth goes 1, 2, 1, 0, and the deferred contexts are freed only
// at the step to 0.
struct CallbackScope {
    CallbackScope() { ++t_callbackDepth; }
    ~CallbackScope() {
        if (--t_callbackDepth == 0 && !t_deferred.empty()) {
            // The list is emptied before its contexts are destroyed at the end of this block.
            // Destroying a callback can run destructors of captured objects, and if those enter
            // another CallbackScope they find t_deferred empty rather than half destroyed.
            auto gone = std::move(t_deferred);
            t_deferred.clear();
        }
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};

// The bridge: the device library calls it with the registration's context as user data.
void OnNativeBusEvent(void* context, unsigned int serialNumber) {
    // This must be the same pointer type that RegisterCallback passed in, since the void pointer
    // carries no type.
    auto* c = static_cast<detail::BusCallbackContext*>(context);
    // Entered before the call: if the callback destroys its bus manager, the destructor sees a
    // depth above 0 and moves this context to t_deferred, so the function being executed stays
    // alive until the scope ends.
    CallbackScope scope;
    c->callback(c->parameter, serialNumber);
}

}  // namespace

namespace detail {

// Counts failed and ended registrations too, because entries are not removed when a registration
// ends.
size_t BusAccess::KeptCallbacks(ManagedBusManager& bus) {
    std::lock_guard lock(bus.m_callbackMutex);
    return bus.m_callbackDelegates.size();
}

// The pointer leads into a heap context, not into the vector's storage, so it stays valid after
// the lock is released and when later registrations make the list grow.
const EnumCallback* BusAccess::KeptCallback(ManagedBusManager& bus, size_t index) {
    std::lock_guard lock(bus.m_callbackMutex);
    return index < bus.m_callbackDelegates.size() ? &bus.m_callbackDelegates[index]->callback
                                                  : nullptr;
}

}  // namespace detail

// The native object is created at once, so a null m_pBusMgr means that it has been released.
ManagedBusManager::ManagedBusManager() : m_pBusMgr(std::make_unique<Orlex::BusManager>()) {}

ManagedBusManager::~ManagedBusManager() {
    // Ends the registrations; inside a bus event callback it does not wait for that callback.
    m_pBusMgr.reset();
    // The depth covers callbacks of any bus manager on this thread, so the contexts are also
    // deferred when another manager's callback destroys this one. Moving the unique_ptr keeps each
    // context at its address; at depth 0 the contexts go with the member list.
    if (t_callbackDepth > 0) {
        for (auto& c : m_callbackDelegates) {
            t_deferred.push_back(std::move(c));
        }
    }
}

// Only the native object goes; the contexts stay until destruction, so a callback may dispose its
// own bus manager without destroying the function it runs in.
void ManagedBusManager::Dispose() {
    m_pBusMgr.reset();
}

// The operation name only serves the message, for example "ManagedBusManager::RescanBus: the bus
// manager has been disposed". The reference is valid until Dispose or destruction, so callers use
// it at once and don't store it.
Orlex::BusManager& ManagedBusManager::Native(const char* operation) {
    if (!m_pBusMgr) {
        throw std::logic_error(std::string("ManagedBusManager::") + operation +
                               ": the bus manager has been disposed");
    }
    return *m_pBusMgr;
}

uint32_t ManagedBusManager::GetNumOfCameras() {
    unsigned int count = 0;
    // Check throws on a failure, so the initial 0 is not returned as if it were a count. The other
    // getters follow the same pattern.
    detail::Check(Native("GetNumOfCameras").GetNumOfCameras(&count));
    return count;
}

ManagedVelGuid ManagedBusManager::GetCameraFromIndex(uint32_t index) {
    Orlex::VelGuid guid{};
    detail::Check(Native("GetCameraFromIndex").GetCameraFromIndex(index, &guid));
    return ToManaged(guid);
}

ManagedVelGuid ManagedBusManager::GetCameraFromSerialNumber(uint32_t serialNumber) {
    Orlex::VelGuid guid{};
    detail::Check(
        Native("GetCameraFromSerialNumber").GetCameraFromSerialNumber(serialNumber, &guid));
    return ToManaged(guid);
}

uint32_t ManagedBusManager::GetCameraSerialNumberFromIndex(uint32_t index) {
    unsigned int serial = 0;
    detail::Check(
        Native("GetCameraSerialNumberFromIndex").GetCameraSerialNumberFromIndex(index, &serial));
    return serial;
}

uint32_t ManagedBusManager::GetNumOfDevices() {
    unsigned int count = 0;
    detail::Check(Native("GetNumOfDevices").GetNumOfDevices(&count));
    return count;
}

ManagedVelGuid ManagedBusManager::GetDeviceFromIndex(uint32_t index) {
    Orlex::VelGuid guid{};
    detail::Check(Native("GetDeviceFromIndex").GetDeviceFromIndex(index, &guid));
    return ToManaged(guid);
}

void ManagedBusManager::EnableTransports(const std::string& transports) {
    detail::Check(Orlex::EnableTransports(transports));
}

}  // namespace OrlexManaged

namespace OrlexManaged {

void* ManagedBusManager::RegisterCallback(EnumCallback hCallbackDelegate,
                                          ManagedCallbackType callbackType, void* parameter) {
    detail::BusCallbackContext* context;
    {
        // Held for the list change only. A callback may register another one from the event thread
        // and needs this mutex, so holding it across the native call could leave two threads
        // waiting for each other.
        std::lock_guard lock(m_callbackMutex);
        m_callbackDelegates.push_back(std::make_unique<detail::BusCallbackContext>(
            detail::BusCallbackContext{std::move(hCallbackDelegate), parameter}));
        // Each context is its own heap object, so this address survives a reallocation of the
        // vector and can serve as user data.
        context = m_callbackDelegates.back().get();
    }
    // Tested on the stored copy, since the argument has been moved from. The entry stays in the
    // list, but the device library never hears of it.
    if (!context->callback) {
        throw std::invalid_argument("RegisterCallback: hCallbackDelegate is empty");
    }
    // BusReset is the starting value, so the default branch covers both BusReset and values
    // outside the enumeration.
    Orlex::BusCallbackType kind = Orlex::BusCallbackType::BusReset;
    switch (callbackType) {
        case ManagedCallbackType::Arrival:
            kind = Orlex::BusCallbackType::Arrival;
            break;
        case ManagedCallbackType::Removal:
            kind = Orlex::BusCallbackType::Removal;
            break;
        default:
            break;
    }
    void* handle = nullptr;
    // If this throws, on a native failure or after Dispose, the new context still remains in the
    // list.
    detail::Check(
        Native("RegisterCallback").RegisterCallback(&OnNativeBusEvent, kind, context, &handle));
    return handle;
}

// The context is left in the list on purpose: a callback that unregisters itself is still
// executing the function stored there.
void ManagedBusManager::UnregisterCallback(void* callbackHandle) {
    detail::Check(Native("UnregisterCallback").UnregisterCallback(callbackHandle));
}

void ManagedBusManager::FireBusReset(const ManagedVelGuid& guid) {
    Orlex::VelGuid native{};
    detail::ConvertToNativeGuid(&guid, &native);
    detail::Check(Native("FireBusReset").FireBusReset(&native));
}

void ManagedBusManager::RescanBus() {
    detail::Check(Native("RescanBus").RescanBus());
}

namespace {
Orlex::VelGuid NativeGuid(const ManagedVelGuid& guid) {
    Orlex::VelGuid native{};
    detail::ConvertToNativeGuid(&guid, &native);
    return native;
}
}  // namespace

InterfaceType ManagedBusManager::GetInterfaceTypeFromGuid(const ManagedVelGuid& guid) {
    const Orlex::VelGuid native = NativeGuid(guid);
    Orlex::InterfaceType type = Orlex::InterfaceType::Unknown;
    detail::Check(Native("GetInterfaceTypeFromGuid").GetInterfaceTypeFromGuid(&native, &type));
    // Converts by number, without a table, so both enumerations have to keep the same numeric
    // values.
    return static_cast<InterfaceType>(static_cast<int32_t>(type));
}

uint32_t ManagedBusManager::ReadPhyRegister(const ManagedVelGuid& guid, uint32_t page,
                                            uint32_t port, uint32_t address) {
    unsigned int value = 0;
    // The native call takes the identifier itself here, not a pointer as in
    // GetInterfaceTypeFromGuid, so a temporary is enough.
    detail::Check(
        Native("ReadPhyRegister").ReadPhyRegister(NativeGuid(guid), page, port, address, &value));
    return value;
}

void ManagedBusManager::WritePhyRegister(const ManagedVelGuid& guid, uint32_t page, uint32_t port,
                                         uint32_t address, uint32_t regVal) {
    detail::Check(
        Native("WritePhyRegister").WritePhyRegister(NativeGuid(guid), page, port, address, regVal));
}

uint32_t ManagedBusManager::GetUsbLinkInfo(const ManagedVelGuid& guid) {
    unsigned int value = 0;
    detail::Check(Native("GetUsbLinkInfo").GetUsbLinkInfo(NativeGuid(guid), &value));
    return value;
}

uint32_t ManagedBusManager::GetUsbPortStatus(const ManagedVelGuid& guid) {
    unsigned int value = 0;
    detail::Check(Native("GetUsbPortStatus").GetUsbPortStatus(NativeGuid(guid), &value));
    return value;
}

bool ManagedBusManager::IsCameraControlable(const ManagedVelGuid& guid) {
    const Orlex::VelGuid native = NativeGuid(guid);
    bool controlable = false;
    // A failed query throws, so false means that the device library answered no.
    detail::Check(Native("IsCameraControlable").IsCameraControlable(&native, &controlable));
    return controlable;
}

ManagedTopologyNode ManagedBusManager::GetTopology() {
    // The native node is destroyed on both paths when it leaves the scope.
    Orlex::TopologyNode root;
    // Check comes before the conversion, so a failed query does not turn an unfilled root into a
    // topology.
    detail::Check(Native("GetTopology").GetTopology(&root));
    return detail::TopologyAccess::FromNative(root);
}

ManagedVelGuid ManagedBusManager::GetCameraFromIPAddress(const IPAddress& ipAddress) {
    Orlex::IPAddress native{};
    // Translated before Native is asked, so an address with too few bytes throws std::out_of_range
    // even on a disposed bus manager.
    Translate::ToNative(ipAddress, &native);
    Orlex::VelGuid guid{};
    detail::Check(Native("GetCameraFromIPAddress").GetCameraFromIPAddress(native, &guid));
    ManagedVelGuid out;
    detail::ConvertToManagedGuid(&guid, &out);
    return out;
}

void ManagedBusManager::ForceIPAddressToCamera(const PhysicalAddress& macAddress,
                                               const IPAddress& ipAddress,
                                               const IPAddress& subnetMask,
                                               const IPAddress& defaultGateway) {
    Orlex::MACAddress mac{};
    Orlex::IPAddress ip{}, mask{}, gateway{};
    // All four values are translated before the one native call, so a bad gateway stops the
    // operation before the camera's address is touched.
    Translate::ToNative(macAddress, &mac);
    Translate::ToNative(ipAddress, &ip);
    Translate::ToNative(subnetMask, &mask);
    Translate::ToNative(defaultGateway, &gateway);
    detail::Check(Orlex::BusManager::ForceIPAddressToCamera(mac, ip, mask, gateway));
}

void ManagedBusManager::ForceAllIPAddressesAutomatically() {
    detail::Check(Orlex::BusManager::ForceAllIPAddressesAutomatically());
}

void ManagedBusManager::ForceAllIPAddressesAutomatically(uint32_t serialNumber) {
    detail::Check(Orlex::BusManager::ForceAllIPAddressesAutomatically(serialNumber));
}

std::vector<CameraInfo> ManagedBusManager::DiscoverGigECameras() {
    // One block of 128 descriptions with their defaults, made for this call.
    constexpr unsigned int kCapacity = 128;
    std::vector<Orlex::CameraInfo> block(kCapacity);
    // Goes in as the capacity of the block and comes back as the number of cameras.
    unsigned int count = kCapacity;
    detail::Check(Orlex::BusManager::DiscoverGigECameras(block.data(), &count));
    // The limit keeps the loop inside the block whatever count comes back: 3 gives 3 entries, 130
    // would give 128.
    std::vector<CameraInfo> out(std::min(count, kCapacity));
    for (size_t i = 0; i < out.size(); ++i) {
        Translate::ToMgd(&block[i], out[i]);
    }
    return out;
}

}  // namespace OrlexManaged
