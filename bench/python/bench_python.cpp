// The Python package against the C++ library in one process: an embedded interpreter imports
// orlex from the build tree, and each Python figure sits beside the same work done in C++.
//   - RetrieveBuffer of a 5 MP frame: C++ into one image; Python into one image, then
//     numpy.asarray of it (the view, no copy) and one pixel read, so the view is used.
//   - An image callback at 60 frames per second on a 5 MP camera for 2 s per iteration: the
//     C++ callback and a Python one that takes numpy.asarray of each image and reads a pixel;
//     frames lost (blocks missing between the first and the last delivered) must be 0.
//   - numpy.asarray of images from 0.3 MP to 20 MP: the same time at every size.
// Both sides poll the same simulated camera model with the same configuration, one benchmark
// thread plus the camera's stream thread. Both check their pixels against the scene.

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>
#include <OrlexManaged/Simulation.h>

namespace {

namespace M = OrlexManaged;
namespace py = pybind11;
namespace sim = Orlex::Simulation;

constexpr uint32_t kCols = 2448;
constexpr uint32_t kRows = 2048;
constexpr size_t kFrameBytes = size_t(kCols) * kRows;

// The Python side, written as a user would.
const char* kPythonCode = R"(
import numpy as np
import orlex
from orlex import sim


def connect(pacing, rate):
    guid = sim.PlugCamera(sim.CameraSpec(width=2448, height=2048, pacing=pacing, frameRate=rate))
    camera = orlex.ManagedCamera()
    camera.Connect(guid)
    config = camera.GetConfiguration()
    config.grabMode = orlex.GrabMode.BufferFrames
    config.numBuffers = 10
    config.grabTimeout = -1
    camera.SetConfiguration(config)
    return camera


class Poller:
    def __init__(self):
        self.camera = connect(sim.StreamPacing.AsFastAsPossible, 30.0)
        self.image = orlex.ManagedImage()
        self.camera.StartCapture()

    def step(self):
        self.camera.RetrieveBuffer(self.image)
        view = np.asarray(self.image)
        return int(view[7, 11])

    def check(self):
        view = np.asarray(self.image)
        expected = sim.ScenePixel(orlex.BayerTileFormat.RGGB, self.image.blockId, 1000, 2000)
        return view.shape == (2048, 2448) and int(view[1000, 2000]) == expected

    def close(self):
        self.camera.StopCapture()
        self.camera.Disconnect()


class CallbackCounter:
    def __init__(self, rate):
        self.camera = connect(sim.StreamPacing.FrameRate, rate)
        self.blocks = []
        self.bad = 0
        self.camera.StartCapture(self.on_image)

    def on_image(self, image):
        view = np.asarray(image)
        block = image.blockId
        if int(view[5, 9]) != sim.ScenePixel(orlex.BayerTileFormat.RGGB, block, 5, 9):
            self.bad += 1
        self.blocks.append(block)

    def close(self):
        self.camera.StopCapture()
        self.camera.Disconnect()


def make_image(rows, cols):
    return orlex.ManagedImage(rows, cols, orlex.PixelFormat.PixelFormatRaw8)


def asarray(image):
    return np.asarray(image)
)";

py::module_& Code() {
    static py::module_ module = [] {
        py::module_::import("sys").attr("path").attr("insert")(0, ORLEX_PYTHON_DIR);
        py::module_ m = py::module_::import("types").attr("ModuleType")("orlex_bench");
        py::exec(kPythonCode, m.attr("__dict__"));
        return m;
    }();
    return module;
}

Orlex::VelGuid Plug(sim::StreamPacing pacing, double rate) {
    sim::CameraSpec spec;
    spec.width = kCols;
    spec.height = kRows;
    spec.pacing = pacing;
    spec.frameRate = rate;
    return sim::PlugCamera(spec);
}

