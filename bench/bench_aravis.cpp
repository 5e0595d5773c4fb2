// Frames from Aravis's GigE Vision fake camera (512 x 512 Mono8, as fast as it sends) through
// the Aravis transport and RetrieveBuffer (into one image for every frame, and into a new image
// per frame), beside a plain Aravis acquisition loop (ArvCamera and ArvStream with the same
// number of buffers, popping and pushing back as Aravis's examples do) on the same fake camera
// in the same run: frames per second, MB/s, CPU of this process per frame, context switches per
// frame and frames lost on the way. The program enters a private network namespace of its own
// with only the loopback interface, starts the fake camera (orlex-fake-gige) there, on a CPU of
// its own, and ends it. Nine repetitions of each side, interleaved at random, on one line:
//
//   taskset -c 11-14 build/bench/bench/bench_aravis --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true

#include <arv.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <OrlexManaged/OrlexManaged.h>

namespace {

namespace M = OrlexManaged;

constexpr const char* kSerial = "40311";
constexpr uint32_t kSerialNumber = 40311;
constexpr unsigned kBuffers = 10;    // the camera's pool; Aravis's buffers in the plain loop
constexpr int kWarmFrames = 30;      // taken before the clock starts
constexpr int kFrames = 600;         // measured per run
constexpr double kFrameRate = 1000;  // asked of the fake camera: it sends as fast as it can
constexpr size_t kFrameBytes = 512 * 512;

pid_t g_camera = -1;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Context switches of this process's threads so far: the wake-ups a frame costs.
double Switches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_nvcsw + u.ru_nivcsw);
}

// Fills the counters both sides report.
void Report(benchmark::State& state, double cpu, double switches, uint64_t lost,
            uint64_t checksum) {
    const double frames = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameBytes));
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_frame"] = cpu / frames * 1e6;
    state.counters["switches_per_frame"] = switches / frames;
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["nonzero_bytes_per_frame"] = static_cast<double>(checksum) / frames;
}

// Frames missing between frame ids `last` and `id`; GVSP block ids of 16 bits wrap past 65535
// to 1.
uint64_t Gap(uint64_t last, uint64_t id) {
    if (id > last) {
        return id - last - 1;
    }
    return last > 60000 ? (65535 - last) + (id - 1) : 0;
}

// Bytes of the frame's first row that are not zero: the fake camera's pattern on both sides.
uint64_t NonZero(const uint8_t* data) {
    uint64_t n = 0;
    for (size_t i = 0; i < 512; ++i) {
        n += data[i] != 0;
    }
    return n;
}

void SetFrameRate(ArvCamera* camera) {
    GError* error = nullptr;
    arv_camera_set_frame_rate(camera, kFrameRate, &error);
    if (error != nullptr) {
        g_error_free(error);
    }
}

// The Orlex side: RetrieveBuffer into one image used for every frame (`fresh` false: the frame
// is copied into the image's memory) or into a new image per frame (`fresh` true: the image takes
// Aravis's buffer, which goes back to Aravis when the image is destroyed).
void OrlexFrames(benchmark::State& state, bool fresh) {
    M::ManagedBusManager bus;
    M::ManagedCamera camera;
    camera.Connect(bus.GetCameraFromSerialNumber(kSerialNumber));
    M::CameraProperty rate = camera.GetProperty(M::PropertyType::FrameRate);
    rate.absControl(true);
    rate.absValue(static_cast<float>(kFrameRate));
    camera.SetProperty(rate);
    M::OrxConfig config = camera.GetConfiguration();
    config.grabMode(M::GrabMode::BufferFrames);
    config.numBuffers(kBuffers);
    config.grabTimeout(5000);
    camera.SetConfiguration(config);
    camera.StartCapture();
    M::ManagedImage reused;
    uint32_t last = 0;
    for (int i = 0; i < kWarmFrames; ++i) {
        M::ManagedImage image;
        camera.RetrieveBuffer(fresh ? image : reused);
        last = fresh ? image.blockId() : reused.blockId();
    }
    uint64_t lost = 0, checksum = 0;
    uint32_t size = 0;
    const double switches = Switches();
    const double cpu = CpuSeconds();
    for (auto _ : state) {
        M::ManagedImage image;
        M::ManagedImage& target = fresh ? image : reused;
        camera.RetrieveBuffer(target);
        lost += Gap(last, target.blockId());
        last = target.blockId();
        checksum += NonZero(target.data());
        size = target.dataSize();
    }
    const double used = CpuSeconds() - cpu;
    const double switched = Switches() - switches;
    camera.StopCapture();
    camera.Disconnect();
    if (size != kFrameBytes) {
        state.SkipWithError("the frames are not 512 x 512 Mono8");
    }
    Report(state, used, switched, lost, checksum);
}

// One image for every frame: one copy per frame, into the image.
void OrlexRetrieveBuffer(benchmark::State& state) {
    OrlexFrames(state, false);
}

