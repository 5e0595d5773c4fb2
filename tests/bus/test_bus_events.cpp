// Bus events through the wrapper, the device library's event thread and the simulated bus:
// what plug, unplug, bus resets and rescans announce, the parameter, callbacks that call back
// into the bus manager or end their own registration, unregistering during a delivery, the
// end of a bus manager, exceptions thrown by callbacks, the bounded queue and the keep-alive
// list.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <Orlex/Events.h>
#include <OrlexManaged/CameraInfo.h>
#include <OrlexManaged/ManagedBusManager.h>
#include <OrlexManaged/ManagedCamera.h>
#include <OrlexManaged/OrxException.h>
#include <OrlexManaged/Simulation.h>

#include "bus/src/BusAccess.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Throws.h"

namespace Sim = Orlex::Simulation;
using OrlexManaged::ErrorType;
using OrlexManaged::ManagedBusManager;
using OrlexManaged::ManagedCallbackType;
using OrlexManaged::OrxException;

namespace {

using orlex_test::Throws;

// Defaulted equality lets a test compare a whole vector of events in one EXPECT_EQ, so order, kind
// and serial are checked together.
struct Seen {
    ManagedCallbackType kind;
    uint32_t serial;
    bool operator==(const Seen&) const = default;
};

// GoogleTest uses this to print a mismatch readably. It sits in the same namespace as Seen so that
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << static_cast<int>(s.kind) << ", " << s.serial << "}";
}

// Records the events of all three kinds, in the order the callbacks ran.
class Recorder {
  public:
    // Registers one callback per kind, because a callback receives only the parameter and the
    // serial and not its own kind; each lambda therefore carries the kind it was registered for.
    // The lambdas hold a plain pointer to this Recorder, so it must not move or go away while
    // events can still be delivered.
    void Listen(ManagedBusManager& bus) {
        for (auto kind : {ManagedCallbackType::BusReset, ManagedCallbackType::Arrival,
                          ManagedCallbackType::Removal}) {
            handles.push_back(bus.RegisterCallback(
                [this, kind](void*, uint32_t serial) {
                    std::lock_guard lock(mutex);
                    seen.push_back({kind, serial});
                },
                kind, nullptr));
        }
    }
    std::vector<Seen> Take() {
        // Flush before taking the lock: the callbacks need the same mutex, so waiting for them
        // while holding it would block both sides.
        Orlex::FlushEvents();
        std::lock_guard lock(mutex);
        // Leaves the list empty, so each call returns just the events since the previous one.
        return std::exchange(seen, {});
    }

    std::vector<void*> handles;

  private:
    std::mutex mutex;
    std::vector<Seen> seen;
};

// Sets the values these tests rely on and leaves everything else at the defaults of CameraSpec.
Sim::CameraSpec Camera(uint32_t serial, Orlex::InterfaceType type = Orlex::InterfaceType::Usb3) {
    Sim::CameraSpec spec;
    spec.serialNumber = serial;
    spec.interfaceType = type;
    spec.width = 16;
    spec.height = 8;
    return spec;
}

// A gate a callback waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    // Runs on the event thread. It reports its arrival before it waits, and the predicate makes
    // the order of Open and Enter irrelevant: once open is true it stays true, and a later Enter
    // passes straight through.
    void Enter() {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    // Returns once a callback is inside Enter, which gives the test a known point at which the
    // event thread is held.
    void WaitEntered() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return entered; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        // Both directions share one condition variable, so everyone is woken and each waiter
        // rechecks its own flag.
        cv.notify_all();
    }
};

using Kind = ManagedCallbackType;

}  // namespace

// GoogleTest builds a new fixture for each test, so every test starts with its own bus manager. As
// a member of the derived class, it is created after the SimFixture base and destroyed before it.
class BusEvents : public orlex_test::SimFixture {
  protected:
    ManagedBusManager bus;
};

