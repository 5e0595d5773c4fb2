// The file encoders, fed raw pixel views, read back by independent decoders.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>

#include "native/core/src/Processors.h"
#include "native/image/src/save/PixelView.h"
#include "native/image/src/save/Quantize.h"
#include "tests/image/FileReaders.h"

using namespace Orlex;
using namespace Orlex::save;
using orlex_test::Decoded;
using orlex_test::TempDir;

namespace {

// Pixels of a view with padded rows, and the samples a reader should return (RGB order).
struct TestPixels {
    // Owns the memory that view.data points into. Moving a TestPixels keeps that pointer valid,
    // since a moved vector keeps its storage; a copy's view would still point into the original's
    // buffer.
    std::vector<unsigned char> buffer;
    PixelView view;
    std::vector<uint16_t> expected;  // rows x cols x (1 or 3)
};

// A smooth scene with some texture: good for lossy codecs, varied enough for lossless ones.
uint16_t Scene(unsigned int r, unsigned int c, unsigned int k, unsigned int rows, unsigned int cols,
               unsigned int depth) {
    const double x = double(c) / cols, y = double(r) / rows;
    // The terms add up to values between 0.05 and 0.95, so the clamp below does not flatten any
    // part of the scene. At 8 bits the samples lie between 13 and 242.
    double v = 0.5 + 0.35 * std::sin(6.0 * x + 2.0 * k) * std::cos(4.0 * y - k) +
               0.1 * std::sin(40.0 * x * y + k);
    v = std::min(1.0, std::max(0.0, v));
    const double peak = depth == 16 ? 65535.0 : 255.0;
    // Adding 0.5 makes the truncating cast round to the nearest value.
    return static_cast<uint16_t>(v * peak + 0.5);
}

// Each sample is computed once and stored twice: in RGB order in expected, and in the layout's own
// order in the buffer. Without f the picture is Scene. At 8 bits the buffer takes only the low
// byte of what f returns while expected keeps all 16 bits, so f has to return values that fit the
// depth.
TestPixels MakePixels(unsigned int rows, unsigned int cols, Layout layout, unsigned int depth,
                      std::function<uint16_t(unsigned, unsigned, unsigned)> f = {}) {
    TestPixels t;
    t.view.rows = rows;
    t.view.cols = cols;
    t.view.layout = layout;
    t.view.bitDepth = depth;
    const unsigned int channels = t.view.Channels();
    const size_t bps = depth / 8;
    // An encoder that ignored the stride would run into the padding after the first row. With
    // 16-bit samples the five extra bytes also make the stride odd: 29 grey columns give 29 x 2 +
    // 5 = 63, so every second row starts at an odd offset.
    t.view.stride = size_t{cols} * channels * bps + 5;  // padded rows
    // The padding keeps this value, so padding bytes written as pixels show up as wrong samples.
    t.buffer.assign(t.view.stride * rows, 0xAB);
    const bool colour = layout != Layout::Grey;
    const bool bgr = layout == Layout::Bgr || layout == Layout::Bgrx;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned int c = 0; c < cols; ++c) {
            uint16_t rgb[3];
            for (unsigned int k = 0; k < (colour ? 3u : 1u); ++k) {
                rgb[k] = f ? f(r, c, k) : Scene(r, c, k, rows, cols, depth);
                t.expected.push_back(rgb[k]);
            }
            unsigned char* px = t.buffer.data() + r * t.view.stride + size_t{c} * channels * bps;
            for (unsigned int k = 0; k < channels; ++k) {
                // An encoder that took this sample for a colour would return 0x5A5A, or 0x5A at 8
                // bits, in its place.
                uint16_t v = 0x5A5A;  // the unused fourth sample
                if (k < 3) {
                    // In the blue-first layouts, position 0 takes rgb[2] and position 2 takes
                    // rgb[0].
                    v = colour ? rgb[bgr ? 2 - k : k] : rgb[0];
                }
                if (depth == 16) {
                    // Copied bytewise because the odd stride can leave the sample unaligned; the
                    // sample is in the machine's byte order.
                    std::memcpy(px + 2 * k, &v, 2);
                } else {
                    px[k] = static_cast<unsigned char>(v);
                }
            }
        }
    }
    // The buffer is not resized after this, so the pointer stays good.
    t.view.data = t.buffer.data();
    return t;
}

// The failed assertions return from this helper only; the calling test goes on. Samples are
// compared inside EXPECT_TRUE so that a mismatch prints one line and not two whole vectors.
void ExpectSame(const Decoded& d, const TestPixels& t) {
    ASSERT_EQ(d.rows, t.view.rows);
    ASSERT_EQ(d.cols, t.view.cols);
    ASSERT_EQ(d.channels, t.view.IsColour() ? 3u : 1u);
    ASSERT_EQ(d.samples.size(), t.expected.size());
    EXPECT_TRUE(d.samples == t.expected) << "pixels differ";
}

