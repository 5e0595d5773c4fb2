// Conversion speed on 2448 x 2048 frames, one thread and the pool, beside OpenCV's cvtColor in
// the same run (skipped with a message when OpenCV is not found). Also: memcpy of the output
// as the floor, DeepCopy, time per pixel from 0.3 MP to 20 MP, the pool on two threads, and the
// allocations per conversion into a destination that already has the right size. Times and
// rates are wall-clock: the submitting thread's CPU time leaves out its waits for the workers.
//
//   taskset -c 4-9 build/bench/bench/bench_convert --benchmark_counters_tabular=true
//       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// What the cache holds. A camera SDK converts a frame that has just arrived: the device (USB,
// PCIe DMA) or the stream thread wrote it into one buffer of a ring of several frames, and
// nothing on this core has read it since. The source is therefore not in this core's caches:
// at best in the shared last-level cache (a small frame the stream thread just copied), as a
// rule in memory (device writes, rings larger than the cache). The destination is the image the
// application converts into frame after frame: cached when it is small, in memory when it is
// larger than the last-level cache (16 MiB here, 512 KiB of L2 per core). Converting one source
// into one destination in a loop keeps a small frame's source and output in the cache and
// flatters small frames; from 5 MP on (5 MB source + 15 MB output) both are in memory anyway.
// So `Fresh/` takes each source from a ring of frames four times the size of the last-level
// cache, as a stream hands them over, into one reused destination; `Warm/` repeats one frame
// (the cache-resident bound); `Paced/` leaves 5 ms between fresh frames, as a camera does, so
// that the pool's workers are asleep when a frame comes. The size and thread goals are read on
// `Fresh/`; the first table (one frame in a loop) is the comparison with OpenCV.
//
// What the memcpy floor assumes. `Memcpy/Bgr15MB` copies 15 MB between two buffers that do not
// fit the cache together. glibc's memcpy uses ordinary stores at this size here (its streaming
// threshold follows the cache size the processor reports, 256 MiB in this virtual machine), so
// the floor pays a read for ownership of every output line: 15 MB read, 15 MB fetched, 15 MB
// written back. `Memcpy/Bgr15MB/streaming` writes with streaming stores (no read for ownership)
// and `/2threads` splits the copy over two threads of the pool: the memory system's figures
// for one and two cores. `/images` copies between the memory of two images, which the library
// maps on huge pages at this size; it is the floor that conversions between images compare with.
// `/images/cold` takes the next of a ring of image pairs for every copy, so that neither end is
// in the cache: the cold copy of a frame that has just arrived into memory not touched lately.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <Orlex/Image.h>

#include "native/image/src/convert/WorkerPool.h"

#ifdef ORLEX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "bench/support/CountingAllocator.h"

using Orlex::BayerTileFormat;
using Orlex::ColorProcessingAlgorithm;
using Orlex::Image;
using Orlex::PixelFormat;
using Orlex::detail::WorkerPool;

namespace {

constexpr int kRows = 2048;
constexpr int kCols = 2448;

// A camera-like mosaic: smooth shading, edges and noise.
void Fill(Image& image) {
    uint32_t seed = 12345;
    unsigned char* p = image.GetData();
    for (unsigned i = 0; i < image.GetDataSize(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const unsigned x = i % image.GetStride(), y = i / image.GetStride();
        p[i] = static_cast<unsigned char>(((x / 7 + y / 5) % 2 ? 160 : 60) + (x + y) / 64 % 40 +
                                          (seed >> 28));
    }
}

// threads: 1 = one thread, 0 = the pool's default.
struct Threads {
    explicit Threads(int n) { WorkerPool::SetThreads(unsigned(n)); }
    ~Threads() { WorkerPool::SetThreads(0); }
};

// Items per second, nanoseconds per pixel, and the allocations of one more conversion into the
// already shaped destination.
template <class F>
void Report(benchmark::State& state, uint64_t pixels, F&& convertOnce) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    state.counters["ns/px"] =
        benchmark::Counter(double(pixels), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
    const uint64_t before = orlex_bench::AllocationCount();
    convertOnce();
    state.counters["allocs"] = double(orlex_bench::AllocationCount() - before);
}

void BM_Bayer(benchmark::State& state, ColorProcessingAlgorithm algorithm, int threads, int rows,
              int cols, PixelFormat to) {
    Threads t(threads);
    Image source(rows, cols, PixelFormat::PixelFormatRaw8, BayerTileFormat::RGGB);
    Fill(source);
    (void)source.SetColorProcessing(algorithm);
    Image dest;
    (void)source.Convert(to, &dest);  // shape the destination once
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.Convert(to, &dest));
    }
    Report(state, uint64_t(rows) * cols, [&] { (void)source.Convert(to, &dest); });
}

