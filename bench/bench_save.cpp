// Saving a 5 MP frame (2592 x 1944) in each format: our save path (ManagedImage::Save, which
// converts nothing here and writes through a temporary file) beside a direct call of the same
// library with the same settings, in the same run. Files go to /dev/shm so the disk does not
// dominate. The "bytes" counter is the file size. OpenJPEG gets one thread per processor the
// process may use, as our JPEG 2000 writer gives it.
//
// Run: cmake --preset bench && cmake --build --preset bench && build/bench/bench/bench_save
// PNG on one processor and on four: taskset -c 8-11 build/bench/bench/bench_save
// --benchmark_filter=Png

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <benchmark/benchmark.h>
#include <openjpeg.h>
#include <png.h>
#include <sched.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <OrlexManaged/ImageFileOptions.h>
#include <OrlexManaged/ManagedImage.h>

#include "native/core/src/Processors.h"
#include "native/image/src/save/PixelView.h"

using namespace OrlexManaged;

namespace {

// Times image writers on one synthetic frame, most formats as a pair: the product's Save and a
// hand-written call of the underlying library or stdio. A benchmark builds a path from Dir(),
// takes pixels from Frame() and passes a callable to Run(), which times it, records the file size
// and deletes the file. PNG has its own loop because it also pins the thread and checks the pixels
// before deleting. The frames are built once per process and shared, so a save must leave them
// unchanged. The direct PNG, JPEG, JPEG 2000 and TIFF writers assume kRows x kCols packed 3-byte
// BGR, so they fit only the colour frame.
constexpr uint32_t kRows = 1944, kCols = 2592;

std::string Dir() {
    // The "struct" keyword is required, since stat names a function as well as a type.
    struct stat st {};
    return ::stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
}

// Gives 0 when the file cannot be examined, so a save that left no file shows up as a "bytes"
// counter of 0.
double FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0.0;
}

// A camera-like frame: smooth shading, edges and sensor noise.
ManagedImage& Frame(PixelFormat format) {
    // Built on the first call by a lambda invoked in place, and never freed, so the reference
    // stays valid until the process ends. It must stay declared before grey, which reads its
    // pixels.
    static ManagedImage& colour = *[] {
        auto* made = new ManagedImage(kRows, kCols, PixelFormat::PixelFormatBgr);
        ManagedImage& image = *made;
        uint8_t* p = image.data();
        uint32_t seed = 7;
        for (uint32_t r = 0; r < kRows; ++r) {
            for (uint32_t c = 0; c < kCols; ++c) {
                for (int k = 0; k < 3; ++k) {
                    // Unsigned arithmetic wraps modulo 2^32, and the fixed start value makes the
                    // noise, and so the compressed sizes, repeatable from run to run.
                    seed = seed * 1664525u + 1013904223u;
                    // The shading swings 70 either side of 110, with k shifting its phase per
                    // channel. A checkerboard of 160 x 120 cells adds or subtracts 30: column 200
                    // is +30 at row 0 (1 + 0 is odd) and -30 at row 130 (1 + 1 is even). The top
                    // three bits of seed give noise of -4 to 3, so v stays between about 6 and
                    // 213, inside a byte.
                    const double v = 110 + 70 * std::sin(c * 0.004 + k) * std::cos(r * 0.003) +
                                     ((c / 160 + r / 120) % 2 ? 30 : -30) + int(seed >> 29) - 4;
                    p[(size_t(r) * kCols + c) * 3 + k] =
                        static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)));
                }
            }
        }
        return made;
    }();
    static ManagedImage& grey = *[] {
        auto* made = new ManagedImage(kRows, kCols, PixelFormat::PixelFormatMono8);
        ManagedImage& image = *made;
        const uint8_t* c = colour.data();
        uint8_t* p = image.data();
        for (size_t i = 0; i < size_t(kRows) * kCols; ++i) {
            // Grey is the middle byte of each BGR triple, the green channel, so it keeps the
            // colour frame's edges and noise without a weighted conversion.
            p[i] = c[3 * i + 1];
        }
        return made;
    }();
    // Any format other than Mono8 gets the BGR frame, so a new format needs its own branch here.
    return format == PixelFormat::PixelFormatMono8 ? grey : colour;
}

