// Camera events through the wrapper's event bridge, the device library's event thread and the
// simulated firmware: what a frame reports, per-name and all-events dispatch, null names, the
// refusals, the bridge's lifetime, exceptions thrown by event callbacks, slow callbacks during
// capture, the end of a camera object, and injected faults.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Orlex/Events.h>
#include <OrlexManaged/OrlexManaged.h>
#include <OrlexManaged/Simulation.h>

#include "tests/support/SimFixture.h"
#include "tests/support/Throws.h"

namespace {

using orlex_test::Throws;

namespace M = OrlexManaged;
namespace Sim = Orlex::Simulation;
using std::optional;
using std::string;

// Shows the protected fields the bridge's lifetime is stated in.
class EventCamera : public M::ManagedCamera {
  public:
    // m_p and the delegate are exposed separately because the tests expect both to be null once
    // the last registration has gone, and compare m_p values to see whether a bridge was kept.
    M::ManagedCameraEventCallbackDelegate bridge() const { return m_p; }
    bool hasBridge() const { return m_internalCameraEventDelegate != nullptr; }
};

// One callback call flattened to plain values, so a test can check it later on its own thread.
struct Seen {
    string tag;  // which options object
    optional<string> name;
    uint64_t id;
    uint64_t timestamp;
    // Kept for comparing identity, not for reading through: Take() drops the references that kept
    // the object alive.
    const M::ManagedEventCallbackData* data;
    bool onEventThread;
};

// Callbacks push from the event thread while the test reads from its own, so the mutex guards both
// vectors.
class Collector {
  public:
    // Builds options whose callback records into this collector. A nullopt name is passed on as a
    // null name, and the tag tells apart registrations that share a name.
    std::shared_ptr<M::ManagedEventOptions> Options(optional<string> name, string tag) {
        auto opts = std::make_shared<M::ManagedEventOptions>();
        opts->EventName = std::move(name);
        // The tag is captured by copy since the parameter is gone by the time an event arrives.
        opts->EventCallbackFcn = [this, tag](std::shared_ptr<M::ManagedEventCallbackData> d) {
            std::lock_guard lock(mutex);
            // OnEventThread() has to be asked inside the callback, as it answers for the calling
            // thread.
            seen.push_back({tag, d->EventName, d->EventID, d->EventTimestamp, d.get(),
                            Orlex::OnEventThread()});
            // Holding each data object stops its address from being reused, so two equal `data`
            // pointers in one batch mean one shared object.
            keep.push_back(d);
        };
        return opts;
    }
    std::vector<Seen> Take() {
        // Flush before locking: the callbacks need this same mutex, so waiting for them while
        // holding it could never finish.
        Orlex::FlushEvents();
        std::lock_guard lock(mutex);
        keep.clear();
        // Handing the vector over leaves it empty, so each Take() returns just what arrived since
        // the previous one.
        return std::exchange(seen, {});
    }
    // Goes through Take(), so it flushes and consumes the batch as well. A record becomes
    // "tag:name", for example "all:ExposureStart", or "all:<null>" for an event without a name.
    std::vector<string> Tags() {
        std::vector<string> tags;
        for (const auto& s : Take()) {
            tags.push_back(s.tag + ":" + s.name.value_or("<null>"));
        }
        return tags;
    }

  private:
    std::mutex mutex;
    std::vector<Seen> seen;
    std::vector<std::shared_ptr<M::ManagedEventCallbackData>> keep;  // so addresses stay unique
};

// Compared as a whole string, so a change in the wrapper's wording fails these tests.
constexpr const char* kNotRegistered =
    "Could not de-register event. Likely due to it not being registered.";

}  // namespace

class CameraEvents : public orlex_test::SimFixture {
  protected:
    // The camera is plugged in before its identifier is converted and connected. Tests start
    // connected, with nothing registered.
    void SetUp() override {
        SimFixture::SetUp();
        Sim::CameraSpec spec;
        spec.width = 32;
        spec.height = 8;
        // With manual pacing frames come from ProduceFrames alone, which is what lets the tests
        // expect exact event counts.
        spec.pacing = Sim::StreamPacing::Manual;
        native = Sim::PlugCamera(spec);
        guid = Sim::ManagedGuid(native);
        camera.Connect(guid);
    }
    // The ASSERT leaves this helper and not the calling test, which carries on after a failed
    // raise.
    void Raise(const char* name, uint64_t id = 77) {
        ASSERT_TRUE(Sim::RaiseCameraEvent(native, name, id));
    }

