#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <Orlex/Simulation.h>
#include <Orlex/Transport.h>

#include "native/devices/sim/src/firmware/Firmware.h"
#include "native/devices/sim/src/gige/GigEFirmware.h"

namespace Orlex::sim {

// One simulated device while it is plugged. Sessions hold it by shared pointer; `plugged` turns
// false when it is unplugged, after which every session call fails and its stream ends.
struct SimDevice {
    DeviceDescription description;
    double frameRate = 30.0;
    // The camera's clock, for the time stamps of its events.
    const std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now();
    std::mutex mutex;
    bool plugged = true;
    // The device's register space: quadlets at 4-byte aligned addresses, 0 where never written.
    std::unordered_map<uint64_t, uint32_t> registers;
    // A camera's firmware: its command and status registers (kCommandBase up) and frame model.
    std::unique_ptr<firmware::Firmware> firmware;
    // A GigE camera's bootstrap registers and memory. Its register space is the GVCP address
    // space, with the command and status registers at gige::kIidcBase (Bootstrap.h).
    std::unique_ptr<gige::GigEFirmware> gige;
    // Frames owed to triggers that came (software or external), not yet begun, oldest first:
    // each one's exposure in seconds, 0 for the shutter's (trigger mode 1 exposes for as long
    // as the external trigger is active).
    std::deque<double> triggerFrames;
    // Pulses of each strobe output, one per exposure while the strobe is on.
    std::array<uint64_t, regs::kStrobeOutputs> strobePulses{};

    // Stream control, guarded by `mutex`. At most one stream runs per device.
    Simulation::StreamPacing pacing = Simulation::StreamPacing::FrameRate;
    uint64_t streamRun = 0;      // identifier of the running stream; 0 when none runs
    bool stopRequested = false;  // the running stream is to end
    // Frames asked for by ProduceFrames, over the device's life: asked, begun and produced. At
    // the end of a run the requests it left are written off (begun and produced catch up), and
    // `endedRun` / `endedAt` keep which run ended and how many it had produced.
    uint64_t requestedTotal = 0;
    uint64_t requestBegun = 0;
    uint64_t produced = 0;
    uint64_t endedRun = 0;
    uint64_t endedAt = 0;
    std::condition_variable streamCv;    // wakes the stream thread
    std::condition_variable producedCv;  // wakes ProduceFrames callers

    // Its place on the host and the state of its link, guarded by the bus's lock (not `mutex`).
    uint32_t bus = 0;                    // index of the host's bus
    SimDevice* parent = nullptr;         // the hub it is plugged into; null: the bus itself
    uint32_t port = 0;                   // the parent's downstream port, from 1
    std::vector<SimDevice*> downstream;  // its downstream ports; null where free
    int32_t nodeNumber = 0;              // its number on the bus: the lowest free, from 1
    bool controlledElsewhere = false;
    bool suspended = false;
    bool overCurrent = false;
    uint32_t portChange = 0;  // the USB port change bits since the host last acknowledged them
    // IEEE 1394 PHY registers that can be written.
    uint8_t phyGapCount = 0x3f;
    uint8_t phyReg4 = 0x80;  // link active
    uint8_t phyReg5 = 0;
    uint8_t phyReg7 = 0;
    std::array<bool, 3> phyPortDisabled{};
};

// One bus of the simulated host: its node in the topology and the ports of its root.
struct SimBus {
    InterfaceType type = InterfaceType::Unknown;
    VelGuid guid;
    std::vector<SimDevice*> downstream;
};

// The device's clock now, in nanoseconds since it was plugged.
inline uint64_t ClockNs(const SimDevice& device) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - device.clockStart)
                                     .count());
}

// The error every call about a device that has gone returns.
Error DeviceGone(const VelGuid& guid);

// The time stamp of a frame taken at `t`: seconds and microseconds of the wall clock, and the
// IEEE 1394 cycle time (seconds modulo 128, 8000 cycles of 3072 ticks per second).
TimeStamp StampOf(std::chrono::system_clock::time_point t);

// The frame model's table for the site at (row, col): 0 red, 1 green, 2 blue, 3 grey.
uint32_t SiteChannel(BayerTileFormat tile, uint32_t row, uint32_t col);

