// The delivery path of a 5 MP simulated camera: frames per second and MB/s through
// RetrieveBuffer and through the image callback bridge (with its deep copy), each beside a plain
// memcpy loop of the same frame size, and the bridge's copy alone, fresh or from the pool; heap
// allocations per frame in steady-state polling; frames lost in BufferFrames at the camera's frame
// rate; CPU per camera with 1 to 8 cameras at once.

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <Orlex/CameraBase.h>
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>
#include <OrlexManaged/Simulation.h>

#include "camera/src/CameraAccess.h"
#include "image/src/ImageAccess.h"

#include "bench/support/CountingAllocator.h"

namespace {

namespace M = OrlexManaged;
using Orlex::Simulation::ManagedGuid;
using Orlex::Simulation::StreamPacing;

constexpr uint32_t kCols = 2448;
constexpr uint32_t kRows = 2048;
constexpr size_t kFrameBytes = size_t(kCols) * kRows;

Orlex::VelGuid Plug(StreamPacing pacing, double frameRate = 30.0, uint32_t cols = kCols,
                    uint32_t rows = kRows) {
    Orlex::Simulation::CameraSpec spec;
    spec.width = cols;
    spec.height = rows;
    spec.pacing = pacing;
    spec.frameRate = frameRate;
    return Orlex::Simulation::PlugCamera(spec);
}

void Configure(M::ManagedCamera& camera, M::GrabMode mode, uint32_t buffers) {
    M::OrxConfig c = camera.GetConfiguration();
    c.grabMode(mode);
    c.numBuffers(buffers);
    c.grabTimeout(-1);
    camera.SetConfiguration(c);
}

Orlex::StreamCounters Counters(M::ManagedCamera& camera) {
    Orlex::StreamCounters s;
    M::detail::CameraAccess::GetNativeCamera(camera)->GetStreamCounters(&s);
    return s;
}

void SetRates(benchmark::State& state, size_t bytesPerItem) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerItem));
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> src(kFrameBytes, 1), dst(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kFrameBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetRates(state, kFrameBytes);
}

// Polling as fast as the camera goes: one RetrieveBuffer per iteration into one image.
void BM_RetrieveBuffer(benchmark::State& state) {
    Orlex::Simulation::UnplugAll();
    const Orlex::VelGuid guid = Plug(StreamPacing::AsFastAsPossible);
    M::ManagedCamera camera;
    camera.Connect(ManagedGuid(guid));
    Configure(camera, M::GrabMode::BufferFrames, 10);
    M::ManagedImage image;
    camera.StartCapture();
    for (int i = 0; i < 20; ++i) {  // warm-up: the image's memory and the pool settle
        camera.RetrieveBuffer(image);
    }
    const uint64_t allocationsBefore = orlex_bench::AllocationCount();
    const uint64_t droppedBefore = Counters(camera).framesDropped;
    for (auto _ : state) {
        camera.RetrieveBuffer(image);
        benchmark::DoNotOptimize(image.data());
    }
    const uint64_t allocations = orlex_bench::AllocationCount() - allocationsBefore;
    const uint64_t dropped = Counters(camera).framesDropped - droppedBefore;
    camera.StopCapture();
    camera.Disconnect();
    SetRates(state, kFrameBytes);
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
    state.counters["dropped_per_frame"] = double(dropped) / double(state.iterations());
    Orlex::Simulation::UnplugAll();
}

// The image callback bridge: each iteration waits for one more delivery, deep copy included.
void BM_CallbackBridge(benchmark::State& state) {
    Orlex::Simulation::UnplugAll();
    const Orlex::VelGuid guid = Plug(StreamPacing::AsFastAsPossible);
    M::ManagedCamera camera;
    camera.Connect(ManagedGuid(guid));
    Configure(camera, M::GrabMode::BufferFrames, 10);
    std::atomic<uint64_t> delivered{0};
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
        benchmark::DoNotOptimize(image->data());
        delivered.fetch_add(1, std::memory_order_release);
        delivered.notify_one();
    });
    uint64_t seen = 0;
    auto next = [&] {
        delivered.wait(seen, std::memory_order_acquire);
        seen = delivered.load(std::memory_order_acquire);
    };
    for (int i = 0; i < 20; ++i) {
        next();
    }
    const uint64_t first = seen;
    for (auto _ : state) {
        next();
    }
    const uint64_t frames = seen - first;
    camera.StopCapture();
    camera.Disconnect();
    // Several deliveries may land in one iteration; the rates count deliveries.
    state.SetItemsProcessed(int64_t(frames));
    state.SetBytesProcessed(int64_t(frames * kFrameBytes));
    Orlex::Simulation::UnplugAll();
}

