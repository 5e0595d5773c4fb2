#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <Orlex/Simulation.h>
#include <Orlex/Transport.h>

#include "native/devices/sim/src/firmware/Firmware.h"

namespace Orlex::sim {

// One simulated device while it is plugged. Sessions hold it by shared pointer; `plugged` turns
// false when it is unplugged, after which every session call fails and its stream ends.
struct SimDevice {
    DeviceDescription description;
    double frameRate = 30.0;
    std::mutex mutex;
    bool plugged = true;
    // The device's register space: quadlets at 4-byte aligned addresses, 0 where never written.
    std::unordered_map<uint64_t, uint32_t> registers;
    // A camera's firmware: its command and status registers (kCommandBase up) and frame model.
    std::unique_ptr<firmware::Firmware> firmware;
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
};

// The error every call about a device that has gone returns.
Error DeviceGone(const VelGuid& guid);

// The frame model's table for the site at (row, col): 0 red, 1 green, 2 blue, 3 grey.
uint32_t SiteChannel(BayerTileFormat tile, uint32_t row, uint32_t col);

// The stream thread's body: produces frames of `format` into `sink` until the run is stopped or
// the device leaves.
void RunStream(std::shared_ptr<SimDevice> device, uint64_t run, FrameSink* sink,
               StreamFormat format);

// The built-in simulated bus: always registered, empty until a program plugs devices.
class SimulatedBus final : public Transport {
  public:
    static std::shared_ptr<SimulatedBus> Instance();

    std::string_view Name() const override { return "sim"; }
    Error EnumerateDevices(std::vector<DeviceDescription>* devices) override;
    Error OpenSession(const VelGuid& guid, std::unique_ptr<Session>* session) override;

    // Adds a device. Throws std::invalid_argument when a camera's serial number is in use.
    VelGuid Plug(DeviceDescription description, double frameRate = 30.0,
                 Simulation::StreamPacing pacing = Simulation::StreamPacing::FrameRate);
    std::shared_ptr<SimDevice> Find(const VelGuid& guid);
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
    // The memory channels of unplugged cameras by serial number, given back when it returns.
    std::map<uint32_t, std::vector<firmware::Settings>> m_savedChannels;
    uint32_t m_nextId = 1;  // never reused
    uint32_t m_nextSerial = 10000001;
};

}  // namespace Orlex::sim
