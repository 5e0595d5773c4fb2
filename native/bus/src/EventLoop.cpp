/*
 * Delivers bus and camera events to registered callbacks, and runs timers, on a single background
 * thread. Posting puts an event into the queue of its source, numbered from one common sequence;
 * the thread picks the lowest number among the queue heads, so events go out in posting order
 * across sources. One mutex guards all of this state and is released around every callback, which
 * may therefore register, unregister or post. Ending a registration or a timer waits for its
 * running callback, except on the event thread itself, where waiting would never end. The free
 * functions at the bottom forward to the single instance.
 */
#include "native/bus/src/EventLoop.h"

#include <Orlex/CameraEvents.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace Orlex::detail {

namespace {

// Bus events belong to no device, so they all share this one key in m_sources.
constexpr std::array<uint32_t, 4> kHostSource{};

// Reports on standard error the first exception a registration's callback threw.
void Report(const char* kind, uint64_t id, const char* what) {
    std::fprintf(stderr,
                 "orlex-events: the %s callback of registration %llu threw: %s (later exceptions "
                 "of this registration are not reported)\n",
                 kind, static_cast<unsigned long long>(id), what);
}

}  // namespace

// Never destroyed: bus managers and cameras that outlive static destruction (objects with
// static storage of the application) still find it, and the thread ends with the process.
EventLoop& EventLoop::Instance() {
    static EventLoop* const loop = new EventLoop;
    return *loop;
}

// The caller must hold m_mutex. Run takes the same mutex first, so the new thread cannot call
// anything until m_threadId is stored and the caller's registration or timer is in place.
void EventLoop::StartLocked() {
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { Run(); });
        m_threadId.store(m_thread.get_id());
    }
}

uint64_t EventLoop::RegisterBus(const void* owner, BusCallbackType type, BusEventCallback fn,
                                void* parameter) {
    auto r = std::make_shared<Registration>();
    r->owner = owner;
    r->kind = Kind::Bus;
    r->busType = type;
    r->busFn = fn;
    r->parameter = parameter;
    std::lock_guard lock(m_mutex);
    StartLocked();
    r->id = m_nextId++;
    // Events already queued are not for the newcomer. If m_nextSeq is 8 here, event 7 is skipped
    // in Deliver and event 8 is the first it can receive.
    r->since = m_nextSeq;
    m_registrations.emplace(r->id, r);
    return r->id;
}

uint64_t EventLoop::RegisterCamera(const void* owner, const VelGuid& device, CameraEventFn fn,
                                   std::optional<std::string> name, bool allEvents) {
    auto r = std::make_shared<Registration>();
    r->owner = owner;
    r->kind = Kind::Camera;
    r->cameraFn = fn;
    r->name = std::move(name);
    r->allEvents = allEvents;
    // The device is kept as a key, which Attach can replace later without a new registration.
    r->device = KeyOf(device);
    std::lock_guard lock(m_mutex);
    StartLocked();
    r->id = m_nextId++;
    r->since = m_nextSeq;
    m_registrations.emplace(r->id, r);
    ++m_cameraRegs;
    return r->id;
}

// Looks for a registration by name only; those for all events are passed over. An unset name
// matches an unset name, and 0 means there is none.
uint64_t EventLoop::FindCamera(const void* owner, CameraEventFn fn,
                               const std::optional<std::string>& name) {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, r] : m_registrations) {
        if (r->owner == owner && r->kind == Kind::Camera && !r->allEvents && r->cameraFn == fn &&
            r->name == name) {
            return id;
        }
    }
    return 0;
}

// Moves the owner's camera registrations to another device. Deliver compares devices at delivery
// time, so events of the former device still in the queue no longer reach them.
void EventLoop::Attach(const void* owner, const VelGuid& device) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, r] : m_registrations) {
        if (r->owner == owner && r->kind == Kind::Camera) {
            r->device = KeyOf(device);
        }
    }
}

void EventLoop::PostBus(BusCallbackType type, uint32_t serialNumber) {
    Event e;
    e.kind = Kind::Bus;
    e.busType = type;
    e.serial = serialNumber;
    Post(std::move(e));
}

void EventLoop::PostCamera(const VelGuid& device, const char* name, uint64_t id,
                           uint64_t timestamp) {
    Event e;
    e.kind = Kind::Camera;
    e.device = KeyOf(device);
    // The name is copied, so the caller's string need not outlive the call. A null name stays
    // unset, which is different from an empty one.
    if (name != nullptr) {
        e.name = name;
    }
    e.id = id;
    e.timestamp = timestamp;
    Post(std::move(e));
}

