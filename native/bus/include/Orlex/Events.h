#pragma once

#include <cstdint>

#include <Orlex/Enumerations.h>
#include <Orlex/Export.h>
#include <Orlex/VelGuid.h>

// The device library's event queue. Transports and simulated firmware post bus events and camera
// events here; one event thread ("orlex-events") delivers them to the registered callbacks, in
// the order they were posted, outside every lock of the library. Posting never blocks: each
// source (the host's buses, each device) has a bounded queue, and when it is full its oldest
// event is dropped and counted. An event that no registration would receive is not queued.
namespace Orlex {

// The bus event callback: the user-data pointer given at registration and the serial number of
// the camera that arrived or left (0 for a bus reset).
using BusEventCallback = void (*)(void* pParameter, unsigned int serialNumber);

// Events one source's queue holds before it drops its oldest.
inline constexpr uint32_t kEventQueueCapacity = 4096;

// Counters of the event queue, over the life of the process.
struct EventCounters {
    uint64_t posted = 0;     // events accepted into a queue
    uint64_t delivered = 0;  // events taken off a queue by the event thread
    uint64_t dropped = 0;    // events dropped from a full queue
    uint32_t waiting = 0;    // events in the queues now
};

// Announces a bus event to every bus event registration of its kind. `serialNumber` is the
// camera's for an arrival or a removal, 0 for a bus reset. Any thread.
ORLEX_API void PostBusEvent(BusCallbackType type, uint32_t serialNumber);
// Announces a camera event of device `device`: its name (null for an event without one), its
// id and its time stamp in nanoseconds on the camera's clock. The name is copied. Any thread.
ORLEX_API void PostCameraEvent(const VelGuid& device, const char* eventName, uint64_t eventId,
                               uint64_t timestamp);
// The queue's counters, all sources together, or of the one source `device` (a camera's events)
// when it is given. Bus events count under the source with the all-zero identifier.
ORLEX_API EventCounters GetEventCounters(const VelGuid* device = nullptr);
// Returns once every event posted before the call has been delivered (or dropped). Must not be
// called on the event thread, where it returns at once.
ORLEX_API void FlushEvents();
// True on the event thread.
ORLEX_API bool OnEventThread();

}  // namespace Orlex