    // The same camera under two identifiers: simulation calls take the native one, Connect takes
    // the managed one.
    Orlex::VelGuid native;
    M::ManagedVelGuid guid;
    EventCamera camera;
    Collector collector;
};

TEST_F(CameraEvents, EachFrameReportsItsEventsInOrderOnTheEventThread) {
    camera.RegisterAllEvents(collector.Options(std::nullopt, "all"));
    camera.RegisterEvent(collector.Options("ExposureEnd", "end"));
    camera.StartCapture();
    ASSERT_EQ(Sim::ProduceFrames(native, 2), 2u);
    camera.StopCapture();
    const auto seen = collector.Take();
    // Each frame raises three events. ExposureEnd has two listeners and the others one, so a frame
    // gives 1 + 2 + 1 = 4 records and two frames give 8.
    const std::vector<std::pair<string, uint64_t>> expected = {
        {"ExposureStart", 0x9001},    {"ExposureEnd", 0x9002},     {"ExposureEnd", 0x9002},
        {"FrameTransferEnd", 0x9003}, {"ExposureStart", 0x9001},   {"ExposureEnd", 0x9002},
        {"ExposureEnd", 0x9002},      {"FrameTransferEnd", 0x9003}};
    ASSERT_EQ(seen.size(), expected.size());
    uint64_t last = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].name, expected[i].first) << i;
        EXPECT_EQ(seen[i].id, expected[i].second) << i;
        EXPECT_TRUE(seen[i].onEventThread) << i;
        EXPECT_GE(seen[i].timestamp, last) << i;  // the camera's clock does not go back
        last = seen[i].timestamp;
    }
    // The per-name registration first, then the all-events one, with the same data object.
    EXPECT_EQ(seen[1].tag, "end");
    EXPECT_EQ(seen[2].tag, "all");
    EXPECT_EQ(seen[1].data, seen[2].data);
    // Records 0 and 1 come from different events, so they must not share a data object.
    EXPECT_NE(seen[0].data, seen[1].data);
}