struct Lossless {
    const char* name;
    Layout layout;
    unsigned int depth;
};
// Grey and colour at both depths, both colour orders, and pixels with an unused fourth sample.
// Several tests loop over this table, so an entry added here has to be accepted by every encoder
// they call.
const Lossless kLayouts[] = {
    {"grey8", Layout::Grey, 8}, {"grey16", Layout::Grey, 16}, {"rgb8", Layout::Rgb, 8},
    {"bgr8", Layout::Bgr, 8},   {"bgrx8", Layout::Bgrx, 8},   {"rgbx16", Layout::Rgbx, 16},
    {"bgr16", Layout::Bgr, 16},
};

}  // namespace

TEST(SaveEncoders, NetpbmRoundTripsThroughFfmpeg) {
    TempDir dir;
    for (const Lossless& l : kLayouts) {
        for (bool binary : {true, false}) {
            SCOPED_TRACE(std::string(l.name) + (binary ? " binary" : " ascii"));
            const TestPixels t = MakePixels(13, 29, l.layout, l.depth);
            const unsigned int channels = t.view.IsColour() ? 3 : 1;
            // Only grey views go into a PGM; the PPM part below runs for every layout.
            if (l.layout == Layout::Grey) {
                const std::string pgm = dir / "a.pgm";
                PGMOption o;
                o.binaryFile = binary;
                ASSERT_EQ(WritePgm(pgm.c_str(), t.view, o), ErrorType::Ok);
                ExpectSame(orlex_test::ReadWithFfmpeg(pgm, 13, 29, 1, l.depth), t);
            }
            PPMOption o;
            o.binaryFile = binary;
            const std::string ppm = dir / "a.ppm";
            ASSERT_EQ(WritePpm(ppm.c_str(), t.view, o), ErrorType::Ok);
            const Decoded d = orlex_test::ReadWithFfmpeg(ppm, 13, 29, 3, l.depth);
            std::vector<uint16_t> rgb;
            // A PPM has three samples a pixel, so a grey view is expected back with each sample
            // tripled. The loop steps by the view's own channels: a grey sample 9 becomes 9, 9, 9,
            // and a colour pixel is taken as it is.
            for (size_t i = 0; i < t.expected.size(); i += channels) {
                for (unsigned int k = 0; k < 3; ++k) {
                    rgb.push_back(t.expected[i + (channels == 3 ? k : 0)]);
                }
            }
            EXPECT_TRUE(d.samples == rgb);
        }
    }
    // A colour view is not a PGM.
    const TestPixels colour = MakePixels(4, 4, Layout::Rgb, 8);
    // The refusal has to come before a file is created, as the next check shows.
    EXPECT_EQ(WritePgm((dir / "c.pgm").c_str(), colour.view, PGMOption()),
              ErrorType::InvalidParameter);
    EXPECT_FALSE(orlex_test::Exists(dir / "c.pgm"));
}

TEST(SaveEncoders, BmpTrueColourAndGreyIndexedAreExact) {
    TempDir dir;
    for (const Lossless& l : kLayouts) {
        if (l.depth != 8) {
            continue;
        }
        SCOPED_TRACE(l.name);
        // BMP rows are padded to a multiple of four bytes: 31 x 3 = 93 becomes 96 in true colour,
        // and 31 becomes 32 with a palette.
        const TestPixels t = MakePixels(17, 31, l.layout, 8);  // 31 columns: padded BMP rows
        const std::string path = dir / "a.bmp";
        ASSERT_EQ(WriteBmp(path.c_str(), t.view, BMPOption()), ErrorType::Ok);
        const Decoded d = orlex_test::ReadWithFfmpeg(path, 17, 31, 3, 8);
        if (l.layout == Layout::Grey) {
            // By default a grey view is written as 24-bit colour with three equal samples; the
            // palette form has to be asked for. ffprobe tells the two apart, which the decoded
            // pixels alone would not.
            std::vector<uint16_t> rgb;
            for (uint16_t v : t.expected) {
                rgb.insert(rgb.end(), {v, v, v});
            }
            EXPECT_TRUE(d.samples == rgb);
            EXPECT_EQ(
                orlex_test::Run("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 '" +
                                path + "'"),
                "bgr24\n");
            BMPOption indexed;
            indexed.indexedColor_8bit = true;
            // Written over the first file, whose pixels are already decoded into d.
            ASSERT_EQ(WriteBmp(path.c_str(), t.view, indexed), ErrorType::Ok);
            EXPECT_EQ(
                orlex_test::Run("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 '" +
                                path + "'"),
                "pal8\n");
            // Read as RGB: ffmpeg's own pal8-to-grey conversion rounds.
            EXPECT_TRUE(orlex_test::ReadWithFfmpeg(path, 17, 31, 3, 8).samples == rgb);
        } else {
            ExpectSame(d, t);
        }
    }
}

