// Conversion speed on 2448 x 2048 frames, one thread and the pool, beside OpenCV's cvtColor in
// the same run (skipped with a message when OpenCV is not found). Also: memcpy of the output
// as the floor, DeepCopy, time per pixel from 0.3 MP to 20 MP, the pool on two threads, and the
// allocations per conversion into a destination that already has the right size.
//
//   build/bench/bench/bench_convert --benchmark_counters_tabular=true
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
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

void BM_MemcpyBgr(benchmark::State& state) {
    std::vector<unsigned char> a(size_t(kRows) * kCols * 3, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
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
    RegisterBenchmark("Memcpy/Bgr15MB", BM_MemcpyBgr)->Unit(ms);
    RegisterBenchmark("DeepCopy/Bgr15MB", BM_DeepCopyBgr)->Unit(ms);
    for (int threads : {1, 0}) {
        const std::string suffix = threads == 1 ? "/1thread" : "/pool";
        for (const auto& a : kAlgorithms) {
            RegisterBenchmark(("Ours/Raw8ToBgr/" + std::string(a.name) + suffix).c_str(), BM_Bayer,
                              a.algorithm, threads, kRows, kCols, PixelFormat::PixelFormatBgr)
                ->Unit(ms);
        }
#ifdef ORLEX_HAVE_OPENCV
        RegisterBenchmark(("OpenCV/BayerToBgr/bilinear" + suffix).c_str(), BM_OpenCV,
                          int(cv::COLOR_BayerBG2BGR), 1, threads)
            ->Unit(ms);
        RegisterBenchmark(("OpenCV/BayerToBgr/EA" + suffix).c_str(), BM_OpenCV,
                          int(cv::COLOR_BayerBG2BGR_EA), 1, threads)
            ->Unit(ms);
        if (threads == 1) {  // VNG runs on one thread only
            RegisterBenchmark("OpenCV/BayerToBgr/VNG/1thread", BM_OpenCV,
                              int(cv::COLOR_BayerBG2BGR_VNG), 1, threads)
                ->Unit(ms);
        }
        RegisterBenchmark(("OpenCV/Yuv422ToBgr" + suffix).c_str(), BM_OpenCV,
                          int(cv::COLOR_YUV2BGR_UYVY), 2, threads)
            ->Unit(ms);
#endif
        RegisterBenchmark(("Ours/Yuv422ToBgr" + suffix).c_str(), BM_Plain,
                          PixelFormat::PixelFormat422Yuv8, PixelFormat::PixelFormatBgr, threads)
            ->Unit(ms);
        RegisterBenchmark(("Ours/BgrToRgb" + suffix).c_str(), BM_Plain, PixelFormat::PixelFormatBgr,
                          PixelFormat::PixelFormatRgb, threads)
            ->Unit(ms);
        RegisterBenchmark(("Ours/BgrToMono8" + suffix).c_str(), BM_Plain,
                          PixelFormat::PixelFormatBgr, PixelFormat::PixelFormatMono8, threads)
            ->Unit(ms);
        RegisterBenchmark(("Ours/Mono16ToBgr" + suffix).c_str(), BM_Plain,
                          PixelFormat::PixelFormatMono16, PixelFormat::PixelFormatBgr, threads)
            ->Unit(ms);
    }
#ifndef ORLEX_HAVE_OPENCV
    std::printf("OpenCV not found: the OpenCV comparisons are skipped\n");
#endif
    // Time per pixel across frame sizes, HQLinear and bilinear on one thread.
    const struct {
        int rows, cols;
    } sizes[] = {{480, 640}, {1200, 1600}, {2048, 2448}, {3000, 4000}, {4000, 5000}};
    for (const auto& s : sizes) {
        for (auto a : {ColorProcessingAlgorithm::HQLinear, ColorProcessingAlgorithm::IPP}) {
            const std::string name = std::string("Scaling/") +
                                     (a == ColorProcessingAlgorithm::IPP ? "IPP/" : "HQLinear/") +
                                     std::to_string(s.cols) + "x" + std::to_string(s.rows);
            RegisterBenchmark(name.c_str(), BM_Bayer, a, 1, s.rows, s.cols,
                              PixelFormat::PixelFormatBgr)
                ->Unit(ms);
        }
    }
    // Two threads of the pool.
    for (auto a : {ColorProcessingAlgorithm::HQLinear, ColorProcessingAlgorithm::Rigorous}) {
        RegisterBenchmark(
            (std::string("Ours/Raw8ToBgr/") +
             (a == ColorProcessingAlgorithm::Rigorous ? "Rigorous" : "HQLinear") + "/2threads")
                .c_str(),
            BM_Bayer, a, 2, kRows, kCols, PixelFormat::PixelFormatBgr)
            ->Unit(ms);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