TEST_F(BusEvents, EachActionAnnouncesItsEvents) {
    struct Case {
        const char* name;
        std::function<void(ManagedBusManager&)> action;
        std::vector<Seen> expected;
    };
    // Each expected list is complete and ordered: a missing, extra or swapped event fails the
    // case. The hub row is empty because only cameras are announced.
    const std::vector<Case> cases = {
        {"plug a camera", [](auto&) { Sim::PlugCamera(Camera(501)); }, {{Kind::Arrival, 501}}},
        {"plug a hub", [](auto&) { Sim::PlugDevice(); }, {}},
        {"unplug a camera",
         [](auto&) { Sim::Unplug(Sim::PlugCamera(Camera(502))); },
         {{Kind::Arrival, 502}, {Kind::Removal, 502}}},
        {"unplug every camera",
         [](auto&) {
             Sim::PlugCamera(Camera(503, Orlex::InterfaceType::GigE));
             Sim::PlugCamera(Camera(504, Orlex::InterfaceType::Ieee1394));
             // One call yields a removal for each camera, in the order they were plugged: 503,
             // then 504.
             Sim::UnplugAll();
         },
         {{Kind::Arrival, 503}, {Kind::Arrival, 504}, {Kind::Removal, 503}, {Kind::Removal, 504}}},
        {"fire a bus reset",
         [](auto& b) {
             const auto g = Sim::ManagedGuid(Sim::PlugCamera(Camera(505)));
             // A reset belongs to a bus and not to a camera, so its event carries serial 0
             // although the identifier of camera 505 was passed in.
             b.FireBusReset(g);
         },
         {{Kind::Arrival, 505}, {Kind::BusReset, 0}}},
        {"rescan the buses",
         [](auto& b) { b.RescanBus(); },
         {{Kind::BusReset, 0}, {Kind::BusReset, 0}, {Kind::BusReset, 0}, {Kind::BusReset, 0}}},
    };
    Recorder recorder;
    recorder.Listen(bus);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.action(bus);
        EXPECT_EQ(recorder.Take(), c.expected);
        // Unplugging announces removals of its own. They are drained by the Take that follows, or
        // they would turn up in the next case's list.
        Sim::UnplugAll();
        recorder.Take();
    }
}

// A reset or rescan must not disturb an open connection or change the identifier of a plugged
// camera; the identifier stops working only once the device is unplugged.
TEST_F(BusEvents, ConnectedCamerasStayThroughAResetAndUnknownDevicesAreRefused) {
    Recorder recorder;
    recorder.Listen(bus);
    const auto g = Sim::ManagedGuid(Sim::PlugCamera(Camera(601)));
    OrlexManaged::ManagedCamera camera;
    camera.Connect(g);
    bus.FireBusReset(g);
    bus.RescanBus();
    EXPECT_TRUE(camera.IsConnected());
    EXPECT_EQ(camera.GetCameraInfo().serialNumber(), 601u);
    EXPECT_EQ(bus.GetNumOfCameras(), 1u);
    EXPECT_EQ(bus.GetCameraFromSerialNumber(601), g);
    // Discards the arrival and the resets collected so far, so the final comparison sees only what
    // happens from the unplug onwards.
    recorder.Take();

    Sim::Unplug(g);
    auto e = Throws([&] { bus.FireBusReset(g); });
    EXPECT_EQ(e.Type(), ErrorType::NotFound);
    // The list holds the removal alone, which also shows that the refused reset announced nothing.
    EXPECT_EQ(recorder.Take(), (std::vector<Seen>{{Kind::Removal, 601}}));
}

// The parameter is an opaque value that is never dereferenced, so any bit pattern has to survive
// the trip. The rows with the top bit set or all bits set would expose a narrowing or a sign
// change on the way. Types 5 and -1 match no named kind and are treated as bus resets.
TEST_F(BusEvents, ParameterArrivesBitForBitAndOtherTypesMeanBusReset) {
    struct Case {
        uintptr_t parameter;
        int32_t type;
    } cases[] = {
        {0, 0},  {uintptr_t{1} << 63, 0}, {0x0123456789abcdefu, 0}, {~uintptr_t{0}, 0}, {42, 5},
        {43, -1}};
    std::mutex mutex;
    std::vector<uintptr_t> seen;
    for (const auto& c : cases) {
        bus.RegisterCallback(
            [&](void* p, uint32_t) {
                std::lock_guard lock(mutex);
                seen.push_back(reinterpret_cast<uintptr_t>(p));
            },
            static_cast<ManagedCallbackType>(c.type), reinterpret_cast<void*>(c.parameter));
    }
    Sim::PlugCamera(Camera(701));  // an arrival reaches none of them
    // One rescan resets four buses and each reset reaches all six registrations, which gives 4 * 6
    // = 24 calls.
    bus.RescanBus();
    Orlex::FlushEvents();
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 4 * std::size(cases));  // four buses reset
    // Callbacks run in registration order for each event, so the first six entries belong to the
    // first reset and line up with the table.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i], cases[i].parameter) << i;
    }
}