TEST(SaveEncoders, BmpIndexedColourUsesARealColourReduction) {
    TempDir dir;
    const TestPixels t = MakePixels(96, 128, Layout::Bgr, 8);
    const std::string path = dir / "q.bmp";
    BMPOption indexed;
    indexed.indexedColor_8bit = true;
    ASSERT_EQ(WriteBmp(path.c_str(), t.view, indexed), ErrorType::Ok);
    // 54 bytes of headers, 256 palette entries of 4 bytes, and one index byte a pixel: 13366 bytes
    // in all. The 128 columns are a multiple of four, so the rows need no padding.
    EXPECT_EQ(orlex_test::FileSize(path), 54u + 1024u + 128u * 96u);
    const Decoded d = orlex_test::ReadWithFfmpeg(path, 96, 128, 3, 8);
    // A fixed 3-3-2 palette reaches about 23.5 dB on such scenes.
    EXPECT_GT(orlex_test::Psnr(d.samples, t.expected), 31.0);

    // Few colours are kept exactly.
    const TestPixels few =
        MakePixels(20, 20, Layout::Rgb, 8, [](unsigned r, unsigned c, unsigned k) {
            // Four bands of rows by five bands of columns make 20 colours, far fewer than the 256
            // palette entries. The largest sample is 3 x 40 + 4 x 7 + 2 x 50 = 248, so the mask
            // does not fold two colours into one.
            return static_cast<uint16_t>(((r / 5) * 40 + (c / 4) * 7 + k * 50) & 0xff);
        });
    ASSERT_EQ(WriteBmp(path.c_str(), few.view, indexed), ErrorType::Ok);
    ExpectSame(orlex_test::ReadWithFfmpeg(path, 20, 20, 3, 8), few);
}

TEST(SaveEncoders, PngRoundTripsInEveryLayoutLevelAndInterlacing) {
    TempDir dir;
    const std::string path = dir / "a.png";
    for (const Lossless& l : kLayouts) {
        for (bool interlaced : {false, true}) {
            for (unsigned int level : {0u, 1u, 6u, 9u}) {
                SCOPED_TRACE(std::string(l.name) + " level " + std::to_string(level) +
                             (interlaced ? " interlaced" : ""));
                const TestPixels t = MakePixels(11, 19, l.layout, l.depth);
                PNGOption o;
                o.interlaced = interlaced;
                o.compressionLevel = level;
                ASSERT_EQ(WritePng(path.c_str(), t.view, o), ErrorType::Ok);
                const Decoded d = orlex_test::ReadPng(path);
                // Checked here because ExpectSame does not compare bit depths; a 16-bit picture
                // should not come back as an 8-bit one.
                EXPECT_EQ(d.bitDepth, l.depth);
                ExpectSame(d, t);
            }
        }
    }
    PNGOption bad;
    // One more than the highest zlib level. The message has to name the refused value, and no file
    // may be left.
    bad.compressionLevel = 10;
    const TestPixels t = MakePixels(4, 4, Layout::Grey, 8);
    const Error e = WritePng((dir / "bad.png").c_str(), t.view, bad);
    EXPECT_EQ(e, ErrorType::InvalidParameter);
    EXPECT_NE(std::string(e.GetDescription()).find("10"), std::string::npos);
    EXPECT_FALSE(orlex_test::Exists(dir / "bad.png"));
}

TEST(SaveEncoders, BandedPngIsOneValidStreamNearLibpngsSize) {
    // One band (a single processor) and several, beside libpng at the default level.
    TempDir dir;
    for (Layout layout : {Layout::Bgr, Layout::Grey}) {
        const TestPixels t =
            MakePixels(480, 640, layout, 8, [](unsigned r, unsigned c, unsigned k) {
                // Adds 0 to 4 to the smooth scene so that the rows are not too easy to compress.
                // Scene stays at or below 242 at 8 bits, so the sum does not wrap.
                return static_cast<uint16_t>(
                    (Scene(r, c, k, 480, 640, 8) + ((r * 7 + c * 13 + k) % 5)) & 0xff);
            });
        const std::string reference = dir / "libpng.png";
        // The size reference uses the same pixels and the same default options as the banded
        // files.
        ASSERT_EQ(WritePngWithLibpng(reference.c_str(), t.view, PNGOption()), ErrorType::Ok);
        for (unsigned int bands : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(bands) + " bands");
            const std::string banded = dir / "banded.png";
            ASSERT_EQ(WritePngInBands(banded.c_str(), t.view, PNGOption(), bands), ErrorType::Ok);
            // Two readers have to accept the file, so that a stream only one of them tolerates
            // does not pass.
            ExpectSame(orlex_test::ReadPng(banded), t);
            ExpectSame(orlex_test::ReadWithFfmpeg(banded, 480, 640, t.view.IsColour() ? 3 : 1, 8),
                       t);
            // Splitting the data into bands may cost at most two percent over libpng.
            EXPECT_LE(double(orlex_test::FileSize(banded)),
                      1.02 * double(orlex_test::FileSize(reference)));
        }
    }
}

