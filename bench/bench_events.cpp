// Event delivery through the whole stack: the latency from Unplug to the removal callback and
// from a frame's exposure end to its camera event (median and 99th percentile over the
// iterations), and 10,000 camera events a second delivered while a 5 MP camera captures at
// 30 frames a second. There is no peer library for these; the goals are absolute (under 1 ms;
// no event and no frame lost).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <Orlex/Camera.h>
#include <Orlex/Events.h>
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>
#include <OrlexManaged/Simulation.h>

namespace {

namespace M = OrlexManaged;
namespace Sim = Orlex::Simulation;
using Clock = std::chrono::steady_clock;

// Both benchmark threads and callbacks read this monotonic clock, so a reading taken in a callback
// can be subtracted from one taken here.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Median and 99th percentile of the samples, in microseconds, as counters.
void Report(benchmark::State& state, std::vector<double> ns) {
    // An empty vector has no back() and its size() - 1 would wrap around, so nothing is reported
    // for it.
    if (ns.empty()) {
        return;
    }
    std::sort(ns.begin(), ns.end());
    // The indexes rely on the sort above: with 2000 samples the median is element 1000 and the
    // 99th percentile element 1980, leaving 19 slower samples above it.
    state.counters["median_us"] = ns[ns.size() / 2] / 1e3;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1e3;
    state.counters["max_us"] = ns.back() / 1e3;
}

Sim::CameraSpec SmallCamera() {
    Sim::CameraSpec spec;
    spec.width = 16;
    spec.height = 8;
    spec.pacing = Sim::StreamPacing::Manual;
    return spec;
}

// Zero in calledAt means "not called yet": the callback overwrites it with the time of the call
// and wakes this thread, which blocks until the value changes.
void BM_UnplugToRemovalCallback(benchmark::State& state) {
    Sim::UnplugAll();
    M::ManagedBusManager bus;
    std::atomic<int64_t> calledAt{0};
    bus.RegisterCallback(
        [&](void*, uint32_t) {
            calledAt.store(NowNs());
            calledAt.notify_one();
        },
        M::ManagedCallbackType::Removal, nullptr);
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        const auto guid = Sim::PlugCamera(SmallCamera());
        // Events still pending from the plug are drained first, so they don't run inside the
        // measured interval.
        Orlex::FlushEvents();
        // This has to precede Unplug; with the previous iteration's time still stored, the wait
        // would return at once and give a negative latency.
        calledAt.store(0);
        state.ResumeTiming();
        const int64_t start = NowNs();
        Sim::Unplug(guid);
        // The wait compares the value before sleeping, so a callback that ran during Unplug is not
        // missed.
        calledAt.wait(0);
        const double ns = static_cast<double>(calledAt.load() - start);
        samples.push_back(ns);
        // Manual time is given in seconds: 50,000 ns becomes 0.00005.
        state.SetIterationTime(ns / 1e9);
    }
    Report(state, std::move(samples));
}
BENCHMARK(BM_UnplugToRemovalCallback)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// The sentinel is -1 here because a latency of 0 is a valid result. The callback computes the
// latency itself, and this thread only waits for it.
void BM_ExposureEndToCameraEvent(benchmark::State& state) {
    Sim::UnplugAll();
    const auto native = Sim::PlugCamera(SmallCamera());
    M::ManagedCamera camera;
    camera.Connect(Sim::ManagedGuid(native));
    std::atomic<int64_t> latency{-1};
    auto opts = std::make_shared<M::ManagedEventOptions>();
    opts->EventName = "ExposureEnd";
    opts->EventCallbackFcn = [&](std::shared_ptr<M::ManagedEventCallbackData> data) {
        // Both operands are on the camera's clock, so no conversion to the host clock enters the
        // result.
        latency.store(static_cast<int64_t>(Sim::CameraClockNow(native) - data->EventTimestamp));
        latency.notify_one();
    };
    camera.RegisterEvent(opts);
    camera.StartCapture();
    M::ManagedImage image;
    std::vector<double> samples;
    for (auto _ : state) {
        latency.store(-1);
        Sim::ProduceFrames(native, 1);
        latency.wait(-1);
        const double ns = static_cast<double>(latency.load());
        samples.push_back(ns);
        state.SetIterationTime(ns / 1e9);
        state.PauseTiming();
        // Each iteration takes out the one frame it produced, outside the measured latency, so
        // frames don't pile up over the run.
        camera.RetrieveBuffer(image);
        state.ResumeTiming();
    }
    camera.StopCapture();
    // The callback refers to locals of this function, so it is removed while they still exist.
    camera.DeregisterAllEvents();
    Report(state, std::move(samples));
}
BENCHMARK(BM_ExposureEndToCameraEvent)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// One second of 10,000 camera events (from a second camera) while a 5 MP camera streams at
// 30 frames a second into a RetrieveBuffer loop.
void BM_EventsDuringCapture(benchmark::State& state) {
    Sim::UnplugAll();
    Sim::CameraSpec big;  // 2448 x 2048 Bayer 8 bit, 5 MP
    big.frameRate = 30.0;
    const auto bigGuid = Sim::PlugCamera(big);
    const auto source = Sim::PlugCamera(SmallCamera());
    M::ManagedCamera events;
    events.Connect(Sim::ManagedGuid(source));
    std::atomic<uint64_t> delivered{0};
    auto opts = std::make_shared<M::ManagedEventOptions>();
    opts->EventCallbackFcn = [&](auto) { delivered.fetch_add(1, std::memory_order_relaxed); };
    events.RegisterAllEvents(opts);

    constexpr uint64_t kEvents = 10000;
    uint64_t raised = 0, framesDropped = 0, framesDelivered = 0;
    // Taken before the loop so that the reported drops are only those added during it.
    const uint64_t droppedBefore = Orlex::GetEventCounters(&source).dropped;
    for (auto _ : state) {
        Orlex::Camera capture;
        capture.Connect(&bigGuid);
        Orlex::OrxConfig config;
        // The current configuration is read first, so fields not set below keep their values.
        capture.GetConfiguration(&config);
        config.grabMode = Orlex::GrabMode::BufferFrames;
        config.numBuffers = 10;
        config.grabTimeout = 1000;
        capture.SetConfiguration(&config);
        capture.StartCapture();
        std::atomic<bool> stop{false};
        std::thread consumer([&] {
            Orlex::Image image;
            while (!stop.load()) {
                capture.RetrieveBuffer(&image);
            }
        });
        delivered.store(0);
        const auto start = Clock::now();
        for (uint64_t i = 0; i < kEvents; ++i) {
            // Deadlines count from start, not from the last event: event 9999 is due at 999,900
            // µs. A late wake-up therefore doesn't accumulate, as overdue events are raised
            // without sleeping.
            std::this_thread::sleep_until(start + std::chrono::microseconds(100 * i));
            Sim::RaiseCameraEvent(source, "Test", i);
        }
        // Queued events must be delivered before the count is compared with kEvents below.
        Orlex::FlushEvents();
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
        stop = true;
        // The consumer uses capture and stop by reference and tests stop only between retrievals,
        // so it is joined before capture is stopped and destroyed.
        consumer.join();
        capture.StopCapture();
        Orlex::StreamCounters counters;
        capture.GetStreamCounters(&counters);
        framesDropped += counters.framesDropped;
        framesDelivered += counters.framesDelivered;
        raised += kEvents;
        // A lost event fails the benchmark, while dropped frames only show in the counters.
        if (delivered.load() != kEvents) {
            state.SkipWithError("events were lost");
        }
    }
    state.counters["events_raised"] = static_cast<double>(raised);
    // Unlike the raised total, this is reset in each iteration, so it covers the last one only.
    state.counters["events_delivered_last"] = static_cast<double>(delivered.load());
    state.counters["events_dropped"] =
        static_cast<double>(Orlex::GetEventCounters(&source).dropped - droppedBefore);
    state.counters["frames_delivered"] = static_cast<double>(framesDelivered);
    state.counters["frames_dropped"] = static_cast<double>(framesDropped);
    events.DeregisterAllEvents();
}
// One iteration already lasts a second; real time is used because this thread spends much of it
// asleep.
BENCHMARK(BM_EventsDuringCapture)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