// A new image per frame: no copy.
void OrlexRetrieveBufferFreshImage(benchmark::State& state) {
    OrlexFrames(state, true);
}

void AravisLoop(benchmark::State& state) {
    GError* error = nullptr;
    ArvCamera* camera = arv_camera_new(nullptr, &error);  // the only camera: the fake one
    if (camera == nullptr) {
        state.SkipWithError(error != nullptr ? error->message : "no camera");
        return;
    }
    SetFrameRate(camera);
    arv_camera_set_acquisition_mode(camera, ARV_ACQUISITION_MODE_CONTINUOUS, nullptr);
    const guint payload = arv_camera_get_payload(camera, nullptr);
    ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, &error);
    for (int64_t i = 0; i < state.range(0); ++i) {
        arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
    }
    arv_camera_start_acquisition(camera, nullptr);
    // Pops a whole frame, pushing incomplete ones straight back.
    auto pop = [&]() -> ArvBuffer* {
        for (;;) {
            ArvBuffer* b = arv_stream_timeout_pop_buffer(stream, 5000000);
            if (b == nullptr || arv_buffer_get_status(b) == ARV_BUFFER_STATUS_SUCCESS) {
                return b;
            }
            arv_stream_push_buffer(stream, b);
        }
    };
    ArvBuffer* buffer = nullptr;
    for (int i = 0; i < kWarmFrames && (buffer = pop()) != nullptr; ++i) {
        arv_stream_push_buffer(stream, buffer);
    }
    guint64 last = buffer != nullptr ? arv_buffer_get_frame_id(buffer) : 0;
    uint64_t lost = 0, checksum = 0;
    size_t size = 0;
    const double switches = Switches();
    const double cpu = CpuSeconds();
    for (auto _ : state) {
        buffer = pop();
        if (buffer == nullptr) {
            state.SkipWithError("no frame within 5 s");
            break;
        }
        const guint64 id = arv_buffer_get_frame_id(buffer);
        lost += Gap(last, id);
        last = id;
        checksum += NonZero(static_cast<const uint8_t*>(arv_buffer_get_data(buffer, &size)));
        arv_stream_push_buffer(stream, buffer);
    }
    const double used = CpuSeconds() - cpu;
    const double switched = Switches() - switches;
    arv_camera_stop_acquisition(camera, nullptr);
    g_object_unref(stream);
    g_object_unref(camera);
    if (size != kFrameBytes) {
        state.SkipWithError("the frames are not 512 x 512 Mono8");
    }
    Report(state, used, switched, lost, checksum);
}

BENCHMARK(OrlexRetrieveBuffer)->Iterations(kFrames)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(OrlexRetrieveBufferFreshImage)
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
// Aravis's buffers: as many as the camera's pool has slots, and as many as the Orlex side gives
// Aravis in all (the pool's slots and 10 more).
BENCHMARK(AravisLoop)
    ->Arg(kBuffers)
    ->Arg(2 * kBuffers)
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Starts the fake camera; true once it answers.
bool StartCamera() {
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    // With three CPUs or more the fake camera gets the last one and the benchmark the others, so
    // that the camera's sending does not compete with the side being measured.
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    cpu_set_t camera, own = all;
    CPU_ZERO(&camera);
    if (CPU_COUNT(&all) >= 3) {
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &camera);
                CPU_CLR(cpu, &own);
                break;
            }
        }
    }
    g_camera = fork();
    if (g_camera == 0) {
        if (CPU_COUNT(&camera) > 0) {
            sched_setaffinity(0, sizeof camera, &camera);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with the benchmark
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(ORLEX_FAKE_GIGE, ORLEX_FAKE_GIGE, kSerial, nullptr);
        _exit(127);
    }
    close(out[1]);
    sched_setaffinity(0, sizeof own, &own);
    char text[8] = {};
    pollfd p{out[0], POLLIN, 0};
    const bool ready = poll(&p, 1, 10000) == 1 && read(out[0], text, 5) == 5 &&
                       std::strncmp(text, "ready", 5) == 0;
    close(out[0]);
    return ready;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("ORLEX_BENCH_NETNS") == nullptr) {
        // Again, inside a private network namespace with the loopback interface up.
        setenv("ORLEX_BENCH_NETNS", "1", 1);
        std::vector<const char*> args = {"unshare", "-n", "sh", "-c",
                                         "ip link set lo up && exec \"$0\" \"$@\""};
        for (int i = 0; i < argc; ++i) {
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        execvp("unshare", const_cast<char* const*>(args.data()));
        std::fprintf(stderr, "bench_aravis: no private network namespace (unshare -n)\n");
        return 1;
    }
    if (!StartCamera()) {
        std::fprintf(stderr, "bench_aravis: the fake camera did not start\n");
        return 1;
    }
    M::ManagedBusManager::EnableTransports("aravis");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(g_camera, SIGKILL);
    waitpid(g_camera, nullptr, 0);
    return 0;
}