// A hash of the position instead of a random generator: the same pixel gives the same value in
// each run, so a failure can be repeated. The 32-bit unsigned products wrap by design, and the low
// 16 bits are returned; callers mask them to the depth.
uint16_t Noise(unsigned r, unsigned c, unsigned k) {
    uint32_t h = (r * 7919u + c) * 2654435761u + k * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    return static_cast<uint16_t>(h ^ h >> 13);
}

TEST(SaveEncoders, PngBandsJoinIntoOneZlibStreamWhateverBlocksTheyEndIn) {
    // Noise makes libdeflate store blocks, a flat picture gives long matches, rows of a few
    // bytes get fixed codes, the scene dynamic ones, and level 0 stores everything; one band a
    // row ends bands on every kind of block at every bit position. Stripes of noise and scene
    // give bands of several blocks of each kind.
    struct Case {
        const char* name;
        unsigned int rows, cols;
        // A plain function pointer with Scene's parameters, so Scene itself and lambdas without
        // captures fit; a lambda that captures would not convert.
        uint16_t (*picture)(unsigned r, unsigned c, unsigned k, unsigned rows, unsigned cols,
                            unsigned depth);
    };
    const Case cases[] = {
        {"scene", 37, 53, Scene},
        {"noise", 37, 53,
         [](unsigned r, unsigned c, unsigned k, unsigned, unsigned, unsigned) {
             return Noise(r, c, k);
         }},
        {"flat", 37, 53,
         [](unsigned, unsigned, unsigned k, unsigned, unsigned, unsigned) {
             // Constant within each channel. At 8 bits the mask below leaves 0x5A, 0x5B and 0x5C.
             return static_cast<uint16_t>(0x3C5A + k);
         }},
        {"stripes", 240, 331,
         [](unsigned r, unsigned c, unsigned k, unsigned rows, unsigned cols, unsigned depth) {
             // Stripes are 23 rows high: rows 0 to 22 are noise, 23 to 45 scene, and so on, so a
             // band of 48 rows (240 in 5 bands) spans both kinds.
             return (r / 23) % 2 == 0 ? Noise(r, c, k) : Scene(r, c, k, rows, cols, depth);
         }},
    };
    TempDir dir;
    const std::string path = dir / "bands.png";
    for (const Lossless& l : kLayouts) {
        for (const Case& pc : cases) {
            const unsigned int peak = l.depth == 16 ? 0xFFFF : 0xFF;
            const TestPixels t = MakePixels(
                pc.rows, pc.cols, l.layout, l.depth, [&](unsigned r, unsigned c, unsigned k) {
                    // Without the mask, expected would hold 16-bit values for 8-bit views and the
                    // comparison would fail for a correct file.
                    return static_cast<uint16_t>(pc.picture(r, c, k, pc.rows, pc.cols, l.depth) &
                                                 peak);
                });
            // A PNG row is one filter byte followed by its samples. The unused fourth sample is
            // not stored, hence 3 and not Channels(): 53 columns of 8-bit RGB make 1 + 159 = 160
            // bytes.
            const size_t lineBytes =
                1 + size_t{pc.cols} * t.view.BytesPerSample() * (t.view.IsColour() ? 3 : 1);
            for (unsigned int level : {0u, 1u, 6u, 9u}) {
                // pc.rows puts each row in a band of its own. Neither 2 nor 5 divides 37, so those
                // pictures also get bands of unequal height.
                for (unsigned int bands : {2u, 5u, pc.rows}) {
                    SCOPED_TRACE(std::string(l.name) + " " + pc.name + " level " +
                                 std::to_string(level) + ", " + std::to_string(bands) + " bands");
                    PNGOption o;
                    o.compressionLevel = level;
                    ASSERT_EQ(WritePngInBands(path.c_str(), t.view, o, bands), ErrorType::Ok);
                    // The inflated length has to match exactly, 37 x 160 = 5920 bytes for 8-bit
                    // RGB, so bytes lost or added where bands join are noticed even if a reader
                    // would ignore them.
                    EXPECT_EQ(orlex_test::InflatePngData(path), pc.rows * lineBytes);
                    ExpectSame(orlex_test::ReadPng(path), t);
                }
            }
        }
    }
}

