// Image statistics of a 2448 x 2048 frame: all seven channels (grey, red, green, blue, hue,
// saturation, lightness) in one pass, against OpenCV's cvtColor to HLS plus three calcHist, in
// the same run. Run: build/bench/bench/bench_statistics --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include <Orlex/ImageStatistics.h>

#include "native/image/src/StatisticsKernel.h"

#ifdef ORLEX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr unsigned int kRows = 2048;
constexpr unsigned int kCols = 2448;

// A deterministic scene: smooth colour gradients with sensor-like noise, so that histograms see
// both runs of similar values and spread.
const std::vector<unsigned char>& Frame(unsigned int channels) {
    static std::vector<unsigned char> frames[5];
    std::vector<unsigned char>& f = frames[channels];
    if (f.empty()) {
        f.resize(size_t{kRows} * kCols * channels);
        std::mt19937 rng(7);
        for (unsigned int y = 0; y < kRows; ++y) {
            for (unsigned int x = 0; x < kCols; ++x) {
                for (unsigned int c = 0; c < channels; ++c) {
                    const int base = c == 0   ? static_cast<int>(x * 255 / kCols)
                                     : c == 1 ? static_cast<int>(y * 255 / kRows)
                                              : static_cast<int>((x + y) * 255 / (kRows + kCols));
                    const int v = base + static_cast<int>(rng() % 9) - 4;
                    f[(size_t{y} * kCols + x) * channels + c] =
                        static_cast<unsigned char>(v < 0     ? 0
                                                   : v > 255 ? 255
                                                             : v);
                }
            }
        }
    }
    return f;
}

void Statistics(benchmark::State& state, Orlex::PixelFormat format, unsigned int channels,
                Orlex::BayerTileFormat tile, unsigned int threads) {
    const std::vector<unsigned char>& f = Frame(channels);
    Orlex::detail::PixelBuffer buf;
    buf.pData = f.data();
    buf.dataSize = f.size();
    buf.rows = kRows;
    buf.cols = kCols;
    buf.stride = kCols * channels;
    buf.format = format;
    buf.bayerFormat = tile;
    Orlex::ImageStatistics stats;
    stats.EnableAll();
    for (auto _ : state) {
        const Orlex::Error e = Orlex::detail::ComputeStatistics(buf, &stats, threads);
        if (e != Orlex::ErrorType::Ok) {
            state.SkipWithError(e.GetDescription());
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(f.size()));
}

void BM_Orlex_AllChannels_Bgr(benchmark::State& state) {
    Statistics(state, Orlex::PixelFormat::PixelFormatBgr, 3, Orlex::BayerTileFormat::None,
               static_cast<unsigned int>(state.range(0)));
}
// The code a processor without AVX2 runs (SSE2, which every x86-64 processor has), and the
// portable code other processors run; the same results.
void BM_Orlex_AllChannels_Bgr_Sse2(benchmark::State& state) {
    const auto previous = Orlex::detail::LimitStatisticsCode(Orlex::detail::StatisticsCode::Sse2);
    if (Orlex::detail::ActiveStatisticsCode() != Orlex::detail::StatisticsCode::Sse2) {
        state.SkipWithError("the SSE2 code is built for x86-64 only");
    } else {
        Statistics(state, Orlex::PixelFormat::PixelFormatBgr, 3, Orlex::BayerTileFormat::None,
                   static_cast<unsigned int>(state.range(0)));
    }
    Orlex::detail::LimitStatisticsCode(previous);
}
void BM_Orlex_AllChannels_Bgr_Portable(benchmark::State& state) {
    const auto previous =
        Orlex::detail::LimitStatisticsCode(Orlex::detail::StatisticsCode::Portable);
    Statistics(state, Orlex::PixelFormat::PixelFormatBgr, 3, Orlex::BayerTileFormat::None,
               static_cast<unsigned int>(state.range(0)));
    Orlex::detail::LimitStatisticsCode(previous);
}
void BM_Orlex_AllChannels_Mono8(benchmark::State& state) {
    Statistics(state, Orlex::PixelFormat::PixelFormatMono8, 1, Orlex::BayerTileFormat::None,
               static_cast<unsigned int>(state.range(0)));
}
void BM_Orlex_AllChannels_Raw8(benchmark::State& state) {
    Statistics(state, Orlex::PixelFormat::PixelFormatRaw8, 1, Orlex::BayerTileFormat::RGGB,
               static_cast<unsigned int>(state.range(0)));
}

// Argument: threads (1 = the caller's thread only, 2 = two parts on the worker pool, 0 = the pool
// as far as it pays). Wall-clock times.
BENCHMARK(BM_Orlex_AllChannels_Bgr)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Orlex_AllChannels_Bgr_Sse2)
    ->ArgName("threads")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Orlex_AllChannels_Bgr_Portable)
    ->ArgName("threads")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Orlex_AllChannels_Mono8)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Orlex_AllChannels_Raw8)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef ORLEX_HAVE_OPENCV
// The same job with OpenCV: BGR to HLS, then one 8-bit histogram per HLS channel.
void BM_OpenCV_HlsAndThreeHistograms_Bgr(benchmark::State& state) {
    const int previous = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    const std::vector<unsigned char>& f = Frame(3);
    const cv::Mat bgr(kRows, kCols, CV_8UC3, const_cast<unsigned char*>(f.data()));
    cv::Mat hls;
    cv::Mat hist[3];
    const int histSize[3] = {180, 256, 256};  // OpenCV's 8-bit hue is 0 .. 179
    for (auto _ : state) {
        cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS);
        for (int c = 0; c < 3; ++c) {
            const float range[] = {0.0f, static_cast<float>(histSize[c])};
            const float* ranges[] = {range};
            cv::calcHist(&hls, 1, &c, cv::Mat(), hist[c], 1, &histSize[c], ranges);
        }
        benchmark::DoNotOptimize(hist[2].data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(f.size()));
    cv::setNumThreads(previous);
}
// Argument: OpenCV threads (1 = one thread, -1 = its default pool).
BENCHMARK(BM_OpenCV_HlsAndThreeHistograms_Bgr)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#else
void BM_OpenCV_Skipped(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.SkipWithError("OpenCV not found at configure time: comparison skipped");
}
BENCHMARK(BM_OpenCV_Skipped);
#endif

}  // namespace

BENCHMARK_MAIN();
