#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Events.h>
#include <Orlex/VelGuid.h>

namespace Orlex::detail {

// A camera event callback of the native camera: called with a pointer to EventCallbackData.
using CameraEventFn = void (*)(void* pEventData);

// The one event thread and its queues and registrations. A registration belongs to an owner (a
// bus manager, a camera core); its handle is its number, never reused. The thread calls each
// callback with the loop's lock released; Unregister and RemoveOwner wait for a running call of
// the registrations they end, except on the event thread itself (a callback that ends its own
// registration, or destroys its owner, does not wait for itself: the call simply finishes).
class EventLoop {
  public:
    static EventLoop& Instance();

    // Bus events.
    uint64_t RegisterBus(const void* owner, BusCallbackType type, BusEventCallback fn,
                         void* parameter);
    void PostBus(BusCallbackType type, uint32_t serialNumber);

    // Camera events. A camera registration receives the events of the device its owner is
    // attached to (see Attach): per-name ones those whose name equals `name` (null equals null),
    // all-events ones every event. For one event each distinct callback is called once, however
    // many of its registrations match.
    uint64_t RegisterCamera(const void* owner, const VelGuid& device, CameraEventFn fn,
                            std::optional<std::string> name, bool allEvents);
    // The first per-name registration of `owner` with this callback and name; 0 when none.
    uint64_t FindCamera(const void* owner, CameraEventFn fn,
                        const std::optional<std::string>& name);
    // Points the camera registrations of `owner` at `device` (all zero: no device).
    void Attach(const void* owner, const VelGuid& device);
    void PostCamera(const VelGuid& device, const char* name, uint64_t id, uint64_t timestamp);
    // Whether any camera registration exists at all: a check without the lock, for the
    // firmware's hot path.
    bool AnyCameraRegistrations() const {
        return m_cameraRegs.load(std::memory_order_relaxed) != 0;
    }

    // Ends registration `handle` of `owner`; false when it has none such.
    bool Unregister(const void* owner, uint64_t handle);
    // Ends every registration of `owner` (of the camera kind only with `cameraOnly`).
    void RemoveOwner(const void* owner, bool cameraOnly = false);

    // Periodic work on the event thread (a GigE camera's heartbeat): `fn` runs `first` from now,
    // then again after the delay it returns each time, until it returns zero or is removed. It
    // runs with the loop's lock released, between event deliveries.
    uint64_t AddTimer(std::chrono::milliseconds first,
                      std::function<std::chrono::milliseconds()> fn);
    // Ends a timer; when it returns its function does not run on another thread (on the event
    // thread it does not wait for itself).
    void RemoveTimer(uint64_t id);

    EventCounters Counters(const VelGuid* device);
    void Flush();
    bool OnThread() const { return std::this_thread::get_id() == m_threadId.load(); }

  private:
    enum class Kind { Bus, Camera };
    using Key = std::array<uint32_t, 4>;

    struct Registration {
        uint64_t id = 0;
        const void* owner = nullptr;
        Kind kind = Kind::Bus;
        uint64_t since = 0;  // events posted before the registration (seq below) never reach it
        // Bus.
        BusCallbackType busType = BusCallbackType::BusReset;
        BusEventCallback busFn = nullptr;
        void* parameter = nullptr;
        // Camera.
        CameraEventFn cameraFn = nullptr;
        std::optional<std::string> name;
        bool allEvents = false;
        Key device{};
        bool active = true;
        bool reported = false;  // an exception of its callback was reported
    };

    struct Event {
        uint64_t seq = 0;
        Kind kind = Kind::Bus;
        BusCallbackType busType = BusCallbackType::BusReset;
        uint32_t serial = 0;
        Key device{};
        std::optional<std::string> name;
        uint64_t id = 0;
        uint64_t timestamp = 0;
    };

    struct Source {
        std::deque<Event> queue;
        EventCounters counters;
    };

    EventLoop() = default;
    void StartLocked();
    // Whether an active registration would receive `event`; nothing else is queued.
    bool HeardLocked(const Event& event) const;
    void Post(Event event);
    void Run();
    void Deliver(std::unique_lock<std::mutex>& lock, const Event& event);
    void WaitIdleLocked(std::unique_lock<std::mutex>& lock, uint64_t id);
    static Key KeyOf(const VelGuid& g) { return {g.value[0], g.value[1], g.value[2], g.value[3]}; }

    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::function<std::chrono::milliseconds()> fn;
    };
    // Runs the timers that are due; returns when the next one is.
    std::chrono::steady_clock::time_point RunTimersLocked(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::map<uint64_t, Timer> m_timers;
    uint64_t m_runningTimer = 0;  // the timer whose function runs now, 0 when none
    uint64_t m_nextTimer = 1;
    std::condition_variable m_wake;  // an event was posted
    std::condition_variable m_idle;  // a callback returned, or an event was taken
    std::map<uint64_t, std::shared_ptr<Registration>> m_registrations;  // registration order
    std::map<Key, Source> m_sources;
    EventCounters m_total;
    uint64_t m_nextSeq = 1;
    uint64_t m_nextId = 1;
    uint64_t m_running = 0;  // registration whose callback runs now, 0 when none
    uint64_t m_current = 0;  // sequence number of the event being delivered, 0 when none
    std::atomic<uint32_t> m_cameraRegs{0};  // active camera registrations, changed under the lock
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};

}  // namespace Orlex::detail
