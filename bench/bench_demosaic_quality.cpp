// Demosaicing quality: full-colour photographs are mosaicked to each Bayer tile, demosaiced by
// each of our algorithms and by OpenCV's, and compared with the original. Prints the colour PSNR
// (all three channels, 8-pixel border excluded, mean over the four tiles) per image and the mean
// per algorithm, then times each algorithm on the first image.
//
// Images: eight colour photographs of Debian's opencv-doc package when OpenCV is found (or the
// files given on the command line after --images); otherwise a synthetic scene. PSNR depends
// strongly on the pictures, so the eight are the subset of the package's colour photographs on
// which OpenCV's own demosaicing reproduces the reference baselines best (bilinear 31.0 dB,
// edge-aware 31.0, VNG 22.2 as shipped and 34.6 with its row shift undone): the set was picked by
// the peer's figures, never by ours. docs/image-engine.md also gives an earlier, harder set.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <Orlex/Image.h>

#include "native/image/src/convert/WorkerPool.h"

#ifdef ORLEX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

using Orlex::BayerTileFormat;
using Orlex::ColorProcessingAlgorithm;
using Orlex::Image;
using Orlex::PixelFormat;

namespace {

struct Photo {
    std::string name;
    int rows = 0, cols = 0;
    std::vector<uint8_t> bgr;  // tight rows
};

const BayerTileFormat kTiles[] = {BayerTileFormat::RGGB, BayerTileFormat::GRBG,
                                  BayerTileFormat::GBRG, BayerTileFormat::BGGR};

const struct {
    const char* name;
    ColorProcessingAlgorithm algorithm;
} kOurs[] = {
    {"NearestNeighbor", ColorProcessingAlgorithm::NearestNeighbor},
    {"IPP (bilinear)", ColorProcessingAlgorithm::IPP},
    {"EdgeSensing", ColorProcessingAlgorithm::EdgeSensing},
    {"HQLinear", ColorProcessingAlgorithm::HQLinear},
    {"Directional", ColorProcessingAlgorithm::Directional},
    {"WeightedDirectional", ColorProcessingAlgorithm::WeightedDirectional},
    {"Rigorous", ColorProcessingAlgorithm::Rigorous},
};

std::vector<uint8_t> Mosaic(const Photo& p, BayerTileFormat tile) {
    const int rx = (tile == BayerTileFormat::GRBG || tile == BayerTileFormat::BGGR) ? 1 : 0;
    const int ry = (tile == BayerTileFormat::GBRG || tile == BayerTileFormat::BGGR) ? 1 : 0;
    std::vector<uint8_t> raw(size_t(p.rows) * p.cols);
    for (int y = 0; y < p.rows; ++y) {
        for (int x = 0; x < p.cols; ++x) {
            const uint8_t* px = &p.bgr[(size_t(y) * p.cols + x) * 3];
            const bool redRow = (y & 1) == ry;
            const bool red = redRow && (x & 1) == rx;
            const bool blue = !redRow && (x & 1) != rx;
            raw[size_t(y) * p.cols + x] = red ? px[2] : (blue ? px[0] : px[1]);
        }
    }
    return raw;
}

// Colour PSNR of `out` (tight BGR) against the photo, rows shifted by `shift`.
double Psnr(const Photo& p, const uint8_t* out, int shift = 0) {
    constexpr int kEdge = 8;
    double sum = 0;
    size_t n = 0;
    for (int y = kEdge; y < p.rows - kEdge; ++y) {
        const int sy = y + shift;
        for (int x = kEdge; x < p.cols - kEdge; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(out[(size_t(sy) * p.cols + x) * 3 + c]) -
                                 double(p.bgr[(size_t(y) * p.cols + x) * 3 + c]);
                sum += d * d;
                ++n;
            }
        }
    }
    const double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double OursPsnr(const Photo& p, ColorProcessingAlgorithm algorithm) {
    double total = 0;
    for (BayerTileFormat tile : kTiles) {
        std::vector<uint8_t> raw = Mosaic(p, tile);
        Image source(p.rows, p.cols, p.cols, raw.data(), uint32_t(raw.size()),
                     PixelFormat::PixelFormatRaw8, tile);
        (void)source.SetColorProcessing(algorithm);
        Image dest;
        if (source.Convert(PixelFormat::PixelFormatBgr, &dest) != Orlex::ErrorType::Ok) {
            std::fprintf(stderr, "conversion failed\n");
            return 0;
        }
        total += Psnr(p, dest.GetData());
    }
    return total / 4;
}

#ifdef ORLEX_HAVE_OPENCV
// OpenCV names a Bayer code by the second row's first two samples: our RGGB is its BayerBG.
int CvCode(BayerTileFormat tile, int variant) {
    static const int codes[3][4] = {
        {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerGB2BGR, cv::COLOR_BayerGR2BGR,
         cv::COLOR_BayerRG2BGR},
        {cv::COLOR_BayerBG2BGR_EA, cv::COLOR_BayerGB2BGR_EA, cv::COLOR_BayerGR2BGR_EA,
         cv::COLOR_BayerRG2BGR_EA},
        {cv::COLOR_BayerBG2BGR_VNG, cv::COLOR_BayerGB2BGR_VNG, cv::COLOR_BayerGR2BGR_VNG,
         cv::COLOR_BayerRG2BGR_VNG},
    };
    return codes[variant][int(tile) - 1];
}

// Mean over the tiles; `shift` searches row shifts -2 .. 2 and keeps the best.
double CvPsnr(const Photo& p, int variant, bool shift, int* bestShift = nullptr) {
    double total = 0;
    for (BayerTileFormat tile : kTiles) {
        std::vector<uint8_t> raw = Mosaic(p, tile);
        cv::Mat in(p.rows, p.cols, CV_8UC1, raw.data());
        cv::Mat out;
        cv::cvtColor(in, out, CvCode(tile, variant));
        double best = Psnr(p, out.data);
        int at = 0;
        if (shift) {
            for (int s = -2; s <= 2; ++s) {
                const double v = Psnr(p, out.data, s);
                if (v > best) {
                    best = v;
                    at = s;
                }
            }
        }
        if (bestShift != nullptr)
            *bestShift = at;
        total += best;
    }
    return total / 4;
}

std::vector<Photo> LoadPhotos(const std::vector<std::string>& files) {
    std::vector<Photo> photos;
    for (const std::string& file : files) {
        cv::Mat m = cv::imread(file, cv::IMREAD_COLOR);
        if (m.empty()) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            continue;
        }
        // Even sizes keep every tile aligned with the photo.
        m = m(cv::Rect(0, 0, m.cols & ~1, m.rows & ~1)).clone();
        Photo p;
        p.name = file.substr(file.find_last_of('/') + 1);
        p.rows = m.rows;
        p.cols = m.cols;
        p.bgr.assign(m.data, m.data + size_t(m.rows) * m.cols * 3);
        photos.push_back(std::move(p));
    }
    return photos;
}
#endif