TEST(SaveEncoders, PngThreadsFollowTheProcessorsTheCallerMayUse) {
    // As under taskset: the calling thread's affinity restricted to the first n processors it
    // may use now.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    // The allowed processors may have gaps in their numbers, so their indices are collected rather
    // than counted.
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &allowed)) {
            cpus.push_back(i);
        }
    }
    // No pixels are needed: the number of threads has to follow from the size, layout and options,
    // so the data pointer is null.
    const PixelView big{nullptr, 2000, 1000, 3000, Layout::Bgr, 8};  // 6 MB: 11 bands
    const PixelView small{nullptr, 100, 100, 300, Layout::Bgr, 8};
    PNGOption interlaced;
    interlaced.interlaced = true;
    struct Seen {
        unsigned int processors, big, bigInterlaced, small;
    };
    auto restricted = [&](size_t n) {
        Seen seen{};
        // Affinity belongs to a thread. Restricting a short-lived one leaves the test's own
        // thread, and so the later tests, with all their processors. Joining before the return
        // makes seen complete and keeps the captured references alive for as long as they are
        // used.
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            // Needs n to be no larger than cpus.size(); the loop below skips the larger values.
            for (size_t i = 0; i < n; ++i) {
                CPU_SET(cpus[i], &set);
            }
            // On failure this leaves only the thread's lambda. seen then stays zero, and the
            // expectations below fail as well.
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
            seen = {Orlex::detail::UsableProcessors(), PngThreads(big, PNGOption()),
                    PngThreads(big, interlaced), PngThreads(small, PNGOption())};
        }).join();
        return seen;
    };
    // On a machine with one usable processor the case of two is skipped, and the first and last
    // cases are the same.
    for (size_t n : {size_t{1}, size_t{2}, cpus.size()}) {
        if (n > cpus.size()) {
            continue;
        }
        SCOPED_TRACE(std::to_string(n) + " processors");
        const Seen seen = restricted(n);
        EXPECT_EQ(seen.processors, n);
        // Bounded by the processors and by the bands: 4 processors give 4 threads, 16 give 11.
        EXPECT_EQ(seen.big, std::min<size_t>(n, 11));
        // An interlaced picture stays on one thread whatever its size, as does a picture of only
        // 30,000 bytes.
        EXPECT_EQ(seen.bigInterlaced, 1u);
        EXPECT_EQ(seen.small, 1u);
    }
}

TEST(SaveEncoders, JpegMeetsItsQualityInGreyAndColour) {
    TempDir dir;
    const std::string path = dir / "a.jpg";
    for (Layout layout : {Layout::Grey, Layout::Rgb, Layout::Bgr, Layout::Bgrx}) {
        for (bool progressive : {false, true}) {
            const TestPixels t = MakePixels(48, 64, layout, 8);
            JPEGOption o;
            o.progressive = progressive;
            ASSERT_EQ(WriteJpeg(path.c_str(), t.view, o), ErrorType::Ok);
            const Decoded d = orlex_test::ReadJpeg(path);
            EXPECT_EQ(orlex_test::JpegIsProgressive(path), progressive);
            ASSERT_EQ(d.channels, t.view.IsColour() ? 3u : 1u);
            // JPEG is lossy, so closeness is measured instead of equality. At quality 95 the bound
            // below rises by 5 dB, which shows that the option has an effect.
            EXPECT_GT(orlex_test::Psnr(d.samples, t.expected), 31.0);
            o.quality = 95;
            ASSERT_EQ(WriteJpeg(path.c_str(), t.view, o), ErrorType::Ok);
            EXPECT_GT(orlex_test::Psnr(orlex_test::ReadJpeg(path).samples, t.expected), 36.0);
        }
    }
    JPEGOption bad;
    // One above the top of the quality scale.
    bad.quality = 101;
    const TestPixels t = MakePixels(8, 8, Layout::Grey, 8);
    EXPECT_EQ(WriteJpeg((dir / "b.jpg").c_str(), t.view, bad), ErrorType::InvalidParameter);
    // A 16-bit view is refused rather than reduced to 8 bits. Both refusals use the same name, so
    // the single check below covers them.
    const TestPixels wide = MakePixels(8, 8, Layout::Grey, 16);
    EXPECT_EQ(WriteJpeg((dir / "b.jpg").c_str(), wide.view, JPEGOption()),
              ErrorType::InvalidParameter);
    EXPECT_FALSE(orlex_test::Exists(dir / "b.jpg"));
}

