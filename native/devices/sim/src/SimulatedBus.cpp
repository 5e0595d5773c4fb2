#include "native/devices/sim/src/SimulatedBus.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex::sim {

namespace {

// First word of every simulated identifier: "SIM" and a version byte.
constexpr uint32_t kSimGuidTag = 0x53494d01;

Error DeviceGone(const VelGuid& guid) {
    Error cause = ORLEX_ERROR(ErrorType::NotFound, "the simulated device was unplugged");
    char text[96];
    std::snprintf(text, sizeof text, "device %08x-%08x-%08x-%08x is no longer connected",
                  guid.value[0], guid.value[1], guid.value[2], guid.value[3]);
    return ORLEX_ERROR(ErrorType::NotConnected, text, &cause);
}

class SimSession final : public Session {
  public:
    explicit SimSession(std::shared_ptr<SimDevice> device) : m_device(std::move(device)) {}

    VelGuid Guid() const override { return m_device->description.guid; }

    Error ReadRegister(uint64_t address, uint32_t* value) override {
        ORLEX_FAULT_POINT(Simulation::Operation::SessionReadRegister, &m_device->description.guid);
        if (value == nullptr) {
            return ORLEX_ERROR(ErrorType::InvalidParameter, "ReadRegister: null output");
        }
        std::lock_guard lock(m_device->mutex);
        if (Error e = Check(address); e != ErrorType::Ok) {
            return e;
        }
        auto it = m_device->registers.find(address);
        *value = it == m_device->registers.end() ? 0 : it->second;
        return {};
    }

    Error WriteRegister(uint64_t address, uint32_t value) override {
        ORLEX_FAULT_POINT(Simulation::Operation::SessionWriteRegister, &m_device->description.guid);
        std::lock_guard lock(m_device->mutex);
        if (Error e = Check(address); e != ErrorType::Ok) {
            return e;
        }
        m_device->registers[address] = value;
        return {};
    }

    Error ReadMemory(uint64_t address, std::span<uint8_t> out) override {
        ORLEX_FAULT_POINT(Simulation::Operation::SessionReadMemory, &m_device->description.guid);
        std::lock_guard lock(m_device->mutex);
        if (Error e = CheckBlock(address, out.size()); e != ErrorType::Ok) {
            return e;
        }
        for (size_t i = 0; i < out.size(); i += 4) {
            auto it = m_device->registers.find(address + i);
            uint32_t q = it == m_device->registers.end() ? 0 : it->second;
            std::memcpy(out.data() + i, &q, 4);
        }
        return {};
    }

    Error WriteMemory(uint64_t address, std::span<const uint8_t> in) override {
        ORLEX_FAULT_POINT(Simulation::Operation::SessionWriteMemory, &m_device->description.guid);
        std::lock_guard lock(m_device->mutex);
        if (Error e = CheckBlock(address, in.size()); e != ErrorType::Ok) {
            return e;
        }
        for (size_t i = 0; i < in.size(); i += 4) {
            uint32_t q;
            std::memcpy(&q, in.data() + i, 4);
            m_device->registers[address + i] = q;
        }
        return {};
    }

  private:
    // Called with the device's lock held.
    Error Check(uint64_t address) const {
        if (!m_device->plugged) {
            return DeviceGone(m_device->description.guid);
        }
        if (address % 4 != 0) {
            return ORLEX_ERROR(
                ErrorType::InvalidParameter,
                "register address " + std::to_string(address) + " is not a multiple of 4");
        }
        return {};
    }

    Error CheckBlock(uint64_t address, size_t size) const {
        if (Error e = Check(address); e != ErrorType::Ok) {
            return e;
        }
        if (size % 4 != 0) {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "memory block of " + std::to_string(size) +
                                   " bytes is not a whole number of quadlets");
        }
        return {};
    }

    std::shared_ptr<SimDevice> m_device;
};

}  // namespace

std::shared_ptr<SimulatedBus> SimulatedBus::Instance() {
    static const std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    return bus;
}

Error SimulatedBus::EnumerateDevices(std::vector<DeviceDescription>* devices) {
    std::lock_guard lock(m_mutex);
    for (const auto& d : m_devices) {
        devices->push_back(d->description);
    }
    return {};
}

Error SimulatedBus::OpenSession(const VelGuid& guid, std::unique_ptr<Session>* session) {
    ORLEX_FAULT_POINT(Simulation::Operation::SessionOpen, &guid);
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_devices.begin(), m_devices.end(),
                           [&](const auto& d) { return d->description.guid == guid; });
    if (it == m_devices.end()) {
        return ORLEX_ERROR(ErrorType::NotFound, "no simulated device has this identifier");
    }
    *session = std::make_unique<SimSession>(*it);
    return {};
}