TEST_F(BusEvents, CallbackMayCallTheBusManagerAndUnregisterItself) {
    std::atomic<uint32_t> countSeen{0};
    std::atomic<uint32_t> serialFound{0};
    bus.RegisterCallback(
        [&](void*, uint32_t serial) {
            // Calling back into the bus manager from the event thread must not deadlock. For 801
            // the count is 1 and index 0 matches the event; for 802 the count is 2 but index 0 is
            // still 801, so serialFound is set back to 0.
            countSeen = bus.GetNumOfCameras();
            serialFound = bus.GetCameraSerialNumberFromIndex(0) == serial ? serial : 0;
        },
        Kind::Arrival, nullptr);
    std::atomic<int> calls{0};
    void* self = nullptr;
    std::atomic<bool> unregistered{false};
    // The handle exists only after RegisterCallback returns, so the lambda captures the variable
    // by reference. No camera is plugged before the assignment, so the callback cannot read it too
    // early.
    self = bus.RegisterCallback(
        [&](void*, uint32_t) {
            ++calls;
            // Unregistering waits for a running callback, except when called from that callback
            // itself, where waiting would never end.
            bus.UnregisterCallback(self);
            unregistered = true;
        },
        Kind::Arrival, nullptr);
    Sim::PlugCamera(Camera(801));
    // Lets the first arrival finish before the second camera is plugged, so self is already
    // unregistered when 802 is announced.
    Orlex::FlushEvents();
    Sim::PlugCamera(Camera(802));
    Orlex::FlushEvents();
    EXPECT_EQ(countSeen.load(), 2u);
    EXPECT_EQ(serialFound.load(), 0u);  // index 0 is 801, the event was 802's
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(unregistered);
    EXPECT_EQ(Throws([&] { bus.UnregisterCallback(self); }).Type(), ErrorType::NotFound);
}