TEST(SaveEncoders, Jpeg2000QualityIsTheCompressionRatio) {
    TempDir dir;
    for (const char* name : {"a.jp2", "a.j2k"}) {
        // The name selects a file with the JP2 container or a bare codestream, and the reader has
        // to be told which one to expect.
        const bool codestream = std::strstr(name, "j2k") != nullptr;
        for (const Lossless& l : kLayouts) {
            SCOPED_TRACE(std::string(name) + " " + l.name);
            const TestPixels t = MakePixels(40, 56, l.layout, l.depth);
            const std::string path = dir / name;
            JPG2Option lossless;
            // A ratio of 1 means no loss, so the samples are compared exactly.
            lossless.quality = 1;
            ASSERT_EQ(WriteJpeg2000(path.c_str(), t.view, lossless), ErrorType::Ok);
            ExpectSame(orlex_test::ReadJpeg2000(path, codestream), t);
        }
    }
    // 16:1 on a larger scene: the file is at most a sixteenth of the samples (smaller when all
    // coding passes fit) and looks right.
    const TestPixels t = MakePixels(128, 160, Layout::Rgb, 8);
    const std::string path = dir / "q.jp2";
    ASSERT_EQ(WriteJpeg2000(path.c_str(), t.view, JPG2Option()), ErrorType::Ok);
    const double raw = 128.0 * 160 * 3;
    // The samples take 61440 bytes, a sixteenth of which is 3840. The bound of 15.5 accepts files
    // of up to 3963 bytes.
    EXPECT_GE(raw / double(orlex_test::FileSize(path)), 15.5);
    EXPECT_GT(orlex_test::Psnr(orlex_test::ReadJpeg2000(path, false).samples, t.expected), 35.0);
}

TEST(SaveEncoders, TiffRoundTripsWithEveryGeneralCompression) {
    TempDir dir;
    const std::string path = dir / "a.tif";
    // Pairs each option with the tag that libtiff stores for it. All these methods are lossless,
    // so equal pixels would not show that the requested one was used; the tag does.
    const struct {
        TIFFCompressionMethod method;
        uint16_t tag;
    } methods[] = {
        {TIFFCompressionMethod::None, COMPRESSION_NONE},
        {TIFFCompressionMethod::PackBits, COMPRESSION_PACKBITS},
        {TIFFCompressionMethod::Deflate, COMPRESSION_DEFLATE},
        {TIFFCompressionMethod::AdobeDeflate, COMPRESSION_ADOBE_DEFLATE},
        {TIFFCompressionMethod::Lzw, COMPRESSION_LZW},
    };
    for (const auto& m : methods) {
        for (const Lossless& l : kLayouts) {
            SCOPED_TRACE(std::string(l.name) + " method " + std::to_string(int(m.method)));
            const TestPixels t = MakePixels(37, 23, l.layout, l.depth);
            TIFFOption o;
            o.compression = m.method;
            ASSERT_EQ(WriteTiff(path.c_str(), t.view, o), ErrorType::Ok);
            const orlex_test::TiffInfo info = orlex_test::ReadTiff(path);
            EXPECT_EQ(info.compression, m.tag);
            ExpectSame(info.image, t);
        }
    }
    // JPEG in TIFF: 8-bit only, lossy.
    for (Layout layout : {Layout::Grey, Layout::Bgr}) {
        const TestPixels t = MakePixels(48, 64, layout, 8);
        TIFFOption o;
        // Exact comparison does not apply to this method, so the tag and a PSNR bound are checked.
        o.compression = TIFFCompressionMethod::Jpeg;
        ASSERT_EQ(WriteTiff(path.c_str(), t.view, o), ErrorType::Ok);
        const orlex_test::TiffInfo info = orlex_test::ReadTiff(path);
        EXPECT_EQ(info.compression, COMPRESSION_JPEG);
        EXPECT_GT(orlex_test::Psnr(info.image.samples, t.expected), 30.0);
    }
}

