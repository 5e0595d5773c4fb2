#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/VelGuid.h>

// The interface between the device model and the buses it reaches. A transport finds devices and
// opens sessions to them; BusManager and the camera classes reach devices only through it. The
// simulated bus is always registered; other transports (GigE Vision, ...) add themselves.
namespace Orlex {

// What a transport reports about one device it found.
struct DeviceDescription {
    VelGuid guid;
    bool isCamera = false;
    InterfaceType interfaceType = InterfaceType::Unknown;
    uint32_t serialNumber = 0;  // 0 for devices that are not cameras
    std::string modelName;
    std::string vendorName;
    std::string sensorInfo;
    std::string sensorResolution;
    std::string firmwareVersion;
    std::string firmwareBuildTime;
    bool isColorCamera = false;
    BayerTileFormat bayerTileFormat = BayerTileFormat::None;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    // GigE only; zero elsewhere.
    std::array<uint8_t, 6> macAddress{};
    std::array<uint8_t, 4> ipAddress{};
    std::array<uint8_t, 4> subnetMask{};
    std::array<uint8_t, 4> defaultGateway{};
};

// One open connection to a device: register and memory access at the device's own addresses.
// A session whose device has gone answers every call with an error whose cause says so.
// Sessions are used by one camera object; their calls may come from any one thread at a time.
class ORLEX_API Session {
  public:
    virtual ~Session();
    virtual VelGuid Guid() const = 0;
    virtual Error ReadRegister(uint64_t address, uint32_t* value) = 0;
    virtual Error WriteRegister(uint64_t address, uint32_t value) = 0;
    virtual Error ReadMemory(uint64_t address, std::span<uint8_t> out) = 0;
    virtual Error WriteMemory(uint64_t address, std::span<const uint8_t> in) = 0;
};

// A bus, or a family of devices reached the same way. Implementations are called from any
// thread and must guard their own state.
class ORLEX_API Transport {
  public:
    virtual ~Transport();
    // A short name for messages ("sim", "gige").
    virtual std::string_view Name() const = 0;
    // Appends every device present now, cameras and other nodes, in a stable order.
    virtual Error EnumerateDevices(std::vector<DeviceDescription>* devices) = 0;
    // Opens a session to a device of this transport; NotFound when it has no such device.
    virtual Error OpenSession(const VelGuid& guid, std::unique_ptr<Session>* session) = 0;
};

// The process-wide list of transports that BusManager asks, in registration order; the
// simulated bus is always first. Thread-safe.
class ORLEX_API TransportRegistry {
  public:
    static void Register(std::shared_ptr<Transport> transport);
    static void Unregister(const Transport* transport);
    static std::vector<std::shared_ptr<Transport>> Transports();
};

}  // namespace Orlex
