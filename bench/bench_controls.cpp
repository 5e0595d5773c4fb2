// Camera controls through the wrapper, the device library and the simulated camera's registers:
// GetProperty and SetProperty round trips per second beside a raw register read of the same
// register; a 5 MP BufferFrames capture at 30 fps with Gain set 1000 times a second beside the
// same capture at a fixed Gain (frames lost and process CPU per second of capture); and the time
// per frame of a 640 x 480 Format7 region beside the full 5 MP frame.

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <Orlex/CameraBase.h>
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>
#include <OrlexManaged/Simulation.h>

#include "camera/src/CameraAccess.h"

namespace {

namespace M = OrlexManaged;
using Orlex::Simulation::ManagedGuid;
using Orlex::Simulation::StreamPacing;

Orlex::VelGuid Plug(StreamPacing pacing, uint32_t cols, uint32_t rows) {
    Orlex::Simulation::CameraSpec spec;
    spec.width = cols;
    spec.height = rows;
    spec.pacing = pacing;
    spec.frameRate = 30.0;
    return Orlex::Simulation::PlugCamera(spec);
}

M::CameraProperty Gain(uint32_t value) {
    M::CameraProperty p(M::PropertyType::Gain);
    p.present(true);
    p.onOff(true);
    p.valueA(value);
    return p;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The baseline: one register read through the same stack.
void BM_ReadRegister(benchmark::State& state) {
    Orlex::Simulation::UnplugAll();
    M::ManagedCamera camera;
    camera.Connect(ManagedGuid(Plug(StreamPacing::Manual, 64, 64)));
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += camera.ReadRegister(0x820);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    Orlex::Simulation::UnplugAll();
}

void BM_GetProperty(benchmark::State& state) {
    Orlex::Simulation::UnplugAll();
    M::ManagedCamera camera;
    camera.Connect(ManagedGuid(Plug(StreamPacing::Manual, 64, 64)));
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += camera.GetProperty(M::PropertyType::Gain).valueA();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    Orlex::Simulation::UnplugAll();
}

// A set and the get that reads it back: the round trip an application makes.
void BM_SetGetProperty(benchmark::State& state) {
    Orlex::Simulation::UnplugAll();
    M::ManagedCamera camera;
    camera.Connect(ManagedGuid(Plug(StreamPacing::Manual, 64, 64)));
    uint32_t k = 0;
    for (auto _ : state) {
        camera.SetProperty(Gain(k & 255));
        if (camera.GetProperty(M::PropertyType::Gain).valueA() != (k & 255)) {
            state.SkipWithError("the value read back differs");
            break;
        }
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
    Orlex::Simulation::UnplugAll();
}

// One iteration: one second of a 5 MP capture at 30 fps in BufferFrames, retrieved as it comes.
// With `changes`, another thread sets Gain 1000 times a second meanwhile, alternating two values
// so that every write is a change; without, Gain stays at one of them. Counters: frames
// received and lost per second, and the process CPU per second of capture.
void BM_Capture5MPGain(benchmark::State& state) {
    const bool changes = state.range(0) != 0;
    Orlex::Simulation::UnplugAll();
    const Orlex::VelGuid guid = Plug(StreamPacing::FrameRate, 2448, 2048);
    M::ManagedCamera camera;
    camera.Connect(ManagedGuid(guid));
    M::OrxConfig c = camera.GetConfiguration();
    c.grabMode(M::GrabMode::BufferFrames);
    c.numBuffers(30);
    c.grabTimeout(-1);
    camera.SetConfiguration(c);
    camera.SetProperty(Gain(40));
    M::ManagedImage image;
    double frames = 0, lost = 0, cpu = 0, wall = 0, writes = 0;
    for (auto _ : state) {
        camera.StartCapture();
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> written{0};
        std::thread setter;
        if (changes) {
            setter = std::thread([&] {
                auto due = std::chrono::steady_clock::now();
                for (uint32_t k = 0; !stop.load(); ++k) {
                    camera.SetProperty(Gain(40 + (k & 1)));
                    ++written;
                    due += std::chrono::milliseconds(1);
                    std::this_thread::sleep_until(due);
                }
            });
        }
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 30; ++i) {
            camera.RetrieveBuffer(image);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += CpuSeconds() - cpu0;
        wall += seconds;
        stop = true;
        if (setter.joinable()) {
            setter.join();
        }
        camera.StopCapture();
        Orlex::StreamCounters s;
        M::detail::CameraAccess::GetNativeCamera(camera)->GetStreamCounters(&s);
        frames += 30;
        lost += double(s.framesDropped);
        writes += double(written.load());
    }
    state.counters["frames"] = frames;
    state.counters["lost"] = lost;
    state.counters["cpu_per_s"] = wall > 0 ? cpu / wall : 0;
    state.counters["gain_writes_per_s"] = wall > 0 ? writes / wall : 0;
    Orlex::Simulation::UnplugAll();
}

// Frames as fast as the camera makes them, retrieved into one image: the full 5 MP sensor, or a
// 640 x 480 Format7 region of it (at an odd offset, so the region's Bayer phase differs). Time per
// frame; the region's "share" counter is its pixels' share of the full frame.
void BM_Frames5MP(benchmark::State& state) {
    const bool region = state.range(0) != 0;
    Orlex::Simulation::UnplugAll();
    M::ManagedCamera camera;
    camera.Connect(ManagedGuid(Plug(StreamPacing::AsFastAsPossible, 2448, 2048)));
    if (region) {
        M::Format7ImageSettings s;
        s.mode(M::Mode::Mode0);
        s.offsetX(901);
        s.offsetY(601);
        s.width(640);
        s.height(480);
        s.pixelFormat(M::PixelFormat::PixelFormatRaw8);
        camera.SetFormat7Configuration(s, 100.0f);
    }
    M::OrxConfig c = camera.GetConfiguration();
    c.grabMode(M::GrabMode::DropFrames);
    c.grabTimeout(-1);
    camera.SetConfiguration(c);
    camera.StartCapture();
    M::ManagedImage image;
    for (int i = 0; i < 3; ++i) {
        camera.RetrieveBuffer(image);  // warm
    }
    for (auto _ : state) {
        camera.RetrieveBuffer(image);
    }
    camera.StopCapture();
    if (image.rows() != (region ? 480u : 2048u)) {
        state.SkipWithError("the frame has the wrong size");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["share"] = region ? 640.0 * 480.0 / (2448.0 * 2048.0) : 1.0;
    Orlex::Simulation::UnplugAll();
}

}  // namespace

BENCHMARK(BM_Frames5MP)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadRegister);
BENCHMARK(BM_GetProperty);
BENCHMARK(BM_SetGetProperty);
BENCHMARK(BM_Capture5MPGain)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
