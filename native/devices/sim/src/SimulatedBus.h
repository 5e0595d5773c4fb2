#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <Orlex/Simulation.h>
#include <Orlex/Transport.h>

namespace Orlex::sim {

// One simulated device while it is plugged. Sessions hold it by shared pointer; `plugged` turns
// false when it is unplugged, after which every session call fails.
struct SimDevice {
    DeviceDescription description;
    std::mutex mutex;
    bool plugged = true;
    // The device's register space: quadlets at 4-byte aligned addresses, 0 where never written.
    std::unordered_map<uint64_t, uint32_t> registers;
};

// The built-in simulated bus: always registered, empty until a program plugs devices.
class SimulatedBus final : public Transport {
  public:
    static std::shared_ptr<SimulatedBus> Instance();

    std::string_view Name() const override { return "sim"; }
    Error EnumerateDevices(std::vector<DeviceDescription>* devices) override;
    Error OpenSession(const VelGuid& guid, std::unique_ptr<Session>* session) override;

    // Adds a device. Throws std::invalid_argument when a camera's serial number is in use.
    VelGuid Plug(DeviceDescription description);
    bool Unplug(const VelGuid& guid);
    void UnplugAll();
    std::vector<VelGuid> Plugged();
    // A serial number that no plugged camera has and that was not handed out before.
    uint32_t ReserveSerial();

  private:
    uint32_t ReserveSerialLocked();
    bool SerialInUseLocked(uint32_t serial) const;

    std::mutex m_mutex;
    std::vector<std::shared_ptr<SimDevice>> m_devices;  // plug order
    uint32_t m_nextId = 1;                              // never reused
    uint32_t m_nextSerial = 10000001;
};

}  // namespace Orlex::sim