VelGuid SimulatedBus::Plug(DeviceDescription description) {
    auto device = std::make_shared<SimDevice>();
    std::lock_guard lock(m_mutex);
    if (description.isCamera) {
        if (description.serialNumber == 0) {
            description.serialNumber = ReserveSerialLocked();
        } else if (SerialInUseLocked(description.serialNumber)) {
            throw std::invalid_argument("PlugCamera: serial number " +
                                        std::to_string(description.serialNumber) +
                                        " is already plugged");
        }
    }
    const uint32_t id = m_nextId++;
    description.guid.value[0] = kSimGuidTag;
    description.guid.value[1] = id;
    description.guid.value[2] = description.serialNumber;
    description.guid.value[3] = (static_cast<uint32_t>(description.interfaceType) << 24) |
                                (description.isCamera ? 0x00c00000u : 0u) | (id & 0xfffffu);
    device->description = std::move(description);
    m_devices.push_back(device);
    return device->description.guid;
}

bool SimulatedBus::Unplug(const VelGuid& guid) {
    std::shared_ptr<SimDevice> gone;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_devices.begin(), m_devices.end(),
                               [&](const auto& d) { return d->description.guid == guid; });
        if (it == m_devices.end()) {
            return false;
        }
        gone = *it;
        m_devices.erase(it);
    }
    std::lock_guard lock(gone->mutex);
    gone->plugged = false;
    return true;
}

void SimulatedBus::UnplugAll() {
    for (const VelGuid& g : Plugged()) {
        Unplug(g);
    }
}

uint32_t SimulatedBus::ReserveSerial() {
    std::lock_guard lock(m_mutex);
    return ReserveSerialLocked();
}

uint32_t SimulatedBus::ReserveSerialLocked() {
    uint32_t serial;
    do {
        serial = m_nextSerial++;
    } while (SerialInUseLocked(serial));
    return serial;
}

bool SimulatedBus::SerialInUseLocked(uint32_t serial) const {
    return std::any_of(m_devices.begin(), m_devices.end(), [&](const auto& d) {
        return d->description.isCamera && d->description.serialNumber == serial;
    });
}

std::vector<VelGuid> SimulatedBus::Plugged() {
    std::lock_guard lock(m_mutex);
    std::vector<VelGuid> out;
    for (const auto& d : m_devices) {
        out.push_back(d->description.guid);
    }
    return out;
}

}  // namespace Orlex::sim

namespace Orlex::Simulation {

VelGuid PlugCamera(const CameraSpec& spec) {
    if (spec.width == 0 || spec.height == 0) {
        throw std::invalid_argument("PlugCamera: the resolution " + std::to_string(spec.width) +
                                    " x " + std::to_string(spec.height) + " is empty");
    }
    auto& bus = *sim::SimulatedBus::Instance();
    // Addresses derive from the serial, so a camera without one gets it here, ahead of Plug.
    const uint32_t serial = spec.serialNumber != 0 ? spec.serialNumber : bus.ReserveSerial();
    DeviceDescription d;
    d.isCamera = true;
    d.interfaceType = spec.interfaceType;
    d.serialNumber = serial;
    d.modelName = spec.modelName;
    d.vendorName = spec.vendorName;
    d.sensorInfo = spec.sensorInfo;
    d.sensorResolution = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    d.firmwareVersion = spec.firmwareVersion;
    d.firmwareBuildTime = spec.firmwareBuildTime;
    d.isColorCamera = spec.isColor;
    d.bayerTileFormat = spec.isColor ? spec.bayerTileFormat : BayerTileFormat::None;
    d.maxWidth = spec.width;
    d.maxHeight = spec.height;
    if (spec.interfaceType == InterfaceType::GigE) {
        auto allZero = [](const auto& a) {
            return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
        };
        const uint8_t s0 = serial & 0xff, s1 = (serial >> 8) & 0xff, s2 = (serial >> 16) & 0xff;
        d.macAddress = allZero(spec.macAddress)
                           ? std::array<uint8_t, 6>{0x02, 0x4f, 0x52, s2, s1, s0}
                           : spec.macAddress;
        d.ipAddress = allZero(spec.ipAddress)
                          ? std::array<uint8_t, 4>{169, 254, static_cast<uint8_t>(1 + s1 % 254),
                                                   static_cast<uint8_t>(1 + s0 % 254)}
                          : spec.ipAddress;
        d.subnetMask =
            allZero(spec.subnetMask) ? std::array<uint8_t, 4>{255, 255, 0, 0} : spec.subnetMask;
        d.defaultGateway = spec.defaultGateway;
    }
    return bus.Plug(std::move(d));
}

VelGuid PlugDevice(const DeviceSpec& spec) {
    DeviceDescription d;
    d.isCamera = false;
    d.interfaceType = spec.interfaceType;
    d.modelName = spec.modelName;
    d.vendorName = spec.vendorName;
    return sim::SimulatedBus::Instance()->Plug(std::move(d));
}

bool Unplug(const VelGuid& guid) {
    return sim::SimulatedBus::Instance()->Unplug(guid);
}

void UnplugAll() {
    sim::SimulatedBus::Instance()->UnplugAll();
}

std::vector<VelGuid> PluggedDevices() {
    return sim::SimulatedBus::Instance()->Plugged();
}

}  // namespace Orlex::Simulation