// Source frames as a camera stream hands them over: a ring of frames of together four times the
// last-level cache, taken in turn, so that every conversion reads a frame that is not cached.
class Ring {
  public:
    Ring(int rows, int cols, PixelFormat format, BayerTileFormat tile) {
        Image first(rows, cols, format, tile);
        Fill(first);
        const std::size_t frames = std::max<std::size_t>(2, kRingBytes / first.GetDataSize() + 1);
        m_frames.reserve(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            m_frames.emplace_back(first);
        }
    }
    Image& Next() {
        Image& frame = m_frames[m_next];
        m_next = (m_next + 1) % m_frames.size();
        return frame;
    }
    std::vector<Image>& Frames() { return m_frames; }

  private:
    static constexpr std::size_t kRingBytes = std::size_t(64) << 20;
    std::vector<Image> m_frames;
    std::size_t m_next = 0;
};

// Warm: one frame again and again. Fresh: the next frame of the ring, back to back. Paced: the
// next frame of the ring after 5 ms idle (not timed), as frames come from a camera, so that
// the pool's workers have gone to sleep.
enum class Feed { Warm, Fresh, Paced };

void BM_Frames(benchmark::State& state, PixelFormat from, ColorProcessingAlgorithm algorithm,
               int threads, int rows, int cols, Feed feed) {
    Threads t(threads);
    const bool mosaic = from == PixelFormat::PixelFormatRaw8;
    Ring ring(rows, cols, from, mosaic ? BayerTileFormat::RGGB : BayerTileFormat::None);
    for (Image& frame : ring.Frames()) {
        (void)frame.SetColorProcessing(algorithm);
    }
    Image dest;
    (void)ring.Next().Convert(PixelFormat::PixelFormatBgr, &dest);
    Image& warm = ring.Next();
    for (auto _ : state) {
        if (feed == Feed::Paced) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            state.ResumeTiming();
        }
        Image& source = feed == Feed::Warm ? warm : ring.Next();
        benchmark::DoNotOptimize(source.Convert(PixelFormat::PixelFormatBgr, &dest));
    }
    Report(state, uint64_t(rows) * cols,
           [&] { (void)ring.Next().Convert(PixelFormat::PixelFormatBgr, &dest); });
}

void BM_Plain(benchmark::State& state, PixelFormat from, PixelFormat to, int threads) {
    Threads t(threads);
    Image source(kRows, kCols, from);
    Fill(source);
    Image dest;
    (void)source.Convert(to, &dest);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.Convert(to, &dest));
    }
    Report(state, uint64_t(kRows) * kCols, [&] { (void)source.Convert(to, &dest); });
}

// Copies with streaming stores, which write memory without reading the lines first.
void StreamingCopy(unsigned char* __restrict dst, const unsigned char* __restrict src,
                   std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i) + k);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i) + k, v);
        }
    }
    std::memcpy(dst + i, src + i, bytes - i);
    _mm_sfence();
}

struct CopyJob {
    unsigned char* dst;
    const unsigned char* src;
    std::size_t bytes;
    bool streaming;
};