TEST_F(BusEvents, UnregisterWaitsForTheRunningCallback) {
    Gate gate;
    std::atomic<int> calls{0};
    void* handle = bus.RegisterCallback(
        [&](void*, uint32_t) {
            // Only the first call stops at the gate; a second one would just raise the count and
            // show up in the last check.
            if (++calls == 1) {
                gate.Enter();
            }
        },
        Kind::Arrival, nullptr);
    Sim::PlugCamera(Camera(901));
    gate.WaitEntered();
    std::atomic<bool> returned{false};
    // Needs its own thread: the call blocks until the callback returns, and the callback returns
    // only after this test opens the gate.
    std::thread unregister([&] {
        bus.UnregisterCallback(handle);
        returned = true;
    });
    // Gives an early return time to happen. A slow machine cannot make the next check fail, since
    // returned stays false while the callback is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned) << "UnregisterCallback returned while its callback ran";
    Sim::PlugCamera(Camera(902));  // queued behind the running call; never delivered
    gate.Open();
    unregister.join();
    EXPECT_TRUE(returned);
    Orlex::FlushEvents();
    // Camera 902 was queued before the unregistering finished, yet it is not delivered: once
    // UnregisterCallback returns, the callback runs no more.
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(BusEvents, UnknownHandlesAreRefused) {
    ManagedBusManager other;
    void* theirs = other.RegisterCallback([](void*, uint32_t) {}, Kind::Arrival, nullptr);
    void* mine = bus.RegisterCallback([](void*, uint32_t) {}, Kind::Arrival, nullptr);
    bus.UnregisterCallback(mine);
    // Four ways to be unknown: null, a live handle of another bus manager, a handle already given
    // back, and a value that was never a handle.
    for (void* handle : {static_cast<void*>(nullptr), theirs, mine,
                         reinterpret_cast<void*>(uintptr_t{0xdeadbeef})}) {
        auto e = Throws([&] { bus.UnregisterCallback(handle); });
        EXPECT_EQ(e.Type(), ErrorType::NotFound);
        EXPECT_NE(std::string(e.what()).find("is not a bus event registration of this bus manager"),
                  std::string::npos)
            << e.what();
    }
    other.UnregisterCallback(theirs);  // still registered with its own bus manager
}

TEST_F(BusEvents, DestroyingABusManagerEndsItsRegistrations) {
    std::atomic<int> calls{0};
    auto doomed = std::make_unique<ManagedBusManager>();
    doomed->RegisterCallback([&](void*, uint32_t) { ++calls; }, Kind::Arrival, nullptr);
    auto disposed = std::make_unique<ManagedBusManager>();
    disposed->RegisterCallback([&](void*, uint32_t) { ++calls; }, Kind::Arrival, nullptr);
    doomed.reset();
    // Dispose ends the registrations just as destruction does, but the object lives on and still
    // keeps its callback, as the count of 1 shows.
    disposed->Dispose();
    EXPECT_EQ(OrlexManaged::detail::BusAccess::KeptCallbacks(*disposed), 1u);
    Sim::PlugCamera(Camera(1001));
    Orlex::FlushEvents();
    EXPECT_EQ(calls.load(), 0);
}

// Destroying the bus manager from its own callback must neither wait for that callback nor free
// the callable while it is running.
TEST_F(BusEvents, ABusManagerDestroyedInItsOwnCallbackGoesAfterIt) {
    auto doomed = std::make_unique<ManagedBusManager>();
    std::atomic<int> calls{0};
    std::string captured = "kept alive until the callback returns";
    // The string is captured by value so that it lives inside the callback object; a reference
    // would outlast the object and prove nothing.
    doomed->RegisterCallback(
        [&, captured](void*, uint32_t) {
            ++calls;
            doomed.reset();
            // The callback object must still be alive here: its capture is read after the
            // bus manager that kept it was destroyed.
            EXPECT_EQ(captured.size(), 37u);
        },
        Kind::Arrival, nullptr);
    Sim::PlugCamera(Camera(1101));
    Orlex::FlushEvents();
    // A second arrival shows that the registration ended together with its bus manager: the count
    // stays at 1.
    Sim::PlugCamera(Camera(1102));
    Orlex::FlushEvents();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(doomed, nullptr);
}

// The two throwing callbacks are registered between the counters, so the count in after shows that
// an exception does not stop the callbacks behind it.
TEST_F(BusEvents, ExceptionsAreCaughtReportedOncePerRegistrationAndTheOthersStillRun) {
    std::atomic<int> before{0}, after{0};
    bus.RegisterCallback([&](void*, uint32_t) { ++before; }, Kind::Arrival, nullptr);
    bus.RegisterCallback([](void*, uint32_t) { throw std::runtime_error("camera callback broke"); },
                         Kind::Arrival, nullptr);
    // An int has no what(), so the report falls back to the text for unknown types.
    bus.RegisterCallback([](void*, uint32_t) { throw 7; }, Kind::Arrival, nullptr);
    bus.RegisterCallback([&](void*, uint32_t) { ++after; }, Kind::Arrival, nullptr);
    testing::internal::CaptureStderr();
    for (uint32_t serial : {1201u, 1202u, 1203u}) {
        Sim::PlugCamera(Camera(serial));
    }
    // All deliveries must be over before the captured text is collected, or late reports would be
    // missing from it.
    Orlex::FlushEvents();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(before.load(), 3);
    EXPECT_EQ(after.load(), 3);
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("threw: camera callback broke"), 1u) << err;
    EXPECT_EQ(count("threw: an exception of unknown type"), 1u) << err;
    // Three arrivals with two throwing registrations still give two report lines in all, one for
    // each registration.
    EXPECT_EQ(count("orlex-events:"), 2u) << err;
}

// The gate holds the event thread inside the first event, so everything posted afterwards has to
// wait and the queue fills by a known amount.
TEST_F(BusEvents, EventsArriveInOrderAndAFullQueueDropsItsOldest) {
    Gate gate;
    std::mutex mutex;
    std::vector<uint32_t> serials;
    bus.RegisterCallback(
        [&](void*, uint32_t serial) {
            if (serial == 1) {
                gate.Enter();
            }
            std::lock_guard lock(mutex);
            serials.push_back(serial);
        },
        Kind::Arrival, nullptr);
    // The dropped counter is compared with this starting value, so drops from before the test do
    // not matter.
    const auto start = Orlex::GetEventCounters();
    Orlex::PostBusEvent(Orlex::BusCallbackType::Arrival, 1);
    gate.WaitEntered();
    const uint32_t extra = 100;
    const uint32_t total = Orlex::kEventQueueCapacity + extra;
    // Posts capacity + 100 events, serials 2 to capacity + 101. Event 1 has already left the
    // queue, so the 100 oldest waiting ones, 2 to 101, are pushed out.
    for (uint32_t s = 2; s <= total + 1; ++s) {
        Orlex::PostBusEvent(Orlex::BusCallbackType::Arrival, s);
    }
    // Read while the gate is still closed, when no delivery can change the number waiting.
    const auto full = Orlex::GetEventCounters();
    EXPECT_EQ(full.dropped - start.dropped, extra);
    EXPECT_EQ(full.waiting, Orlex::kEventQueueCapacity);
    gate.Open();
    Orlex::FlushEvents();
    std::lock_guard lock(mutex);
    ASSERT_EQ(serials.size(), 1 + Orlex::kEventQueueCapacity);
    EXPECT_EQ(serials[0], 1u);
    for (size_t i = 1; i < serials.size(); ++i) {
        // With 100 dropped, serials[1] is 1 + 100 + 1 = 102, the first survivor, and the rest
        // follow without gaps.
        ASSERT_EQ(serials[i], 1 + extra + i) << "at " << i;  // the newest, in order
    }
}