// The stream thread's body: produces frames of `format` into `sink` until the run is stopped or
// the device leaves. A GigE camera sends each frame as a GVSP block to `receiver`, the host
// side of the session's stream channel, which assembles it in the sink's buffer.
void RunStream(std::shared_ptr<SimDevice> device, uint64_t run, FrameSink* sink,
               StreamFormat format, std::shared_ptr<gige::GvspReceiver> receiver);

// The built-in simulated bus: always registered, empty until a program plugs devices.
class SimulatedBus final : public Transport {
  public:
    static std::shared_ptr<SimulatedBus> Instance();

    std::string_view Name() const override { return "sim"; }
    Error EnumerateDevices(std::vector<DeviceDescription>* devices) override;
    Error OpenSession(const VelGuid& guid, std::unique_ptr<Session>* session) override;
    Error ResetBus(const VelGuid& guid) override;
    Error Rescan() override;
    Error AppendTopology(TopologyNode* computer) override;
    Error ReadPhyRegister(const VelGuid& guid, unsigned int page, unsigned int port,
                          unsigned int address, unsigned int* value) override;
    Error WritePhyRegister(const VelGuid& guid, unsigned int page, unsigned int port,
                           unsigned int address, unsigned int value) override;
    Error GetUsbLinkInfo(const VelGuid& guid, unsigned int* value) override;
    Error GetUsbPortStatus(const VelGuid& guid, unsigned int* value) override;
    Error IsCameraControlable(const VelGuid& guid, bool* controlable) override;
    Error ForceIPAddress(const std::array<uint8_t, 6>& mac, const std::array<uint8_t, 4>& ip,
                         const std::array<uint8_t, 4>& mask,
                         const std::array<uint8_t, 4>& gateway) override;

    SimulatedBus();

    // Where a device goes: the hub `parent` (none: the bus's root) and its port there (0: the
    // first free one).
    struct Place {
        std::optional<VelGuid> parent;
        uint32_t port = 0;
        uint32_t ports = 0;              // the device's own downstream ports (hubs)
        bool zippedDescription = false;  // a GigE camera's description file is a zip
    };
    // Adds a device. Throws std::invalid_argument when a camera's serial number is in use or
    // the place cannot be had.
    VelGuid Plug(DeviceDescription description, const Place& place, double frameRate = 30.0,
                 Simulation::StreamPacing pacing = Simulation::StreamPacing::FrameRate);
    std::vector<VelGuid> Buses();
    // Changes the host state of a device under the bus's lock; false when there is none.
    template <typename F>
    bool Modify(const VelGuid& guid, F&& change) {
        std::lock_guard lock(m_mutex);
        SimDevice* d = FindLocked(guid);
        return d != nullptr && change(*d);
    }
    std::shared_ptr<SimDevice> Find(const VelGuid& guid);
    bool Unplug(const VelGuid& guid);
    void UnplugAll();
    std::vector<VelGuid> Plugged();
    // A serial number that no plugged camera has and that was not handed out before.
    uint32_t ReserveSerial();

  private:
    SimDevice* FindLocked(const VelGuid& guid) const;
    // Every device of bus `bus` in depth-first port order.
    void AppendNodeLocked(TopologyNode* parent, const SimDevice& device) const;
    // The PHY physical id of a 1394 device: its post-order position below the host adapter.
    int32_t PhyIdLocked(const SimDevice& device) const;
    uint32_t UsbTierLocked(const SimDevice& device) const;
    void UnplugLocked(SimDevice* device, std::vector<std::shared_ptr<SimDevice>>* gone);
    uint32_t ReserveSerialLocked();
    bool SerialInUseLocked(uint32_t serial) const;

    std::mutex m_mutex;
    std::vector<std::shared_ptr<SimDevice>> m_devices;  // plug order
    std::array<SimBus, 4> m_buses;
    // The memory channels of unplugged cameras by serial number, given back when it returns.
    std::map<uint32_t, std::vector<firmware::Settings>> m_savedChannels;
    uint32_t m_nextId = 1;  // never reused
    uint32_t m_nextSerial = 10000001;
};

}  // namespace Orlex::sim
