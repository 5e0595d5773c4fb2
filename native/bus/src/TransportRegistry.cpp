#include <Orlex/Transport.h>

#include <algorithm>
#include <mutex>

#include "native/devices/sim/src/SimulatedBus.h"

namespace Orlex {

Session::~Session() = default;

bool Session::HasEvent(std::string_view) const {
    return false;
}

Error Session::TakeTestPacket(uint32_t*) {
    return ORLEX_ERROR(ErrorType::NotSupported, "the device has no GigE stream channel");
}

Error Session::SetPacketResend(const GigEConfig&) {
    return ORLEX_ERROR(ErrorType::NotSupported, "the device has no packetised stream");
}

Error Session::GetPacketCounters(PacketCounters*) {
    return ORLEX_ERROR(ErrorType::NotSupported, "the device has no packetised stream");
}

FrameSink::~FrameSink() = default;
Transport::~Transport() = default;

Error Transport::CheckDriver(const DeviceDescription&) {
    return {};
}

Error Transport::GetDriverDeviceName(const DeviceDescription&, std::string* name) {
    *name = Name();
    return {};
}

Error Transport::ResetBus(const VelGuid&) {
    return ORLEX_ERROR(ErrorType::NotFound, "the transport '" + std::string(Name()) +
                                                "' has no bus that could be reset");
}

Error Transport::Rescan() {
    return {};
}

Error Transport::AppendTopology(TopologyNode*) {
    return {};
}

namespace {
Error NoSuchBus(std::string_view transport, const char* what) {
    return ORLEX_ERROR(ErrorType::NotSupported, std::string("the transport '") +
                                                    std::string(transport) + "' has no " + what);
}
}  // namespace

Error Transport::ReadPhyRegister(const VelGuid&, unsigned int, unsigned int, unsigned int,
                                 unsigned int*) {
    return NoSuchBus(Name(), "IEEE 1394 PHY registers");
}

Error Transport::WritePhyRegister(const VelGuid&, unsigned int, unsigned int, unsigned int,
                                  unsigned int) {
    return NoSuchBus(Name(), "IEEE 1394 PHY registers");
}

Error Transport::GetUsbLinkInfo(const VelGuid&, unsigned int*) {
    return NoSuchBus(Name(), "USB links");
}

Error Transport::GetUsbPortStatus(const VelGuid&, unsigned int*) {
    return NoSuchBus(Name(), "USB ports");
}

Error Transport::IsCameraControlable(const VelGuid&, bool* controlable) {
    *controlable = true;
    return {};
}

Error Transport::ForceIPAddress(const std::array<uint8_t, 6>&, const std::array<uint8_t, 4>&,
                                const std::array<uint8_t, 4>&, const std::array<uint8_t, 4>&) {
    return ORLEX_ERROR(ErrorType::NotFound, "the transport has no GigE cameras");
}

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Transport>> transports;

    Registry() { transports.push_back(sim::SimulatedBus::Instance()); }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void TransportRegistry::Register(std::shared_ptr<Transport> transport) {
    if (!transport) {
        return;
    }
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (std::find(r.transports.begin(), r.transports.end(), transport) == r.transports.end()) {
        r.transports.push_back(std::move(transport));
    }
}

void TransportRegistry::Unregister(const Transport* transport) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // The simulated bus stays registered for the life of the process.
    if (transport == r.transports.front().get()) {
        return;
    }
    std::erase_if(r.transports, [&](const auto& t) { return t.get() == transport; });
}

std::vector<std::shared_ptr<Transport>> TransportRegistry::Transports() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.transports;
}

Error TransportRegistry::Find(const VelGuid& guid, std::shared_ptr<Transport>* transport,
                              DeviceDescription* description) {
    for (const auto& t : Transports()) {
        std::vector<DeviceDescription> devices;
        if (Error e = t->EnumerateDevices(&devices); e != ErrorType::Ok) {
            return ORLEX_ERROR(
                ErrorType::LowLevelFailure,
                "enumerating the devices of transport '" + std::string(t->Name()) + "' failed", &e);
        }
        for (auto& d : devices) {
            if (d.guid == guid) {
                *transport = t;
                if (description != nullptr) {
                    *description = std::move(d);
                }
                return {};
            }
        }
    }
    return ORLEX_ERROR(ErrorType::NotFound, "no device has the identifier " + GuidText(guid));
}

}  // namespace Orlex
