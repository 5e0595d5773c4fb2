#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include <Orlex/Events.h>

#include "native/bus/src/EventLoop.h"
#include "native/devices/sim/src/SimulatedBus.h"

namespace Orlex::sim {

// The camera events of the simulated firmware, with their ids.
struct FirmwareEvent {
    const char* name;
    uint64_t id;
};
inline constexpr FirmwareEvent kExposureStart{"ExposureStart", 0x9001};
inline constexpr FirmwareEvent kExposureEnd{"ExposureEnd", 0x9002};
inline constexpr FirmwareEvent kFrameTransferEnd{"FrameTransferEnd", 0x9003};
inline constexpr FirmwareEvent kFrameTrigger{"FrameTrigger", 0x9004};
inline constexpr FirmwareEvent kTemperatureWarning{"TemperatureWarning", 0x9010};
inline constexpr FirmwareEvent kFirmwareEvents[] = {kExposureStart, kExposureEnd, kFrameTransferEnd,
                                                    kFrameTrigger, kTemperatureWarning};

inline bool HasFirmwareEvent(std::string_view name) {
    for (const auto& e : kFirmwareEvents) {
        if (name == e.name) {
            return true;
        }
    }
    return false;
}

// Nanoseconds on the camera's clock, which starts when the camera is plugged.
inline uint64_t CameraClock(const SimDevice& device) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - device.clockStart)
                                     .count());
}

// Reports an event of the camera's firmware; costs one relaxed load while no camera event
// registration exists anywhere.
inline void Report(const SimDevice& device, const char* name, uint64_t id) {
    if (detail::EventLoop::Instance().AnyCameraRegistrations()) {
        PostCameraEvent(device.description.guid, name, id, CameraClock(device));
    }
}

inline void Report(const SimDevice& device, const FirmwareEvent& event) {
    Report(device, event.name, event.id);
}

}  // namespace Orlex::sim