// Half `index` of the copy, split at a 64-byte boundary.
void CopyHalf(void* context, std::size_t index) {
    const auto& job = *static_cast<const CopyJob*>(context);
    const std::size_t half = job.bytes / 2 / 64 * 64;
    const std::size_t begin = index == 0 ? 0 : half;
    const std::size_t end = index == 0 ? half : job.bytes;
    if (job.streaming) {
        StreamingCopy(job.dst + begin, job.src + begin, end - begin);
    } else {
        std::memcpy(job.dst + begin, job.src + begin, end - begin);
    }
}

// memcpy of a 5 MP BGR frame (or streaming stores), on one thread or split over two of the pool,
// between heap buffers or between the memory of two images (mapped on huge pages, as the
// library maps large buffers).
void BM_MemcpyBgr(benchmark::State& state, bool streaming, int threads, bool images) {
    Threads t(threads);
    std::vector<unsigned char> a(size_t(kRows) * kCols * 3 + 64, 1), b(a.size());
    Image from(kRows, kCols, PixelFormat::PixelFormatBgr),
        to(kRows, kCols, PixelFormat::PixelFormatBgr);
    std::memset(from.GetData(), 1, from.GetDataSize());
    std::memset(to.GetData(), 1, to.GetDataSize());
    // 64-byte aligned ends, like an image's memory.
    auto align = [](unsigned char* p) {
        return p + (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64;
    };
    CopyJob job{images ? to.GetData() : align(b.data()), images ? from.GetData() : align(a.data()),
                size_t(kRows) * kCols * 3, streaming};
    for (auto _ : state) {
        WorkerPool::Run(2, &CopyHalf, &job);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(job.bytes));
}

// A cold memcpy: each copy takes the next of a ring of image pairs of together four times the
// last-level cache, so that neither end is cached.
void BM_MemcpyBgrCold(benchmark::State& state) {
    constexpr std::size_t kRingBytes = std::size_t(128) << 20;
    const std::size_t bytes = std::size_t(kRows) * kCols * 3;
    std::vector<Image> from, to;
    for (std::size_t i = 0; i < kRingBytes / (2 * bytes) + 1; ++i) {
        from.emplace_back(kRows, kCols, PixelFormat::PixelFormatBgr);
        to.emplace_back(kRows, kCols, PixelFormat::PixelFormatBgr);
        std::memset(from.back().GetData(), 1, bytes);
        std::memset(to.back().GetData(), 1, bytes);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        std::memcpy(to[next].GetData(), from[next].GetData(), bytes);
        benchmark::ClobberMemory();
        next = (next + 1) % from.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_DeepCopyBgr(benchmark::State& state) {
    Image source(kRows, kCols, PixelFormat::PixelFormatBgr);
    Fill(source);
    Image dest;
    (void)dest.DeepCopy(&source);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dest.DeepCopy(&source));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.GetDataSize()));
    const uint64_t before = orlex_bench::AllocationCount();
    (void)dest.DeepCopy(&source);
    state.counters["allocs"] = double(orlex_bench::AllocationCount() - before);
}

// The pool's hand-off: two tasks that each wait until the other has started, so that every
// submission needs a worker. Back to back (a worker still polls for the next submission) and
// after 2 ms idle (the worker sleeps and must be woken), as between frames of a slow camera.
struct Rendezvous {
    std::atomic<uint64_t> arrived{0};
    uint64_t round = 0;
};

void MeetTask(void* context, std::size_t) {
    auto& r = *static_cast<Rendezvous*>(context);
    r.arrived.fetch_add(1);
    while (r.arrived.load() < 2 * r.round) {
        _mm_pause();
    }
}

void BM_PoolHandOff(benchmark::State& state, int idleMicroseconds) {
    Threads t(2);
    Rendezvous r;
    for (auto _ : state) {
        if (idleMicroseconds > 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::microseconds(idleMicroseconds));
            state.ResumeTiming();
        }
        ++r.round;
        WorkerPool::Run(2, &MeetTask, &r);
    }
}