TEST(SaveEncoders, TiffCcittHoldsBilevelImagesAndRefusesOthers) {
    TempDir dir;
    const TestPixels bilevel =
        MakePixels(30, 45, Layout::Grey, 8, [](unsigned r, unsigned c, unsigned) {
            // A chequerboard of cells 3 rows high and 5 columns wide, holding only the two values
            // that a bilevel file can represent.
            return static_cast<uint16_t>(((r / 3 + c / 5) % 2) ? 255 : 0);
        });
    const TestPixels grey = MakePixels(30, 45, Layout::Grey, 8);
    for (TIFFCompressionMethod m :
         {TIFFCompressionMethod::CcittFax3, TIFFCompressionMethod::CcittFax4}) {
        TIFFOption o;
        o.compression = m;
        const std::string path = dir / "fax.tif";
        ASSERT_EQ(WriteTiff(path.c_str(), bilevel.view, o), ErrorType::Ok);
        const orlex_test::TiffInfo info = orlex_test::ReadTiff(path);
        // The file stores one bit a pixel, while the comparison below is against 0 and 255;
        // swapped black and white would fail it.
        EXPECT_EQ(info.image.bitDepth, 1u);
        ExpectSame(info.image, bilevel);

        const std::string refused = dir / "grey.tif";
        // The scene has values between black and white. It has to be refused, not thresholded, and
        // the message has to say why.
        const Error e = WriteTiff(refused.c_str(), grey.view, o);
        EXPECT_EQ(e, ErrorType::InvalidParameter);
        EXPECT_NE(std::string(e.GetDescription()).find("bilevel"), std::string::npos);
        EXPECT_FALSE(orlex_test::Exists(refused));
    }
}