template <typename Save>
void Run(benchmark::State& state, const std::string& path, Save save) {
    // Every iteration writes the same path again. The callable must have closed its file by the
    // time it returns, because the size is read straight after the loop.
    for (auto _ : state) {
        save();
    }
    state.counters["bytes"] = FileSize(path);
    // One item is one saved frame, so items_per_second reads as frames per second.
    state.SetItemsProcessed(state.iterations());
    ::unlink(path.c_str());
}

// ---- PNG ----
void DirectPng(const std::string& path, const ManagedImage& image, int level) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, kCols, kRows, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The header declares RGB while memory holds BGR; this makes libpng swap the bytes as it
    // writes each row. Without it red and blue would trade places and HoldsFrame would reject the
    // file.
    png_set_bgr(png);
    std::vector<png_bytep> rows(kRows);
    for (uint32_t r = 0; r < kRows; ++r) {
        // libpng takes a table of row pointers, here pointing straight into the frame, so no
        // pixels are copied. The size_t cast keeps the byte offset from being computed in 32 bits.
        rows[r] =
            const_cast<png_bytep>(const_cast<ManagedImage&>(image).data()) + size_t(r) * kCols * 3;
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Ours on one processor and on every processor the process may use, each beside libpng (one
// thread) in the same run. For the one-processor pair the benchmark thread is pinned to the
// first processor of its affinity, and the writer, which sizes its threads from the caller's
// affinity, runs on that one; "threads" says how many it used. Both sides choose filters the
// same way (all five, smallest sum of absolute values) at level 6: ours compresses with
// libdeflate (level 6 maps to its level 10), libpng with zlib (level 6, Z_FILTERED). Each
// benchmark reads its file back with libpng and fails unless it holds the frame's pixels.
class PinnedToOneProcessor {
  public:
    // m_pinned starts as the request and ends as the outcome: it is true only if the old mask was
    // read and the new one was set, which is when the destructor has something to restore.
    explicit PinnedToOneProcessor(bool pin) : m_pinned(pin) {
        CPU_ZERO(&m_saved);
        if (!m_pinned || sched_getaffinity(0, sizeof m_saved, &m_saved) != 0) {
            m_pinned = false;
            return;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            // Takes the lowest permitted processor rather than processor 0, which the process may
            // not be allowed to use: under `taskset -c 8-11` it picks 8.
            if (CPU_ISSET(i, &m_saved)) {
                CPU_SET(i, &one);
                break;
            }
        }
        m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~PinnedToOneProcessor() {
        if (m_pinned) {
            // Process id 0 means the calling thread, so the object must be destroyed on the thread
            // that created it. Without the restore, later benchmarks would inherit the single
            // processor.
            sched_setaffinity(0, sizeof m_saved, &m_saved);
        }
    }

  private:
    bool m_pinned;
    cpu_set_t m_saved;
};

bool HoldsFrame(const std::string& path, const ManagedImage& frame) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    // Must be set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format: 3
    // bytes a pixel gives 2592 x 1944 x 3 = 15,116,544 bytes.
    image.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    // The order of the tests matters: the dimensions are compared first, so memcmp runs only when
    // pixels.size() equals the frame's size and cannot read past its end.
    return read && image.width == kCols && image.height == kRows &&
           std::memcmp(pixels.data(), const_cast<ManagedImage&>(frame).data(), pixels.size()) == 0;
}

void BM_Png(benchmark::State& state, bool ours, bool oneProcessor) {
    const std::string path = Dir() + (ours ? "/bench.png" : "/bench-libpng.png");
    ManagedImage& frame = Frame(PixelFormat::PixelFormatBgr);
    // Has to come before PngThreads and the loop, since both depend on the thread's affinity. It
    // lives to the end of the function, so the check below runs pinned too.
    const PinnedToOneProcessor pin(oneProcessor);
    // The pixel pointer is null because this view serves only to ask for the thread count; the
    // saves below use the frame itself.
    const Orlex::save::PixelView view{
        nullptr, kRows, kCols, size_t{kCols} * 3, Orlex::save::Layout::Bgr, 8};
    state.counters["threads"] = ours ? Orlex::save::PngThreads(view, Orlex::PNGOption()) : 1;
    for (auto _ : state) {
        if (ours) {
            frame.Save(path, PngOption());
        } else {
            DirectPng(path, frame, 6);
        }
    }
    state.counters["bytes"] = FileSize(path);
    state.SetItemsProcessed(state.iterations());
    // Runs outside the timed loop and before the file is deleted. It checks the file left by the
    // last iteration, and a mismatch marks the whole benchmark as failed.
    if (!HoldsFrame(path, frame)) {
        state.SkipWithError("the file does not hold the frame's pixels");
    }
    ::unlink(path.c_str());
}
BENCHMARK_CAPTURE(BM_Png, Orlex_OneProcessor, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_Png, Libpng_OneProcessor, false, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
// Wall-clock time is what makes the multi-threaded runs comparable, as the benchmark thread's CPU
// time would leave out work done on other threads.
BENCHMARK_CAPTURE(BM_Png, Orlex_AllProcessors, true, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_Png, Libpng_AllProcessors, false, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// ---- JPEG ----
void DirectJpeg(const std::string& path, ManagedImage& image, int quality) {
    FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error handler must be in place before jpeg_create_compress, which can already report
    // errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kCols;
    cinfo.image_height = kRows;
    cinfo.input_components = 3;
    // An extension of libjpeg-turbo that reads BGR directly, which saves a swap pass. It must be
    // set before jpeg_set_defaults, which chooses the file's colour space from it.
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    // Comes after jpeg_set_defaults, which would otherwise overwrite the quantisation tables with
    // its own.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The library advances next_scanline by the number of rows it accepted, so the loop needs no
    // counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = image.data() + size_t(cinfo.next_scanline) * kCols * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

void BM_Jpeg_Orlex(benchmark::State& state) {
    const std::string path = Dir() + "/bench.jpg";
    Run(state, path, [&] { Frame(PixelFormat::PixelFormatBgr).Save(path, JpegOption()); });
}
void BM_Jpeg_Libjpeg(benchmark::State& state) {
    const std::string path = Dir() + "/bench-libjpeg.jpg";
    Run(state, path, [&] { DirectJpeg(path, Frame(PixelFormat::PixelFormatBgr), 75); });
}
BENCHMARK(BM_Jpeg_Orlex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Jpeg_Libjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- JPEG 2000 (16:1, OpenJPEG's threads) ----
void DirectJpeg2000(const std::string& path, ManagedImage& image) {
    opj_image_cmptparm_t params[3] = {};
    for (auto& p : params) {
        // A step of 1 in both directions keeps all three components at full resolution, without
        // chroma subsampling.
        p.dx = p.dy = 1;
        p.w = kCols;
        p.h = kRows;
        p.prec = 8;
    }
    opj_image_t* img = opj_image_create(3, params, OPJ_CLRSPC_SRGB);
    // The image extent is separate from the component sizes given above and has to be set by hand.
    img->x1 = kCols;
    img->y1 = kRows;
    const uint8_t* src = image.data();
    for (size_t i = 0; i < size_t(kRows) * kCols; ++i) {
        // OpenJPEG wants one plane of integers per component, in R, G, B order, so the interleaved
        // BGR is split and reversed here. This copy is part of the timed work.
        img->comps[0].data[i] = src[3 * i + 2];
        img->comps[1].data[i] = src[3 * i + 1];
        img->comps[2].data[i] = src[3 * i];
    }
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    // With allocation by rate switched on above, this is a compression ratio: 15,116,544 bytes /
    // 16 is about 944,784 bytes for the single layer.
    p.tcp_rates[0] = 16;
    p.irreversible = 1;
    p.tcp_mct = 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &p, img);
    opj_codec_set_threads(codec, int(Orlex::detail::UsableProcessors()));
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    opj_start_compress(codec, img, stream);
    opj_encode(codec, stream);
    opj_end_compress(codec, stream);
    // Destroying the stream closes the file, so it must happen before Run() reads the size.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
}

void BM_Jpeg2000_Orlex(benchmark::State& state) {
    const std::string path = Dir() + "/bench.jp2";
    Run(state, path, [&] { Frame(PixelFormat::PixelFormatBgr).Save(path, Jpg2Option()); });
}
void BM_Jpeg2000_OpenJPEG(benchmark::State& state) {
    const std::string path = Dir() + "/bench-openjpeg.jp2";
    Run(state, path, [&] { DirectJpeg2000(path, Frame(PixelFormat::PixelFormatBgr)); });
}
BENCHMARK(BM_Jpeg2000_Orlex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Jpeg2000_OpenJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- TIFF (LZW with the horizontal predictor) ----
void DirectTiff(const std::string& path, ManagedImage& image) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kCols);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec, so libtiff accepts it only after the compression
    // has been set.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // 1944 rows make 122 strips: 121 of 16 rows and a last one of 8.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(size_t(kCols) * 3);
    const uint8_t* src = image.data();
    for (uint32_t r = 0; r < kRows; ++r) {
        const uint8_t* in = src + size_t(r) * kCols * 3;
        for (uint32_t c = 0; c < kCols; ++c) {
            // TIFF stores RGB here, so each pixel is reversed into a row buffer and the shared
            // frame stays untouched.
            row[3 * c] = in[3 * c + 2];
            row[3 * c + 1] = in[3 * c + 1];
            row[3 * c + 2] = in[3 * c];
        }
        TIFFWriteScanline(tif, row.data(), r, 0);
    }
    // Writes out the last strip and the directory; until then the file is incomplete.
    TIFFClose(tif);
}

void BM_Tiff_Orlex(benchmark::State& state) {
    const std::string path = Dir() + "/bench.tif";
    Run(state, path, [&] { Frame(PixelFormat::PixelFormatBgr).Save(path, TiffOption()); });
}
void BM_Tiff_Libtiff(benchmark::State& state) {
    const std::string path = Dir() + "/bench-libtiff.tif";
    Run(state, path, [&] { DirectTiff(path, Frame(PixelFormat::PixelFormatBgr)); });
}
BENCHMARK(BM_Tiff_Orlex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tiff_Libtiff)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Hand-written formats, beside writing the same bytes with stdio ----
void DirectBytes(const std::string& path, const std::string& header, const uint8_t* data,
                 size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void BM_Pgm_Orlex(benchmark::State& state) {
    const std::string path = Dir() + "/bench.pgm";
    Run(state, path, [&] { Frame(PixelFormat::PixelFormatMono8).Save(path, PgmOption()); });
}
void BM_Pgm_Stdio(benchmark::State& state) {
    const std::string path = Dir() + "/bench-stdio.pgm";
    ManagedImage& grey = Frame(PixelFormat::PixelFormatMono8);
    // The header spells out the dimensions, so it must change together with kRows and kCols. It is
    // 17 bytes long.
    Run(state, path,
        [&] { DirectBytes(path, "P5\n2592 1944\n255\n", grey.data(), grey.dataSize()); });
}
void BM_Ppm_Orlex(benchmark::State& state) {
    const std::string path = Dir() + "/bench.ppm";
    Run(state, path, [&] { Frame(PixelFormat::PixelFormatBgr).Save(path, PpmOption()); });
}
void BM_Bmp_Orlex(benchmark::State& state) {
    const std::string path = Dir() + "/bench.bmp";
    Run(state, path, [&] { Frame(PixelFormat::PixelFormatBgr).Save(path, BMPOption()); });
}
void BM_Bmp_Stdio(benchmark::State& state) {
    // The same bytes in file order (bottom-up rows, already BGR).
    const std::string path = Dir() + "/bench-stdio.bmp";
    ManagedImage& colour = Frame(PixelFormat::PixelFormatBgr);
    Run(state, path, [&] {
        FILE* f = std::fopen(path.c_str(), "wb");
        // 54 bytes is the usual length of the two BMP headers, 14 + 40. With the pixels the file
        // comes to 15,116,598 bytes.
        char header[54] = {'B', 'M'};
        std::fwrite(header, 1, sizeof header, f);
        // Testing before decrementing lets the unsigned counter run from 1943 down to 0 and stop.
        // A row is 2592 x 3 = 7776 bytes, already a multiple of 4, so BMP needs no padding;
        // another width might.
        for (uint32_t r = kRows; r-- > 0;) {
            std::fwrite(colour.data() + size_t(r) * kCols * 3, 1, size_t(kCols) * 3, f);
        }
        std::fclose(f);
    });
}
void BM_BmpIndexed_Orlex(benchmark::State& state) {
    const std::string path = Dir() + "/bench-indexed.bmp";
    BMPOption o;
    o.indexedColor_8bit(true);
    Run(state, path, [&] { Frame(PixelFormat::PixelFormatBgr).Save(path, o); });
}
BENCHMARK(BM_Pgm_Orlex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pgm_Stdio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ppm_Orlex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bmp_Orlex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bmp_Stdio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpIndexed_Orlex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