// The bridge's own work per delivery: the deep copy into a new image and its release.
void BM_BridgeDeepCopy(benchmark::State& state) {
    Orlex::Image frame(kRows, kCols, Orlex::PixelFormat::PixelFormatRaw8,
                       Orlex::BayerTileFormat::RGGB);
    for (auto _ : state) {
        std::shared_ptr<M::ManagedImage> copy = M::detail::MakeImageCopy(frame);
        benchmark::DoNotOptimize(copy->data());
        copy->Dispose();
    }
    SetRates(state, kFrameBytes);
}

// The bridge's work per delivery as it runs: the copy into memory from the camera's pool, the
// release after the callback, and the image dropped, so the memory goes back to the pool.
void BM_BridgePooledCopy(benchmark::State& state) {
    Orlex::Image frame(kRows, kCols, Orlex::PixelFormat::PixelFormatRaw8,
                       Orlex::BayerTileFormat::RGGB);
    Orlex::ImageCopyPool pool;
    for (auto _ : state) {
        std::shared_ptr<M::ManagedImage> copy = M::detail::ImageAccess::CallbackCopy(frame, pool);
        benchmark::DoNotOptimize(copy->data());
        M::detail::ImageAccess::ReleaseAfterCallback(*copy);
    }
    SetRates(state, kFrameBytes);
}

// BufferFrames with 10 buffers at the camera's frame rate: frames lost must be 0.
void BM_BufferFramesAtFrameRate(benchmark::State& state) {
    Orlex::Simulation::UnplugAll();
    const double rate = double(state.range(0));
    const Orlex::VelGuid guid = Plug(StreamPacing::FrameRate, rate);
    M::ManagedCamera camera;
    camera.Connect(ManagedGuid(guid));
    Configure(camera, M::GrabMode::BufferFrames, 10);
    M::ManagedImage image;
    camera.StartCapture();
    for (auto _ : state) {
        camera.RetrieveBuffer(image);
    }
    const Orlex::StreamCounters s = Counters(camera);
    camera.StopCapture();
    camera.Disconnect();
    SetRates(state, kFrameBytes);
    state.counters["frames_sent"] = double(s.framesProduced);
    state.counters["frames_lost"] = double(s.framesDropped);
    Orlex::Simulation::UnplugAll();
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// N cameras at 30 frames/s, each polled by its own thread: CPU seconds per camera per second.
// Second argument: 0 for 5 MP cameras, 1 for 640 x 480.
void BM_CamerasAtOnce(benchmark::State& state) {
    Orlex::Simulation::UnplugAll();
    const auto n = static_cast<size_t>(state.range(0));
    const bool vga = state.range(1) == 1;
    std::vector<std::unique_ptr<M::ManagedCamera>> cameras;
    for (size_t i = 0; i < n; ++i) {
        cameras.push_back(std::make_unique<M::ManagedCamera>());
        cameras.back()->Connect(ManagedGuid(vga ? Plug(StreamPacing::FrameRate, 30.0, 640, 480)
                                                : Plug(StreamPacing::FrameRate)));
        Configure(*cameras.back(), M::GrabMode::BufferFrames, 10);
    }
    // One pass first, untimed: the buffer pools are allocated and touched.
    for (auto& c : cameras) {
        M::ManagedImage image;
        c->StartCapture();
        c->RetrieveBuffer(image);
        c->StopCapture();
    }
    constexpr int kFramesEach = 60;
    double cpu = 0, wall = 0;
    uint64_t lost = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds(), wall0 = WallSeconds();
        std::vector<std::thread> pollers;
        for (auto& c : cameras) {
            pollers.emplace_back([&camera = *c] {
                M::ManagedImage image;
                camera.StartCapture();
                for (int f = 0; f < kFramesEach; ++f) {
                    camera.RetrieveBuffer(image);
                }
                camera.StopCapture();
            });
        }
        for (auto& t : pollers) {
            t.join();
        }
        cpu += ProcessCpuSeconds() - cpu0;
        wall += WallSeconds() - wall0;
        for (auto& c : cameras) {
            lost += Counters(*c).framesDropped;
        }
    }
    for (auto& c : cameras) {
        c->Disconnect();
    }
    state.counters["cpu_per_camera_per_s"] = cpu / wall / double(n);
    state.counters["frames_lost"] = double(lost);
    Orlex::Simulation::UnplugAll();
}

}  // namespace

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RetrieveBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CallbackBridge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgeDeepCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgePooledCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferFramesAtFrameRate)
    ->Arg(60)
    ->Arg(500)
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CamerasAtOnce)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->ArgNames({"cameras", "vga"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