void EventLoop::Post(Event event) {
    {
        std::lock_guard lock(m_mutex);
        // An event nobody could receive gets no sequence number, takes no queue space and is not
        // counted as posted.
        if (!HeardLocked(event)) {
            return;
        }
        event.seq = m_nextSeq++;
        Source& s = m_sources[event.kind == Kind::Bus ? kHostSource : event.device];
        // A full queue gives up its oldest event for the new one, so `waiting` stays as it is.
        // Thus posted always equals waiting plus delivered plus dropped: if the capacity were 3,
        // with 3 waiting and 2 delivered, one more post makes posted 6 and dropped 1.
        if (s.queue.size() >= kEventQueueCapacity) {
            s.queue.pop_front();
            ++s.counters.dropped;
            ++m_total.dropped;
        } else {
            ++s.counters.waiting;
            ++m_total.waiting;
        }
        s.queue.push_back(std::move(event));
        ++s.counters.posted;
        ++m_total.posted;
    }
    // Notified after the mutex is free, so the woken thread does not at once block on it.
    m_wake.notify_one();
}

// Names are not compared here: a camera event is queued as soon as its device has any
// registration, and Deliver does the exact matching.
bool EventLoop::HeardLocked(const Event& event) const {
    if (event.kind == Kind::Camera && m_cameraRegs == 0) {
        return false;
    }
    for (const auto& [id, r] : m_registrations) {
        if (r->kind != event.kind) {
            continue;
        }
        if (event.kind == Kind::Bus ? r->busType == event.busType : r->device == event.device) {
            return true;
        }
    }
    return false;
}

uint64_t EventLoop::AddTimer(std::chrono::milliseconds first,
                             std::function<std::chrono::milliseconds()> fn) {
    std::lock_guard lock(m_mutex);
    StartLocked();
    const uint64_t id = m_nextTimer++;
    m_timers[id] = {std::chrono::steady_clock::now() + first, std::move(fn)};
    // Run may be sleeping until a later timer or without limit, so it must wake up and work out
    // its deadline again.
    m_wake.notify_all();
    return id;
}

void EventLoop::RemoveTimer(uint64_t id) {
    std::unique_lock lock(m_mutex);
    m_timers.erase(id);
    // Once this returns to another thread, the timer's function is not running and will not start
    // again. A timer that removes itself must not wait for its own end.
    if (!OnThread()) {
        m_idle.wait(lock, [&] { return m_runningTimer != id; });
    }
}

std::chrono::steady_clock::time_point EventLoop::RunTimersLocked(
    std::unique_lock<std::mutex>& lock) {
    // Runs one due timer per pass and scans afresh each time, since the map may have changed while
    // the lock was released. 0 stands for "none due", so timer ids must not be 0. With no timers
    // left the result is time_point::max().
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        uint64_t due = 0;
        for (const auto& [id, t] : m_timers) {
            if (t.due <= now) {
                due = id;
                break;
            }
            next = std::min(next, t.due);
        }
        if (due == 0) {
            return next;
        }
        auto fn = m_timers[due].fn;  // a copy: the timer may be removed while it runs
        m_runningTimer = due;
        lock.unlock();
        std::chrono::milliseconds delay{0};
        try {
            delay = fn();
        } catch (...) {
            delay = std::chrono::milliseconds{0};  // a timer that throws ends
        }
        lock.lock();
        m_runningTimer = 0;
        m_idle.notify_all();
        // Looked up again because the timer may have been removed during its call.
        auto it = m_timers.find(due);
        if (it != m_timers.end()) {
            if (delay.count() <= 0) {
                m_timers.erase(it);
            } else {
                // The delay counts from the end of the call: a function that takes 30 ms and
                // returns 100 ms starts about every 130 ms.
                it->second.due = std::chrono::steady_clock::now() + delay;
            }
        }
    }
}

void EventLoop::Run() {
    pthread_setname_np(pthread_self(), "orlex-events");
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Timers first: one may post events, which the search below must see.
        const auto nextTimer = RunTimersLocked(lock);
        Source* next = nullptr;
        // Each queue is in ascending order, so comparing the heads is enough: with heads 4 and 9,
        // event 4 goes first.
        for (auto& [key, s] : m_sources) {
            if (!s.queue.empty() &&
                (next == nullptr || s.queue.front().seq < next->queue.front().seq)) {
                next = &s;
            }
        }
        if (next == nullptr) {
            if (nextTimer == std::chrono::steady_clock::time_point::max()) {
                m_wake.wait(lock);
            } else {
                m_wake.wait_until(lock, nextTimer);
            }
            // Nothing is assumed about why the wait ended; timers and queues are simply examined
            // again.
            continue;
        }
        Event event = std::move(next->queue.front());
        next->queue.pop_front();
        --next->counters.waiting;
        ++next->counters.delivered;
        --m_total.waiting;
        ++m_total.delivered;
        // The event has left its queue but is not delivered yet; this mark keeps Flush waiting for
        // it.
        m_current = event.seq;
        Deliver(lock, event);
        m_current = 0;
        m_idle.notify_all();
    }
}