TEST_F(CameraEvents, DispatchByNameNullNameAndAllEvents) {
    // "a" and "b" share a name and are expected in the order they were registered.
    camera.RegisterEvent(collector.Options("ExposureStart", "a"));
    camera.RegisterEvent(collector.Options("ExposureStart", "b"));
    camera.RegisterEvent(collector.Options(std::nullopt, "null"));
    // This one object goes into both tables. For its own name it is called twice: first by name,
    // ahead of "all", then again in its turn among the all-events registrations.
    auto both = collector.Options("TemperatureWarning", "both");
    camera.RegisterEvent(both);
    // The name on an all-events registration does not filter: "all" is expected for each event
    // raised below.
    camera.RegisterAllEvents(collector.Options("ignored", "all"));
    camera.RegisterAllEvents(both);
    struct Case {
        const char* raised;
        std::vector<string> expected;
    } cases[] = {
        {"ExposureStart",
         {"a:ExposureStart", "b:ExposureStart", "all:ExposureStart", "both:ExposureStart"}},
        {nullptr, {"null:<null>", "all:<null>", "both:<null>"}},
        {"NoSuchEvent", {"all:NoSuchEvent", "both:NoSuchEvent"}},
        {"TemperatureWarning",
         {"both:TemperatureWarning", "all:TemperatureWarning", "both:TemperatureWarning"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raised ? c.raised : "null");
        Raise(c.raised);
        EXPECT_EQ(collector.Tags(), c.expected);
    }
    // One DeregisterEvent removes only the first of a shared name, found by name alone.
    auto other = std::make_shared<M::ManagedEventOptions>();
    // This object was never registered and has no callback, so the name is all that can match. "a"
    // was registered first and goes; "b" stays.
    other->EventName = "ExposureStart";
    camera.DeregisterEvent(other);
    Raise("ExposureStart");
    EXPECT_EQ(collector.Tags(),
              (std::vector<string>{"b:ExposureStart", "all:ExposureStart", "both:ExposureStart"}));
    // The null name is a name like any other.
    camera.DeregisterEvent(std::make_shared<M::ManagedEventOptions>());
    Raise(nullptr);
    EXPECT_EQ(collector.Tags(), (std::vector<string>{"all:<null>", "both:<null>"}));
    // The simulated firmware raises this one with its own id, not the 77 that Raise() passes. The
    // three records are "both" by name, "all", and "both" again.
    ASSERT_TRUE(Sim::RaiseTemperatureWarning(native));
    const auto warning = collector.Take();
    ASSERT_EQ(warning.size(), 3u);
    EXPECT_EQ(warning[0].id, 0x9010u);
}

TEST_F(CameraEvents, DeregisteringWhatIsNotRegisteredThrowsWithoutANativeCall) {
    // This name is in the all-events table, which DeregisterEvent must not search: asking for
    // "ExposureStart" below still throws.
    camera.RegisterAllEvents(collector.Options("ExposureStart", "all"));
    // A planned fault of the native deregistration stays planned: no native call was made.
    Sim::Fault fault;
    fault.operation = Sim::Operation::CameraDeregisterEvent;
    Sim::InjectFault(fault);
    for (optional<string> name : {optional<string>("ExposureStart"), optional<string>()}) {
        auto opts = std::make_shared<M::ManagedEventOptions>();
        opts->EventName = name;
        auto e = Throws([&] { camera.DeregisterEvent(opts); });
        EXPECT_STREQ(e.what(), kNotRegistered);
    }
    // The fault would have been used up by a native deregistration, so one still pending shows
    // that the wrapper refused from its own table.
    EXPECT_EQ(Sim::PendingFaults(), 1u);
    Raise("ExposureStart");
    EXPECT_EQ(collector.Tags(), (std::vector<string>{"all:ExposureStart"}));
}

TEST_F(CameraEvents, RegistrationsAreRefusedClearly) {
    // Registering checks the name against what the camera offers, and the message quotes the
    // refused name. Raising an unknown name is a different matter: all-events registrations do
    // hear it.
    auto e = Throws([&] { camera.RegisterEvent(collector.Options("ExposureBegin", "x")); });
    EXPECT_EQ(e.Type(), M::ErrorType::NotFound);
    EXPECT_NE(string(e.what()).find("'ExposureBegin'"), string::npos) << e.what();

    EXPECT_THROW(camera.RegisterEvent(nullptr), std::invalid_argument);
    EXPECT_THROW(camera.RegisterAllEvents(nullptr), std::invalid_argument);
    EXPECT_THROW(camera.DeregisterEvent(nullptr), std::invalid_argument);
    auto twice = collector.Options("ExposureEnd", "twice");
    camera.RegisterEvent(twice);
    // The same object may not enter one table twice. Different objects with the same name may, as
    // "a" and "b" do in the dispatch test.
    EXPECT_THROW(camera.RegisterEvent(twice), std::invalid_argument);
    camera.RegisterAllEvents(twice);  // the other table

    EventCamera unconnected;
    EXPECT_EQ(
        Throws([&] { unconnected.RegisterEvent(collector.Options("ExposureEnd", "u")); }).Type(),
        M::ErrorType::NotConnected);
    // A refused first registration must not leave a bridge behind.
    EXPECT_FALSE(unconnected.hasBridge());
    M::ManagedCamera disconnected;
    disconnected.Connect(guid);
    disconnected.Disconnect();
    EXPECT_EQ(Throws([&] { disconnected.RegisterAllEvents(collector.Options({}, "d")); }).Type(),
              M::ErrorType::NotConnected);
}

// The first registration in either table creates the bridge, later ones reuse it, and removing the
// last one from both tables releases it.
TEST_F(CameraEvents, TheBridgeLivesWhileRegistrationsDo) {
    EXPECT_FALSE(camera.hasBridge());
    auto named = collector.Options("ExposureStart", "named");
    camera.RegisterEvent(named);
    const auto first = camera.bridge();
    ASSERT_NE(first, nullptr);
    camera.RegisterAllEvents(collector.Options({}, "all"));
    EXPECT_EQ(camera.bridge(), first);
    camera.DeregisterEvent(named);  // an all-events registration remains
    EXPECT_EQ(camera.bridge(), first);
    // Deregistering twice throws even though the bridge is still up for the all-events
    // registration.
    EXPECT_EQ(Throws([&] { camera.DeregisterEvent(named); }).what(), string(kNotRegistered));
    camera.DeregisterAllEvents();
    EXPECT_FALSE(camera.hasBridge());
    EXPECT_EQ(camera.bridge(), nullptr);
    Raise("ExposureStart");
    EXPECT_TRUE(collector.Tags().empty());

    camera.RegisterEvent(named);
    EXPECT_NE(camera.bridge(), nullptr);
    camera.DeregisterEvent(named);  // the last registration
    EXPECT_EQ(camera.bridge(), nullptr);
    // Registers once more so that `camera` has a live bridge to compare with the second camera's.
    camera.RegisterEvent(named);
    EXPECT_NE(camera.bridge(), nullptr);

    // Each camera object has its own bridge address, and each hears only its own camera.
    Sim::CameraSpec spec;
    spec.width = 8;
    spec.height = 8;
    const auto otherNative = Sim::PlugCamera(spec);
    EventCamera other;
    other.Connect(Sim::ManagedGuid(otherNative));
    other.RegisterEvent(collector.Options("ExposureStart", "other"));
    EXPECT_NE(other.bridge(), camera.bridge());
    Raise("ExposureStart");
    ASSERT_TRUE(Sim::RaiseCameraEvent(otherNative, "ExposureStart", 1));
    EXPECT_EQ(collector.Tags(),
              (std::vector<string>{"named:ExposureStart", "other:ExposureStart"}));
}

TEST_F(CameraEvents, ExceptionsStayOffTheEventThreadAndTheOthersStillRun) {
    std::atomic<int> after{0};
    auto thrower = std::make_shared<M::ManagedEventOptions>();
    thrower->EventName = "ExposureStart";
    // Registered by name, so it runs before the all-events counter. The counter reaching 2 shows
    // that the throw did not stop the rest of the dispatch.
    thrower->EventCallbackFcn = [](auto) { throw std::runtime_error("event callback broke"); };
    camera.RegisterEvent(thrower);
    auto counter = std::make_shared<M::ManagedEventOptions>();
    counter->EventCallbackFcn = [&](auto) { ++after; };
    camera.RegisterAllEvents(counter);
    // The report is written from the event thread, so capturing starts before the first event and
    // ends after the flush.
    testing::internal::CaptureStderr();
    Raise("ExposureStart");
    Raise("ExposureStart");
    Orlex::FlushEvents();
    const string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(after.load(), 2);
    EXPECT_NE(err.find("camera event callback of registration"), string::npos) << err;
    // Two events throw but the text may appear once: equal first and last positions rule out a
    // second report. The check after this one is needed because both searches also agree when the
    // text is absent.
    EXPECT_EQ(err.find("event callback broke"), err.rfind("event callback broke")) << err;
    EXPECT_NE(err.find("event callback broke"), string::npos) << err;
}

TEST_F(CameraEvents, ASlowEventCallbackCostsNoFrame) {
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by `mutex`. Once true it stays true, so later callbacks pass the wait without
    // blocking.
    bool open = false;
    std::atomic<int> calls{0};
    auto slow = std::make_shared<M::ManagedEventOptions>();
    slow->EventCallbackFcn = [&](auto) {
        ++calls;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    };
    camera.RegisterAllEvents(slow);
    M::OrxConfig config = camera.GetConfiguration();
    config.grabMode(M::GrabMode::BufferFrames);
    // Eight buffers leave room for the 1 + 4 = 5 frames produced before the first retrieval.
    config.numBuffers(8);
    camera.SetConfiguration(config);
    camera.StartCapture();
    // The first event's callback blocks the event thread; the stream goes on regardless.
    EXPECT_EQ(Sim::ProduceFrames(native, 1), 1u);
    // Waits until the callback has been entered, so the next four frames are produced while the
    // event thread is known to be held.
    while (calls.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Sim::ProduceFrames(native, 4), 4u);
    M::ManagedImage image;
    // All five frames are retrieved while the first callback is still waiting; the count of 1
    // afterwards confirms that no other event got through.
    for (int i = 0; i < 5; ++i) {
        camera.RetrieveBuffer(image);
    }
    EXPECT_EQ(calls.load(), 1);
    {
        // Changing the flag under the mutex keeps the waiter from missing the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard lock(mutex);
        open = true;
    }
    cv.notify_all();
    camera.StopCapture();
    Orlex::FlushEvents();
    // Five frames with three events each make 15 calls, so the events raised during the block were
    // queued.
    EXPECT_EQ(calls.load(), 15);  // three per frame, none lost
    EXPECT_EQ(Orlex::GetEventCounters(&native).dropped, 0u);
}

TEST_F(CameraEvents, ACameraObjectEndsItsRegistrationsEvenFromItsOwnCallback) {
    std::atomic<int> calls{0};
    {
        // Destroyed with its registration still in place. If that registration survived, the total
        // at the end would exceed 11.
        M::ManagedCamera gone;
        gone.Connect(guid);
        auto opts = std::make_shared<M::ManagedEventOptions>();
        opts->EventCallbackFcn = [&](auto) { ++calls; };
        gone.RegisterAllEvents(opts);
    }
    auto doomed = std::make_unique<M::ManagedCamera>();
    doomed->Connect(guid);
    auto self = std::make_shared<M::ManagedEventOptions>();
    self->EventCallbackFcn = [&](auto data) {
        ++calls;
        // Destroys the camera from inside its own callback, on the event thread, so the destructor
        // cannot wait for this callback to return.
        doomed.reset();
        EXPECT_TRUE(data->EventName.has_value());  // the data outlives the camera object
    };
    doomed->RegisterAllEvents(self);
    auto second = std::make_shared<M::ManagedEventOptions>();
    second->EventCallbackFcn = [&](auto) { calls += 10; };
    doomed->RegisterAllEvents(second);  // runs after `self`, in the same event
    Raise("ExposureStart");
    Raise("ExposureStart");
    Orlex::FlushEvents();
    // The first event gives 1 from `self` and 10 from `second`, which still runs although the
    // camera object has gone. The second event adds nothing.
    EXPECT_EQ(calls.load(), 11);
    EXPECT_EQ(doomed, nullptr);
}

TEST_F(CameraEvents, InjectedFaultsLeaveTheTablesAsTheyWere) {
    auto opts = collector.Options("ExposureStart", "x");
    // The order matters: both registrations come first so that the two deregistrations have
    // something to remove.
    struct Case {
        Sim::Operation operation;
        std::function<void()> call;
    } cases[] = {
        {Sim::Operation::CameraRegisterEvent, [&] { camera.RegisterEvent(opts); }},
        {Sim::Operation::CameraRegisterAllEvents, [&] { camera.RegisterAllEvents(opts); }},
        {Sim::Operation::CameraDeregisterEvent, [&] { camera.DeregisterEvent(opts); }},
        {Sim::Operation::CameraDeregisterAllEvents, [&] { camera.DeregisterAllEvents(); }},
    };
    for (const auto& c : cases) {
        Sim::Fault fault;
        fault.operation = c.operation;
        fault.device = native;
        fault.error = orlex_test::MakeError(Orlex::ErrorType::RegisterFailed, "event unit", 4);
        Sim::InjectFault(fault);
        EXPECT_EQ(Throws(c.call).Type(), M::ErrorType::RegisterFailed);
        // The fault is used up, so the same call must now succeed. Had the failed try left a
        // registration behind, the retry would be refused as a duplicate; had it removed one, the
        // retry would throw as not registered.
        c.call();
    }
    // Each registration and deregistration took effect once, on its second try.
    EXPECT_FALSE(camera.hasBridge());
    Raise("ExposureStart");
    EXPECT_TRUE(collector.Tags().empty());
}