TEST(SaveEncoders, RawIsTheBytesAsTheyAre) {
    TempDir dir;
    // The zero in the middle catches code that treats the data as a C string; the comparison below
    // passes the length explicitly for the same reason.
    const unsigned char bytes[] = {1, 2, 3, 0, 255, 7};
    ASSERT_EQ(WriteRaw((dir / "a.raw").c_str(), bytes, sizeof bytes), ErrorType::Ok);
    const std::string read = orlex_test::Run("cat '" + (dir / "a.raw") + "'");
    EXPECT_EQ(read, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

TEST(SaveEncoders, FormatComesFromTheExtensionCaseInsensitively) {
    const struct {
        const char* name;
        ImageFileFormat format;
    } cases[] = {
        {"a.pgm", ImageFileFormat::Pgm},      {"a.PPM", ImageFileFormat::Ppm},
        {"d.x/a.Bmp", ImageFileFormat::Bmp},  {"a.jpg", ImageFileFormat::Jpeg},
        {"a.JPEG", ImageFileFormat::Jpeg},    {"a.jp2", ImageFileFormat::Jpeg2000},
        {"a.j2k", ImageFileFormat::Jpeg2000}, {"a.tif", ImageFileFormat::Tiff},
        {"a.TIFF", ImageFileFormat::Tiff},    {"a.b.png", ImageFileFormat::Png},
        {"a.raw", ImageFileFormat::Raw},
    };
    for (const auto& c : cases) {
        // Preset to a value that no case expects, so a call that reports Ok without setting the
        // format is caught.
        ImageFileFormat f = ImageFileFormat::FromFileExtension;
        EXPECT_EQ(FormatFromFileName(c.name, &f), ErrorType::Ok) << c.name;
        EXPECT_EQ(f, c.format) << c.name;
    }
    ImageFileFormat f;
    Error e = FormatFromFileName("/tmp/picture.gif", &f);
    EXPECT_EQ(e, ErrorType::InvalidParameter);
    EXPECT_NE(std::string(e.GetDescription()).find("'.gif'"), std::string::npos);
    // The dot belongs to the directory, not to the file, so this name has no extension.
    e = FormatFromFileName("/tmp/dir.png/picture", &f);
    EXPECT_EQ(e, ErrorType::InvalidParameter);
    EXPECT_NE(std::string(e.GetDescription()).find("no extension"), std::string::npos);
}

TEST(SaveEncoders, FailuresNameTheFileAndLeaveNothingBehind) {
    TempDir dir;
    const TestPixels t = MakePixels(16, 16, Layout::Rgb, 8);
    // A directory that does not exist.
    const std::string missing = dir / "no-such-dir/a.png";
    Error e = WritePng(missing.c_str(), t.view, PNGOption());
    EXPECT_EQ(e, ErrorType::Failed);
    EXPECT_NE(std::string(e.GetDescription()).find(missing), std::string::npos);
    // GetCause below is used only once a cause is known to exist.
    ASSERT_TRUE(e.HasCause());
    EXPECT_STREQ(e.GetCause().GetDescription(), std::strerror(ENOENT));
    // A target that is a directory.
    ASSERT_EQ(::mkdir((dir / "sub.jpg").c_str(), 0755), 0);
    // The name is taken by a directory, so the finished file cannot be put there. Only failure and
    // the name in the message are required; the error type is left open.
    e = WriteJpeg((dir / "sub.jpg").c_str(), t.view, JPEGOption());
    EXPECT_NE(e, ErrorType::Ok);
    EXPECT_NE(std::string(e.GetDescription()).find("sub.jpg"), std::string::npos);
    ::rmdir((dir / "sub.jpg").c_str());
    // The directory made above is removed first, so anything still listed here, a temporary file
    // included, would be a leftover.
    EXPECT_TRUE(dir.Entries().empty());
}

// A write that the system refuses half-way (here the file size limit, as a full disk would):
// every encoder reports it with the system's message and leaves neither the file nor a
// temporary one.
TEST(SaveEncoders, AWriteFailureHalfWayLeavesNoFile) {
    // 200 x 300 pixels of three 16-bit samples are 360,000 bytes, far above the 4096 that the
    // child below may write. The 8-bit twin serves BMP and JPEG.
    const TestPixels t = MakePixels(200, 300, Layout::Rgb, 16);
    const TestPixels t8 = MakePixels(200, 300, Layout::Rgb, 8);
    const std::vector<std::pair<const char*, std::function<Error(const char*)>>> writers = {
        {"a.ppm", [&](const char* n) { return WritePpm(n, t.view, PPMOption()); }},
        {"a.bmp", [&](const char* n) { return WriteBmp(n, t8.view, BMPOption()); }},
        {"a.png", [&](const char* n) { return WritePng(n, t.view, PNGOption()); }},
        {"i.png",
         [&](const char* n) {
             // A case of its own, because the thread test above shows that interlaced pictures are
             // not spread over threads as others are.
             PNGOption o;
             o.interlaced = true;
             return WritePng(n, t.view, o);
         }},
        {"a.jpg", [&](const char* n) { return WriteJpeg(n, t8.view, JPEGOption()); }},
        {"a.jp2",
         [&](const char* n) {
             JPG2Option o;
             o.quality = 1;
             return WriteJpeg2000(n, t.view, o);
         }},
        {"a.tif",
         [&](const char* n) {
             TIFFOption o;
             o.compression = TIFFCompressionMethod::None;
             return WriteTiff(n, t.view, o);
         }},
        {"a.raw", [&](const char* n) { return WriteRaw(n, t.buffer.data(), t.buffer.size()); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir / name;
        // Runs in a child process: the signal setting and the size limit apply to the whole
        // process, and an ordinary user cannot raise a lowered hard limit again.
        auto child = [&] {
            // By default this signal ends the process. Once it is ignored, the write that passes
            // the limit fails with EFBIG instead, which is the error the encoder has to report.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const Error e = write(path.c_str());
            const bool named = std::string(e.GetDescription()).find(path) != std::string::npos;
            // Searched for rather than compared whole, so the cause may say more than the system's
            // message.
            const bool cause = e.HasCause() && std::strstr(e.GetCause().GetDescription(),
                                                           std::strerror(EFBIG)) != nullptr;
            // Exit code 0 needs all four: a failure, the path in its message, the system's reason
            // as its cause, and an empty directory. The directory is examined in the child because
            // a re-executed child runs the test from its start and constructs its own TempDir.
            std::exit(e != ErrorType::Ok && named && cause && dir.Entries().empty() ? 0 : 1);
        };
        // Re-executed, not only forked: the image workers that earlier tests started in this
        // process would be missing from a forked child, and its leak check would report them.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        EXPECT_TRUE(dir.Entries().empty());
    }
}

TEST(SaveEncoders, AReadOnlyFileIsRefusedAndKept) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string path = dir / "kept.pgm";
    {
        // The content is written before the mode is changed to read-only; the last checks look for
        // it.
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("old", f);
        std::fclose(f);
    }
    ::chmod(path.c_str(), 0444);
    const TestPixels t = MakePixels(8, 8, Layout::Grey, 8);
    // Root may write any file; the check runs as an ordinary user then.
    auto child = [&] {
        // Privileges are dropped in the child only, so the parent can still clean up. Code 2 marks
        // a failed switch of user, apart from 1 for a wrong result.
        if (::geteuid() == 0 && ::setuid(65534) != 0) {
            std::exit(2);
        }
        // The directory is writable for everyone, so renaming a temporary file over the target
        // would succeed in spite of the target's mode. The refusal therefore has to come from the
        // permissions of the file itself.
        const Error e = WritePgm(path.c_str(), t.view, PGMOption());
        const bool ok =
            e != ErrorType::Ok && std::string(e.GetDescription()).find(path) != std::string::npos &&
            e.HasCause() && std::string(e.GetCause().GetDescription()) == std::strerror(EACCES);
        std::exit(ok ? 0 : 1);
    };
    // Re-executed, not only forked: the image workers that earlier tests started in this
    // process would be missing from a forked child, and its leak check would report them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    // The old content is intact, and the single entry below shows that no temporary file stayed
    // beside it.
    EXPECT_EQ(orlex_test::Run("cat '" + path + "'"), "old");
    EXPECT_EQ(dir.Entries().size(), 1u);
}