#ifdef ORLEX_HAVE_OPENCV
void BM_OpenCV(benchmark::State& state, int code, int channelsIn, int threads) {
    cv::setNumThreads(threads == 1 ? 1 : -1);
    cv::Mat in(kRows, kCols, channelsIn == 1 ? CV_8UC1 : CV_8UC2);
    Image fill(kRows, kCols * channelsIn, PixelFormat::PixelFormatMono8);
    Fill(fill);
    std::memcpy(in.data, fill.GetData(), fill.GetDataSize());
    cv::Mat out;
    cv::cvtColor(in, out, code);
    for (auto _ : state) {
        cv::cvtColor(in, out, code);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kCols);
    state.counters["ns/px"] =
        benchmark::Counter(double(kRows) * kCols, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
    cv::setNumThreads(-1);
}
#endif

const struct {
    const char* name;
    ColorProcessingAlgorithm algorithm;
} kAlgorithms[] = {
    {"NoColorProcessing", ColorProcessingAlgorithm::NoColorProcessing},
    {"NearestNeighbor", ColorProcessingAlgorithm::NearestNeighbor},
    {"IPP", ColorProcessingAlgorithm::IPP},
    {"EdgeSensing", ColorProcessingAlgorithm::EdgeSensing},
    {"HQLinear", ColorProcessingAlgorithm::HQLinear},
    {"Directional", ColorProcessingAlgorithm::Directional},
    {"WeightedDirectional", ColorProcessingAlgorithm::WeightedDirectional},
    {"Rigorous", ColorProcessingAlgorithm::Rigorous},
};

}  // namespace