void Configure(M::ManagedCamera& camera) {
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

void BM_Cpp_RetrieveBuffer(benchmark::State& state) {
    py::gil_scoped_release release;
    sim::UnplugAll();
    M::ManagedCamera camera;
    camera.Connect(sim::ManagedGuid(Plug(sim::StreamPacing::AsFastAsPossible, 30.0)));
    Configure(camera);
    M::ManagedImage image;
    camera.StartCapture();
    for (int i = 0; i < 20; ++i)
        camera.RetrieveBuffer(image);
    for (auto _ : state) {
        camera.RetrieveBuffer(image);
        benchmark::DoNotOptimize(image.data()[7 * kCols + 11]);
    }
    if (image.rows() != kRows ||
        image.data()[1000 * kCols + 2000] !=
            sim::ScenePixel(Orlex::BayerTileFormat::RGGB, image.blockId(), 1000, 2000))
        state.SkipWithError("the C++ image does not show the scene");
    camera.StopCapture();
    camera.Disconnect();
    SetRates(state);
    sim::UnplugAll();
}

void BM_Python_RetrieveBufferToNumpy(benchmark::State& state) {
    sim::UnplugAll();
    py::object poller = Code().attr("Poller")();
    py::object step = poller.attr("step");
    for (int i = 0; i < 20; ++i)
        step();
    for (auto _ : state)
        benchmark::DoNotOptimize(step());
    if (!poller.attr("check")().cast<bool>())
        state.SkipWithError("the numpy view does not show the scene");
    poller.attr("close")();
    SetRates(state);
    sim::UnplugAll();
}

// Two seconds of a 60 fps camera per iteration; reports frames delivered and lost.
void BM_Cpp_Callback60fps(benchmark::State& state) {
    py::gil_scoped_release release;
    sim::UnplugAll();
    M::ManagedCamera camera;
    camera.Connect(sim::ManagedGuid(Plug(sim::StreamPacing::FrameRate, 60.0)));
    Configure(camera);
    std::atomic<uint64_t> delivered{0}, first{0}, last{0}, bad{0};
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
        const uint32_t block = image->blockId();
        if (image->data()[5 * kCols + 9] !=
            sim::ScenePixel(Orlex::BayerTileFormat::RGGB, block, 5, 9))
            ++bad;
        if (delivered++ == 0)
            first = block;
        last = block;
    });
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    camera.StopCapture();
    camera.Disconnect();
    const uint64_t frames = delivered.load();
    state.counters["frames"] = double(frames);
    state.counters["lost"] = frames ? double(last - first + 1 - frames) : 0.0;
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    if (bad)
        state.SkipWithError("a C++ callback image does not show the scene");
    sim::UnplugAll();
}

void BM_Python_Callback60fps(benchmark::State& state) {
    sim::UnplugAll();
    py::object counter = Code().attr("CallbackCounter")(60.0);
    for (auto _ : state) {
        py::gil_scoped_release release;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    counter.attr("close")();
    py::list blocks = counter.attr("blocks");
    const uint64_t frames = blocks.size();
    const uint64_t first = frames ? blocks[0].cast<uint64_t>() : 0;
    const uint64_t last = frames ? blocks[frames - 1].cast<uint64_t>() : 0;
    state.counters["frames"] = double(frames);
    state.counters["lost"] = frames ? double(last - first + 1 - frames) : 0.0;
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    if (counter.attr("bad").cast<int>() != 0)
        state.SkipWithError("a Python callback's array does not show the scene");
    sim::UnplugAll();
}

// numpy.asarray(image) on a rows x cols image: a view, whatever the size.
void BM_Python_Asarray(benchmark::State& state) {
    const auto cols = uint32_t(state.range(0));
    const auto rows = uint32_t(state.range(1));
    py::object image = Code().attr("make_image")(rows, cols);
    py::object asarray = Code().attr("asarray");
    for (auto _ : state)
        benchmark::DoNotOptimize(asarray(image));
    py::object view = asarray(image);
    if (view.attr("shape").cast<py::tuple>()[1].cast<uint32_t>() != cols)
        state.SkipWithError("wrong view");
    state.counters["MP"] = double(rows) * cols / 1e6;
}

BENCHMARK(BM_Cpp_RetrieveBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Python_RetrieveBufferToNumpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cpp_Callback60fps)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Python_Callback60fps)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Python_Asarray)
    ->Args({640, 480})
    ->Args({2448, 2048})
    ->Args({5472, 3648})
    ->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    py::scoped_interpreter interpreter;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