TEST_F(BusEvents, KeepAliveListKeepsEveryCallbackEverRegistered) {
    using OrlexManaged::detail::BusAccess;
    std::atomic<int> calls{0};
    OrlexManaged::EnumCallback callback = [&](void*, uint32_t) { ++calls; };
    void* first = bus.RegisterCallback(callback, Kind::Arrival, nullptr);
    bus.UnregisterCallback(first);
    void* second = bus.RegisterCallback(callback, Kind::Arrival, nullptr);
    EXPECT_NE(first, second);
    // Unregistering does not shorten the list, and registering the same callable again adds a
    // second entry.
    EXPECT_EQ(BusAccess::KeptCallbacks(bus), 2u);

    Orlex::Simulation::Fault fault;
    fault.operation = Sim::Operation::BusManagerRegisterCallback;
    fault.error = orlex_test::MakeError(Orlex::ErrorType::LowLevelFailure, "no events today", 3);
    Sim::InjectFault(fault);
    // The callback enters the list before the native registration is tried, so a failed
    // registration still leaves an entry, number 3.
    auto e = Throws([&] { bus.RegisterCallback(callback, Kind::Arrival, nullptr); });
    EXPECT_EQ(e.Type(), ErrorType::LowLevelFailure);
    EXPECT_EQ(BusAccess::KeptCallbacks(bus), 3u);

    // Even an empty callback is kept before it is refused, which makes entry 4.
    EXPECT_THROW(bus.RegisterCallback(nullptr, Kind::Arrival, nullptr), std::invalid_argument);
    EXPECT_EQ(BusAccess::KeptCallbacks(bus), 4u);
    ASSERT_NE(BusAccess::KeptCallback(bus, 2), nullptr);
    // Index 2 is the callback whose registration failed and index 3 the empty one, so the list
    // follows the order of the calls.
    EXPECT_TRUE(static_cast<bool>(*BusAccess::KeptCallback(bus, 2)));
    EXPECT_FALSE(static_cast<bool>(*BusAccess::KeptCallback(bus, 3)));

    Sim::PlugCamera(Camera(1301));
    Orlex::FlushEvents();
    EXPECT_EQ(calls.load(), 1);  // only `second` is registered
}

// A failed maintenance call must leave things as they were, so that the same call can simply be
// repeated.
TEST_F(BusEvents, InjectedFaultsOfTheMaintenanceOperations) {
    const auto g = Sim::ManagedGuid(Sim::PlugCamera(Camera(1401)));
    void* handle = bus.RegisterCallback([](void*, uint32_t) {}, Kind::Arrival, nullptr);
    struct Case {
        Sim::Operation operation;
        std::function<void()> call;
    } cases[] = {
        {Sim::Operation::BusManagerUnregisterCallback, [&] { bus.UnregisterCallback(handle); }},
        {Sim::Operation::BusManagerFireBusReset, [&] { bus.FireBusReset(g); }},
        {Sim::Operation::BusManagerRescanBus, [&] { bus.RescanBus(); }},
    };
    for (const auto& c : cases) {
        Sim::Fault fault;
        fault.operation = c.operation;
        fault.error = orlex_test::MakeError(Orlex::ErrorType::BusMasterFailed, "bus is busy", 9);
        Sim::InjectFault(fault);
        auto e = Throws(c.call);
        EXPECT_EQ(e.Type(), ErrorType::BusMasterFailed);
        EXPECT_STREQ(e.what(), "bus is busy");
        // For UnregisterCallback this also shows that the failed attempt left the handle
        // registered; otherwise the repeat would throw NotFound and fail the test.
        c.call();  // the next call goes through
    }
}