int main(int argc, char** argv) {
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    for (bool images : {false, true}) {
        for (int threads : {1, 2}) {
            for (bool streaming : {false, true}) {
                const std::string name = std::string("Memcpy/Bgr15MB") + (images ? "/images" : "") +
                                         (streaming ? "/streaming" : "") +
                                         (threads == 2 ? "/2threads" : "");
                RegisterBenchmark(name.c_str(), BM_MemcpyBgr, streaming, threads, images)
                    ->Unit(ms)
                    ->UseRealTime();
            }
        }
    }
    RegisterBenchmark("Memcpy/Bgr15MB/images/cold", BM_MemcpyBgrCold)->Unit(ms)->UseRealTime();
    RegisterBenchmark("DeepCopy/Bgr15MB", BM_DeepCopyBgr)->Unit(ms)->UseRealTime();
    for (int idle : {0, 100, 2000, 5000}) {
        RegisterBenchmark(("Pool/HandOff/2threads/idle" + std::to_string(idle) + "us").c_str(),
                          BM_PoolHandOff, idle)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (int threads : {1, 0}) {
        const std::string suffix = threads == 1 ? "/1thread" : "/pool";
        for (const auto& a : kAlgorithms) {
            RegisterBenchmark(("Ours/Raw8ToBgr/" + std::string(a.name) + suffix).c_str(), BM_Bayer,
                              a.algorithm, threads, kRows, kCols, PixelFormat::PixelFormatBgr)
                ->Unit(ms)
                ->UseRealTime();
        }
#ifdef ORLEX_HAVE_OPENCV
        RegisterBenchmark(("OpenCV/BayerToBgr/bilinear" + suffix).c_str(), BM_OpenCV,
                          int(cv::COLOR_BayerBG2BGR), 1, threads)
            ->Unit(ms)
            ->UseRealTime();
        RegisterBenchmark(("OpenCV/BayerToBgr/EA" + suffix).c_str(), BM_OpenCV,
                          int(cv::COLOR_BayerBG2BGR_EA), 1, threads)
            ->Unit(ms)
            ->UseRealTime();
        if (threads == 1) {  // VNG runs on one thread only
            RegisterBenchmark("OpenCV/BayerToBgr/VNG/1thread", BM_OpenCV,
                              int(cv::COLOR_BayerBG2BGR_VNG), 1, threads)
                ->Unit(ms)
                ->UseRealTime();
        }
        RegisterBenchmark(("OpenCV/Yuv422ToBgr" + suffix).c_str(), BM_OpenCV,
                          int(cv::COLOR_YUV2BGR_UYVY), 2, threads)
            ->Unit(ms)
            ->UseRealTime();
#endif
        RegisterBenchmark(("Ours/Yuv422ToBgr" + suffix).c_str(), BM_Plain,
                          PixelFormat::PixelFormat422Yuv8, PixelFormat::PixelFormatBgr, threads)
            ->Unit(ms)
            ->UseRealTime();
        RegisterBenchmark(("Ours/BgrToRgb" + suffix).c_str(), BM_Plain, PixelFormat::PixelFormatBgr,
                          PixelFormat::PixelFormatRgb, threads)
            ->Unit(ms)
            ->UseRealTime();
        RegisterBenchmark(("Ours/BgrToMono8" + suffix).c_str(), BM_Plain,
                          PixelFormat::PixelFormatBgr, PixelFormat::PixelFormatMono8, threads)
            ->Unit(ms)
            ->UseRealTime();
        RegisterBenchmark(("Ours/Mono16ToBgr" + suffix).c_str(), BM_Plain,
                          PixelFormat::PixelFormatMono16, PixelFormat::PixelFormatBgr, threads)
            ->Unit(ms)
            ->UseRealTime();
    }
#ifndef ORLEX_HAVE_OPENCV
    std::printf("OpenCV not found: the OpenCV comparisons are skipped\n");
#endif
    // Time per pixel across frame sizes on one thread, fresh frames and one frame again.
    const struct {
        const char* name;
        PixelFormat from;
        ColorProcessingAlgorithm algorithm;
    } kFast[] = {
        {"NearestNeighbor", PixelFormat::PixelFormatRaw8,
         ColorProcessingAlgorithm::NearestNeighbor},
        {"IPP", PixelFormat::PixelFormatRaw8, ColorProcessingAlgorithm::IPP},
        {"HQLinear", PixelFormat::PixelFormatRaw8, ColorProcessingAlgorithm::HQLinear},
        {"Yuv422", PixelFormat::PixelFormat422Yuv8, ColorProcessingAlgorithm::NoColorProcessing},
        {"Rigorous", PixelFormat::PixelFormatRaw8, ColorProcessingAlgorithm::Rigorous},
    };
    const struct {
        int rows, cols;
    } sizes[] = {{480, 640}, {1200, 1600}, {2048, 2448}, {3000, 4000}, {4000, 5000}};
    for (bool fresh : {true, false}) {
        for (const auto& s : sizes) {
            for (const auto& f : kFast) {
                if (f.from != PixelFormat::PixelFormatRaw8 ||
                    f.algorithm == ColorProcessingAlgorithm::Rigorous) {
                    continue;
                }
                const std::string name = std::string(fresh ? "Fresh/" : "Warm/") + f.name + "/" +
                                         std::to_string(s.cols) + "x" + std::to_string(s.rows);
                RegisterBenchmark(name.c_str(), BM_Frames, f.from, f.algorithm, 1, s.rows, s.cols,
                                  fresh ? Feed::Fresh : Feed::Warm)
                    ->Unit(ms)
                    ->UseRealTime();
            }
        }
    }
    // One thread against two threads of the pool, 5 MP fresh frames, back to back and paced.
    for (Feed feed : {Feed::Fresh, Feed::Paced}) {
        for (const auto& f : kFast) {
            if (feed == Feed::Paced && f.algorithm != ColorProcessingAlgorithm::HQLinear) {
                continue;
            }
            for (int threads : {1, 2}) {
                const std::string name = std::string(feed == Feed::Fresh ? "Fresh/" : "Paced/") +
                                         f.name + "/2448x2048/" +
                                         (threads == 1 ? "1thread" : "2threads");
                RegisterBenchmark(name.c_str(), BM_Frames, f.from, f.algorithm, threads, kRows,
                                  kCols, feed)
                    ->Unit(ms)
                    ->UseRealTime();
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