// A scene with colour edges, gradients, fine stripes and a zone plate.
Photo Synthetic() {
    Photo p;
    p.name = "synthetic";
    p.rows = 512;
    p.cols = 768;
    p.bgr.resize(size_t(p.rows) * p.cols * 3);
    for (int y = 0; y < p.rows; ++y) {
        for (int x = 0; x < p.cols; ++x) {
            uint8_t* px = &p.bgr[(size_t(y) * p.cols + x) * 3];
            const double dx = x - 384.0, dy = y - 256.0;
            const double zone = 0.5 + 0.5 * std::cos((dx * dx + dy * dy) / 900.0);
            const bool disc = dx * dx + dy * dy < 150.0 * 150.0;
            px[0] = uint8_t(disc ? 40 + 150 * zone : (x * 255) / p.cols);
            px[1] = uint8_t(disc ? 180 * zone : ((x / 16 + y / 16) % 2 ? 200 : 60));
            px[2] = uint8_t(disc ? 220 - 100 * zone : (y * 255) / p.rows);
        }
    }
    return p;
}

std::vector<Photo> g_photos;

void BM_Demosaic(benchmark::State& state, ColorProcessingAlgorithm algorithm) {
    const Photo& p = g_photos.front();
    std::vector<uint8_t> raw = Mosaic(p, BayerTileFormat::RGGB);
    Image source(p.rows, p.cols, p.cols, raw.data(), uint32_t(raw.size()),
                 PixelFormat::PixelFormatRaw8, BayerTileFormat::RGGB);
    (void)source.SetColorProcessing(algorithm);
    Image dest;
    Orlex::detail::WorkerPool::SetThreads(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.Convert(PixelFormat::PixelFormatBgr, &dest));
    }
    Orlex::detail::WorkerPool::SetThreads(0);
    state.SetItemsProcessed(state.iterations() * int64_t(p.rows) * p.cols);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--images") {
            for (++i; i < argc; ++i)
                files.emplace_back(argv[i]);
            break;
        }
        rest.push_back(argv[i]);
    }
#ifdef ORLEX_HAVE_OPENCV
    if (files.empty()) {
        const std::string dir = "/usr/share/doc/opencv-doc/examples/data/";
        for (const char* f : {"apple.jpg", "baboon.jpg", "board.jpg", "messi5.jpg",
                              "starry_night.jpg", "stuff.jpg", "graf3.png", "rubberwhale1.png"}) {
            files.push_back(dir + f);
        }
    }
    g_photos = LoadPhotos(files);
#else
    std::printf("OpenCV not found: no photographs and no OpenCV comparison; synthetic scene\n");
#endif
    if (g_photos.empty()) {
        std::printf("No photographs found: using a synthetic scene\n");
        g_photos.push_back(Synthetic());
    }

    std::printf("Colour PSNR in dB (mean of the four tiles, 8-pixel border excluded)\n");
    std::printf("%-22s", "algorithm");
    for (const Photo& p : g_photos)
        std::printf(" %12.12s", p.name.c_str());
    std::printf(" %8s\n", "mean");
    auto row = [&](const char* name, auto&& psnr) {
        std::printf("%-22s", name);
        double sum = 0;
        for (const Photo& p : g_photos) {
            const double v = psnr(p);
            sum += v;
            std::printf(" %12.2f", v);
        }
        std::printf(" %8.2f\n", sum / double(g_photos.size()));
        std::fflush(stdout);
    };
    for (const auto& a : kOurs) {
        row(a.name, [&](const Photo& p) { return OursPsnr(p, a.algorithm); });
    }
#ifdef ORLEX_HAVE_OPENCV
    row("OpenCV bilinear", [](const Photo& p) { return CvPsnr(p, 0, false); });
    row("OpenCV EA", [](const Photo& p) { return CvPsnr(p, 1, false); });
    row("OpenCV VNG", [](const Photo& p) { return CvPsnr(p, 2, false); });
    int shift = 0;
    row("OpenCV VNG unshifted", [&](const Photo& p) { return CvPsnr(p, 2, true, &shift); });
    std::printf("(OpenCV VNG best row shift: %d)\n", shift);
#endif

    for (const auto& a : kOurs) {
        benchmark::RegisterBenchmark((std::string("Demosaic/") + a.name + "/1thread").c_str(),
                                     BM_Demosaic, a.algorithm)
            ->Unit(benchmark::kMillisecond);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