// Called with the lock held; releases it around every callback.
void EventLoop::Deliver(std::unique_lock<std::mutex>& lock, const Event& event) {
    // Callbacks may change m_registrations while the lock is released, so the targets are
    // collected first; the shared pointers keep them alive even after they are erased.
    std::vector<std::shared_ptr<Registration>> targets;
    for (const auto& [id, r] : m_registrations) {
        if (!r->active || r->since > event.seq || r->kind != event.kind) {
            continue;
        }
        if (event.kind == Kind::Bus) {
            if (r->busType == event.busType) {
                targets.push_back(r);
            }
        } else if (r->device == event.device && (r->allEvents || r->name == event.name)) {
            targets.push_back(r);
        }
    }
    // A camera function is called once per event, even if it is registered both for this name and
    // for all events. Bus callbacks are not merged, since each has its own parameter.
    std::vector<CameraEventFn> called;
    for (const auto& r : targets) {
        // Ended while an earlier callback of this event ran.
        if (!r->active) {
            continue;
        }
        if (event.kind == Kind::Camera) {
            if (std::find(called.begin(), called.end(), r->cameraFn) != called.end()) {
                continue;
            }
            called.push_back(r->cameraFn);
        }
        // Set before the lock is released, so that an Unregister from another thread sees the call
        // in progress and waits.
        m_running = r->id;
        lock.unlock();
        const char* what = nullptr;
        std::string text;
        try {
            if (event.kind == Kind::Bus) {
                r->busFn(r->parameter, event.serial);
            } else {
                EventCallbackData data;
                // Points into the event, so the callback must copy the name if it needs it after
                // returning.
                data.EventName = event.name ? event.name->c_str() : nullptr;
                data.EventID = event.id;
                data.EventTimestamp = event.timestamp;
                r->cameraFn(&data);
            }
        } catch (const std::exception& e) {
            // Copied because the exception is gone once the handler ends, while the report is made
            // later under the lock.
            text = e.what();
            what = text.c_str();
        } catch (...) {
            what = "an exception of unknown type";
        }
        lock.lock();
        m_running = 0;
        if (what != nullptr && !r->reported) {
            r->reported = true;
            Report(event.kind == Kind::Bus ? "bus event" : "camera event", r->id, what);
        }
        m_idle.notify_all();
    }
}

void EventLoop::WaitIdleLocked(std::unique_lock<std::mutex>& lock, uint64_t id) {
    if (OnThread()) {
        return;
    }
    m_idle.wait(lock, [&] { return m_running != id; });
}

bool EventLoop::Unregister(const void* owner, uint64_t handle) {
    std::unique_lock lock(m_mutex);
    auto it = m_registrations.find(handle);
    if (it == m_registrations.end() || it->second->owner != owner) {
        return false;
    }
    // Erasing alone would not be enough: Deliver may already hold this registration among its
    // targets, and checks the flag before calling it.
    it->second->active = false;
    if (it->second->kind == Kind::Camera) {
        --m_cameraRegs;
    }
    m_registrations.erase(it);
    WaitIdleLocked(lock, handle);
    return true;
}

void EventLoop::RemoveOwner(const void* owner, bool cameraOnly) {
    std::unique_lock lock(m_mutex);
    std::vector<uint64_t> ended;
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        Registration& r = *it->second;
        if (r.owner == owner && (!cameraOnly || r.kind == Kind::Camera)) {
            r.active = false;
            if (r.kind == Kind::Camera) {
                --m_cameraRegs;
            }
            ended.push_back(r.id);
            it = m_registrations.erase(it);
        } else {
            ++it;
        }
    }
    // All of the owner's registrations are inactive before the first wait, so none can start a new
    // call while this thread sleeps.
    for (uint64_t id : ended) {
        WaitIdleLocked(lock, id);
    }
}

EventCounters EventLoop::Counters(const VelGuid* device) {
    std::lock_guard lock(m_mutex);
    if (device == nullptr) {
        return m_total;
    }
    auto it = m_sources.find(KeyOf(*device));
    // A device for which no event was ever queued has no entry and reads as all zeros.
    return it == m_sources.end() ? EventCounters{} : it->second.counters;
}

void EventLoop::Flush() {
    std::unique_lock lock(m_mutex);
    if (OnThread() || !m_thread.joinable()) {
        return;
    }
    // Events posted from now on do not prolong the wait: with m_nextSeq at 8, only events up to 7
    // count. Timers are not waited for.
    const uint64_t target = m_nextSeq - 1;
    m_idle.wait(lock, [&] {
        if (m_current != 0 && m_current <= target) {
            return false;
        }
        for (const auto& [key, s] : m_sources) {
            if (!s.queue.empty() && s.queue.front().seq <= target) {
                return false;
            }
        }
        return true;
    });
}

}  // namespace Orlex::detail

namespace Orlex {

void PostBusEvent(BusCallbackType type, uint32_t serialNumber) {
    detail::EventLoop::Instance().PostBus(type, serialNumber);
}

void PostCameraEvent(const VelGuid& device, const char* eventName, uint64_t eventId,
                     uint64_t timestamp) {
    detail::EventLoop::Instance().PostCamera(device, eventName, eventId, timestamp);
}

EventCounters GetEventCounters(const VelGuid* device) {
    return detail::EventLoop::Instance().Counters(device);
}

// Does nothing when called from a callback, as that callback's own event could not finish while it
// waited.
void FlushEvents() {
    detail::EventLoop::Instance().Flush();
}

bool OnEventThread() {
    return detail::EventLoop::Instance().OnThread();
}

}  // namespace Orlex
