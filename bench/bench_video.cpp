// Recording 1920 x 1080 frames in each codec, in frames per second (items_per_second): the
// recorder's path (ManagedAVIRecorder::AVIAppend of a Bgr frame, conversion included). Files go
// to /dev/shm so the disk does not dominate.
//
// Run: cmake --preset bench && cmake --build --preset bench && build/bench/bench/bench_video

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include <OrlexManaged/ManagedAVIRecorder.h>
#include <OrlexManaged/ManagedImage.h>

using namespace OrlexManaged;

namespace {

// Times whole recordings: each iteration opens a recorder, appends kFrames frames, closes it and
// overwrites the same file. Frames() builds eight colour images once, and Record() cycles through
// them, so making the scene stays out of the timed loop. The three benchmarks differ only in the
// option object and file name they pass to Record(), which also reports the size and deletes the
// file.
constexpr uint32_t kRows = 1080, kCols = 1920;
constexpr int kFrames = 60;

std::string Dir() {
    struct stat st {};
    return ::stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
}

// Frames of a moving scene with some noise, made once.
std::vector<ManagedImage*>& Frames() {
    // The images are allocated once and never freed, so the pointers stay valid for every
    // benchmark.
    static std::vector<ManagedImage*> frames = [] {
        std::vector<ManagedImage*> f;
        uint32_t seed = 3;
        for (int n = 0; n < 8; ++n) {
            auto* image = new ManagedImage(kRows, kCols, PixelFormat::PixelFormatBgr);
            uint8_t* p = image->data();
            for (uint32_t r = 0; r < kRows; ++r) {
                for (uint32_t c = 0; c < kCols; ++c) {
                    for (int k = 0; k < 3; ++k) {
                        seed = seed * 1664525u + 1013904223u;
                        // Each image shifts the wave by 12 columns, which gives the codecs motion
                        // to follow. Values stay between 36 and 203: 120 +/- 80 plus noise of -4
                        // to 3.
                        const double v =
                            120 + 80 * std::sin((c + 12.0 * n) * 0.006 + k) * std::cos(r * 0.004) +
                            int(seed >> 29) - 4;
                        p[(size_t(r) * kCols + c) * 3 + k] =
                            static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)));
                    }
                }
            }
            f.push_back(image);
        }
        return f;
    }();
    return frames;
}

template <typename Option>
void Record(benchmark::State& state, const Option& option, const char* name) {
    const std::string path = Dir() + "/" + name;
    // Fetched before the loop so that the first call's image generation is not timed.
    std::vector<ManagedImage*>& frames = Frames();
    for (auto _ : state) {
        ManagedAVIRecorder recorder;
        recorder.AVIOpen(path, option);
        for (int n = 0; n < kFrames; ++n) {
            // 60 appends over 8 images is seven full rounds plus four. At each wrap the scene
            // jumps back 84 columns.
            recorder.AVIAppend(*frames[n % frames.size()]);
        }
        // Closing is timed as well, so work the recorder leaves until the end is counted.
        recorder.AVIClose();
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Averages the last recording's whole file, container overhead included.
    state.counters["bytes/frame"] = double(st.st_size) / kFrames;
    // At 60 frames per second an iteration holds one second of video, so a time below 1000 ms is
    // faster than real time.
    state.SetItemsProcessed(state.iterations() * kFrames);
    ::unlink(path.c_str());
}

void BM_Record_Uncompressed(benchmark::State& state) {
    AviOption o;
    o.frameRate(60.0f);
    Record(state, o, "bench-raw.avi");
}
void BM_Record_MJPEG(benchmark::State& state) {
    MJPGOption o;
    o.frameRate(60.0f);
    Record(state, o, "bench-mjpeg.avi");
}
void BM_Record_H264(benchmark::State& state) {
    H264Option o;
    o.frameRate(60.0f);
    o.bitrate(8000000);
    Record(state, o, "bench-h264.avi");
}
BENCHMARK(BM_Record_Uncompressed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Record_MJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Record_H264)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
