// The packetised GigE stream of a 5 MP simulated camera: frames per second and MB/s through
// RetrieveBuffer at 1500 and 9000 byte packets, beside a plain memcpy of the same frame and the
// same camera on USB 3 (whose frames are not packetised), all in one run; and recovery with 1 %
// of the packets lost, with and without packet resend (frames corrupt and resends per frame).
//
// Threads: the camera's stream thread packetises and assembles, the benchmark's thread
// retrieves (two threads; run under `taskset -c 9` for one core, `-c 9-10` for two). memcpy is
// one thread.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>
#include <OrlexManaged/Simulation.h>

namespace {

namespace M = OrlexManaged;
namespace Sim = Orlex::Simulation;

constexpr uint32_t kCols = 2448;
constexpr uint32_t kRows = 2048;
constexpr size_t kFrameBytes = size_t(kCols) * kRows;

Orlex::VelGuid Plug(Orlex::InterfaceType type) {
    Sim::CameraSpec spec;
    spec.interfaceType = type;
    spec.width = kCols;
    spec.height = kRows;
    spec.pacing = Sim::StreamPacing::AsFastAsPossible;
    return Sim::PlugCamera(spec);
}

void Configure(M::ManagedCameraBase& camera) {
    M::OrxConfig c = camera.GetConfiguration();
    c.grabMode(M::GrabMode::BufferFrames);
    c.numBuffers(10);
    c.grabTimeout(-1);
    camera.SetConfiguration(c);
}

void SetRates(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> src(kFrameBytes, 1), dst(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kFrameBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetRates(state);
}

// Polls `camera` as fast as it streams; every frame must arrive whole.
void Poll(benchmark::State& state, M::ManagedCameraBase& camera) {
    M::ManagedImage image;
    camera.StartCapture();
    for (int i = 0; i < 10; ++i) {  // warm-up: the image's memory and the pool settle
        camera.RetrieveBuffer(image);
    }
    uint64_t incomplete = 0;
    for (auto _ : state) {
        camera.RetrieveBuffer(image);
        incomplete += image.receivedDataSize() != kFrameBytes ? 1 : 0;
        benchmark::DoNotOptimize(image.data());
    }
    camera.StopCapture();
    SetRates(state);
    state.counters["incomplete_per_frame"] = double(incomplete) / double(state.iterations());
}

void BM_Usb3Stream(benchmark::State& state) {
    Sim::UnplugAll();
    const Orlex::VelGuid guid = Plug(Orlex::InterfaceType::Usb3);
    M::ManagedCamera camera;
    camera.Connect(Sim::ManagedGuid(guid));
    Configure(camera);
    Poll(state, camera);
    camera.Disconnect();
    Sim::UnplugAll();
}

// Argument: the packet size, headers included.
void BM_GigEStream(benchmark::State& state) {
    Sim::UnplugAll();
    const Orlex::VelGuid guid = Plug(Orlex::InterfaceType::GigE);
    Sim::SetGigEPathMtu(guid, 9000);
    M::ManagedGigECamera camera;
    camera.Connect(Sim::ManagedGuid(guid));
    Configure(camera);
    M::GigEProperty size;
    size.propType(M::GigEPropertyType::PacketSize);
    size.value(static_cast<uint32_t>(state.range(0)));
    camera.SetGigEProperty(size);
    Sim::GigEPacketCounters before, after;
    Sim::GetGigEPacketCounters(guid, &before);
    Poll(state, camera);
    Sim::GetGigEPacketCounters(guid, &after);
    state.counters["packets_per_frame"] =
        double(after.packets - before.packets) / double(after.blocks - before.blocks);
    camera.Disconnect();
    Sim::UnplugAll();
}

// 1 % of all packets lost (resends too), at 1500 bytes. Argument: packet resend on (1) or off.
void BM_GigEStreamLossOnePercent(benchmark::State& state) {
    Sim::UnplugAll();
    const Orlex::VelGuid guid = Plug(Orlex::InterfaceType::GigE);
    M::ManagedGigECamera camera;
    camera.Connect(Sim::ManagedGuid(guid));
    Configure(camera);
    M::GigEConfig config;
    config.enablePacketResend(state.range(0) != 0);
    camera.SetGigEConfig(config);
    Sim::GigEPacketFaults faults;
    faults.lossPerMillion = 10000;
    faults.seed = 1;
    Sim::SetGigEPacketFaults(guid, faults);
    camera.ResetStats();
    Sim::GigEPacketCounters before, after;
    Sim::GetGigEPacketCounters(guid, &before);
    Poll(state, camera);
    Sim::GetGigEPacketCounters(guid, &after);
    // Per frame sent, warm-up and frames no buffer took included.
    const M::CameraStats stats = camera.GetStats();
    const double blocks = double(after.blocks - before.blocks);
    state.counters["lost_per_frame"] = double(after.lost - before.lost) / blocks;
    state.counters["resends_per_frame"] = double(stats.numResendPacketsRequested()) / blocks;
    state.counters["recovered_per_frame"] = double(stats.numResendPacketsReceived()) / blocks;
    camera.Disconnect();
    Sim::UnplugAll();
}

}  // namespace

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Usb3Stream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GigEStream)->Arg(1500)->Arg(9000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GigEStreamLossOnePercent)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
