// The statistics computation against a naive per-pixel computation, on raw pixel buffers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <Orlex/Image.h>
#include <Orlex/ImageStatistics.h>

#include "native/image/src/StatisticsKernel.h"

namespace {

using Orlex::BayerTileFormat;
using Orlex::ErrorType;
using Orlex::ImageStatistics;
using Orlex::PixelFormat;
using Channel = Orlex::StatisticsChannel;

// Checks the statistics computation by running it on generated pixel buffers and comparing its
// histograms, ranges and means with a slow reference built one pixel at a time. MakeImage fills a
// TestImage from a seed, Naive turns it into one histogram per channel, Select switches channels
// on, ComputeStatistics fills an ImageStatistics, and ExpectMatches compares the two. Reference
// and library share nothing but the raw bytes, so pixel layout, rounding and scales are written
// out a second time here. The parameterised tests repeat this for each code level; the plain tests
// pin known colours, refusals and a large uniform image.
constexpr int kChannels = 7;
// Indices into the histogram and selection arrays. ExpectMatches and Select cast the same numbers
// to the library's Channel, so this order has to equal the order of that enum. G is grey and Gr is
// green.
enum { G = 0, R, Gr, B, H, S, L };

// How the test lays out the pixels of each format, independently of the library.
struct FormatCase {
    const char* name;
    PixelFormat format;
    BayerTileFormat tile;
    // Packed 12-bit formats carry 2 here, but their size and addresses come from packed12, which
    // RowBytes, At and Full test first.
    int bytes;  // per component
    int step;   // components per pixel; 1 for mono and Bayer
    // Offsets of red, green and blue inside a pixel, counted in components, so BGR has r = 2 and b
    // = 0. Naive reads them just for formats with more than one component per pixel.
    int r, g, b;
    bool packed12 = false;  // two 12-bit pixels in three bytes
};

// A tile other than None makes the data Bayer whatever the pixel format is called, which is why
// Mono8 and Mono16 also appear with tiles. EveryEightBitColourMatches takes entry 10 by position,
// so inserting a row before Rgb means changing that index.
const FormatCase kFormats[] = {
    {"Mono8", PixelFormat::PixelFormatMono8, BayerTileFormat::None, 1, 1, 0, 0, 0},
    {"Mono16", PixelFormat::PixelFormatMono16, BayerTileFormat::None, 2, 1, 0, 0, 0},
    {"Raw8RGGB", PixelFormat::PixelFormatRaw8, BayerTileFormat::RGGB, 1, 1, 0, 0, 0},
    {"Raw8GRBG", PixelFormat::PixelFormatRaw8, BayerTileFormat::GRBG, 1, 1, 0, 0, 0},
    {"Mono8GBRG", PixelFormat::PixelFormatMono8, BayerTileFormat::GBRG, 1, 1, 0, 0, 0},
    {"Raw16BGGR", PixelFormat::PixelFormatRaw16, BayerTileFormat::BGGR, 2, 1, 0, 0, 0},
    {"Mono16RGGB", PixelFormat::PixelFormatMono16, BayerTileFormat::RGGB, 2, 1, 0, 0, 0},
    {"Raw8None", PixelFormat::PixelFormatRaw8, BayerTileFormat::None, 1, 1, 0, 0, 0},
    {"Mono12", PixelFormat::PixelFormatMono12, BayerTileFormat::None, 2, 1, 0, 0, 0, true},
    {"Raw12GRBG", PixelFormat::PixelFormatRaw12, BayerTileFormat::GRBG, 2, 1, 0, 0, 0, true},
    {"Rgb", PixelFormat::PixelFormatRgb, BayerTileFormat::None, 1, 3, 0, 1, 2},
    {"Bgr", PixelFormat::PixelFormatBgr, BayerTileFormat::None, 1, 3, 2, 1, 0},
    {"Rgbu", PixelFormat::PixelFormatRgbu, BayerTileFormat::None, 1, 4, 0, 1, 2},
    {"Bgru", PixelFormat::PixelFormatBgru, BayerTileFormat::None, 1, 4, 2, 1, 0},
    {"Rgb16", PixelFormat::PixelFormatRgb16, BayerTileFormat::None, 2, 3, 0, 1, 2},
    {"Bgr16", PixelFormat::PixelFormatBgr16, BayerTileFormat::None, 2, 3, 2, 1, 0},
    {"Bgru16", PixelFormat::PixelFormatBgru16, BayerTileFormat::None, 2, 4, 2, 1, 0},
};

struct Selection {
    const char* name;
    // Indexed like the enum above: G, R, Gr, B, H, S, L.
    std::array<bool, kChannels> on;
};

// The partial selections check that a channel is right when its neighbours are not computed, and
// that those neighbours report no results. The empty braces of the last entry give seven times
// false.
const Selection kSelections[] = {
    {"All", {true, true, true, true, true, true, true}},
    {"GreyOnly", {true, false, false, false, false, false, false}},
    {"RGB", {false, true, true, true, false, false, false}},
    {"HSL", {false, false, false, false, true, true, true}},
    {"GreenAndSaturation", {false, false, true, false, false, true, false}},
    {"None", {}},
};

struct Size {
    unsigned int rows, cols;
};

// Odd sizes, one below and one above the library's 256-pixel block, single rows and columns.
const Size kSizes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 5}, {5, 259}, {2, 513}, {6, 4}};

// A test image: random pixels with many greys and extreme components, rows padded so that 16-bit
// rows are misaligned.
struct TestImage {
    std::vector<unsigned char> data;
    // MakeImage sets stride after construction, because it depends on RowBytes, which in turn
    // needs cols and fc.
    unsigned int rows, cols, stride;
    FormatCase fc;

    // Largest component value, and so also the top of each histogram except hue. The 12-bit test
    // comes first because those formats have bytes = 2 and would otherwise give 65535.
    unsigned int Full() const { return fc.packed12 ? 4095u : fc.bytes == 1 ? 255u : 65535u; }
    // Bytes of pixel data in a row, without padding. A packed row with an odd width still occupies
    // a whole three-byte group for its last pixel: 7 columns take (7 + 1) / 2 * 3 = 12 bytes.
    unsigned int RowBytes() const {
        return fc.packed12 ? (cols + 1) / 2 * 3 : cols * fc.step * fc.bytes;
    }
    // Reads one component back from the raw bytes. Mono and Bayer callers pass component 0; packed
    // formats ignore the argument.
    unsigned int At(unsigned int y, unsigned int x, int component) const {
        if (fc.packed12) {
            // Byte 0: p0 bits 11..4; byte 1: p0 bits 3..0 low, p1 bits 3..0 high; byte 2: p1
            // bits 11..4.
            const unsigned char* q = data.data() + static_cast<size_t>(y) * stride + x / 2 * 3;
            // For p0 = 0xABC and p1 = 0x123 the bytes are AB 3C 12. An even x gives 0xAB0 | 0xC =
            // 0xABC, an odd x gives 0x120 | 0x3 = 0x123.
            return x % 2 == 0 ? (q[0] << 4) | (q[1] & 15) : (q[2] << 4) | (q[1] >> 4);
        }
        const unsigned char* p =
            data.data() + static_cast<size_t>(y) * stride + (x * fc.step + component) * fc.bytes;
        if (fc.bytes == 1) {
            return *p;
        }
        uint16_t v;
        // Copied rather than read through a uint16_t pointer, because a 16-bit row has an odd
        // stride and so every second row starts at an odd offset. The bytes are in host order, as
        // MakeImage wrote them.
        std::memcpy(&v, p, 2);
        return v;
    }
    // The buffer points into data and owns nothing, so the TestImage must stay alive and unresized
    // while it is in use.
    Orlex::detail::PixelBuffer Buffer() const {
        Orlex::detail::PixelBuffer b;
        b.pData = data.data();
        b.dataSize = data.size();
        b.rows = rows;
        b.cols = cols;
        b.stride = stride;
        b.format = fc.format;
        b.bayerFormat = fc.tile;
        return b;
    }
};

// Builds the image for one format and size. The same seed gives the same pixels on every run,
// since the generator's sequence is fixed by the standard and values are reduced with % instead of
// a library distribution.
TestImage MakeImage(const FormatCase& fc, Size size, uint32_t seed) {
    TestImage img{{}, size.rows, size.cols, 0, fc};
    const unsigned int rowBytes = img.RowBytes();
    // Three extra bytes make the stride odd for 16-bit formats, whose row size is even. They also
    // make code that steps by row size instead of stride read wrong pixels from the second row on.
    img.stride = rowBytes + 3;
    img.data.assign(static_cast<size_t>(img.stride) * size.rows, 0);
    std::mt19937 rng(seed);
    const unsigned int full = img.Full();
    // Values where rounding and branch choices change: both ends of the scale and the two values
    // around its middle. For 8 bits these are 0, 1, 127, 128, 254 and 255.
    const unsigned int special[] = {0, 1, full / 2, full / 2 + 1, full - 1, full};
    auto value = [&]() -> unsigned int {
        // About one value in three comes from the special list, so the extremes occur even in very
        // small images.
        if (rng() % 3 == 0) {
            return special[rng() % 6];
        }
        // The + 1 makes full itself reachable.
        return rng() % (full + 1);
    };
    for (unsigned int y = 0; y < size.rows; ++y) {
        unsigned char* row = img.data.data() + static_cast<size_t>(y) * img.stride;
        if (fc.packed12) {
            for (unsigned int x = 0; x < size.cols; x += 2) {
                // With an odd width the last group has no second pixel. Its bits are written as 0,
                // and the group is still complete because RowBytes rounds up.
                const unsigned int p0 = value(), p1 = x + 1 < size.cols ? value() : 0;
                unsigned char* q = row + x / 2 * 3;
                q[0] = static_cast<unsigned char>(p0 >> 4);
                q[1] = static_cast<unsigned char>((p0 & 15) | ((p1 & 15) << 4));
                q[2] = static_cast<unsigned char>(p1 >> 4);
            }
        }
        // Fills component by component, so the fourth component of four-component formats is
        // random too, and counting it by mistake would show up. The condition is false at once for
        // packed formats, whose row is already written.
        for (unsigned int i = 0; !fc.packed12 && i < rowBytes / fc.bytes; ++i) {
            const unsigned int v = value();
            if (fc.bytes == 1) {
                row[i] = static_cast<unsigned char>(v);
            } else {
                const uint16_t w = static_cast<uint16_t>(v);
                std::memcpy(row + 2 * i, &w, 2);
            }
        }
        // Greys: every fourth pixel of a colour image gets equal components.
        if (fc.step > 1) {
            // Random components are seldom equal, so without this step the zero-saturation path
            // would hardly run. It changes components 0 to 2, which hold the three colours in each
            // format of the table, and leaves a fourth one random.
            for (unsigned int x = 0; x < size.cols; x += 4) {
                const unsigned int v = img.At(y, x, 0);
                for (int c = 1; c < 3; ++c) {
                    unsigned char* p = row + (x * fc.step + c) * fc.bytes;
                    if (fc.bytes == 1) {
                        *p = static_cast<unsigned char>(v);
                    } else {
                        const uint16_t w = static_cast<uint16_t>(v);
                        std::memcpy(p, &w, 2);
                    }
                }
            }
        }
        // Must use the distance from the end of the pixel data to the next row; a longer fill
        // would overwrite the next row or run past the buffer.
        std::memset(row + rowBytes, 0xA5, img.stride - rowBytes);  // padding must not count
    }
    return img;
}

// Textbook HSL of one pixel on the components' scale: hue in whole degrees, each value rounded
// half up.
std::array<unsigned int, 3> NaiveHsl(unsigned int r, unsigned int g, unsigned int b,
                                     unsigned int full) {
    // Worked example for (200, 100, 50) on a scale of 255: mx = 200, mn = 50, d = 150. Lightness
    // is 125, saturation is 150 * 255 / 250 = 153 and hue is 60 * 50 / 150 = 20.
    const unsigned int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double d = mx - mn;
    const unsigned int l = static_cast<unsigned int>(std::floor((mx + mn) / 2.0 + 0.5));
    // A grey has no hue, and d = 0 would divide by zero below. Black and white would also make den
    // 0. Both hue and saturation are defined as 0 here.
    if (mx == mn) {
        return {0, 0, l};
    }
    // The divisor is the largest spread possible at this lightness, so saturation reaches full at
    // any lightness. It is above 0 in both cases, because mn < mx and mx is at most full.
    const double den = mx + mn <= full ? mx + mn : 2.0 * full - mx - mn;
    const unsigned int s = static_cast<unsigned int>(std::floor(d * full / den + 0.5));
    double h;
    // The order of the tests does not matter for ties. With (255, 255, 0) the red branch gives 60
    // and the green branch would give -60 + 120 = 60.
    if (mx == r) {
        // The components become double before the subtraction, since an unsigned difference below
        // zero would wrap. The result lies between -60 and 60, and negative hues move up by a full
        // turn.
        h = 60.0 * (double(g) - double(b)) / d;
        if (h < 0) {
            h += 360.0;
        }
    } else if (mx == g) {
        h = 60.0 * (double(b) - double(r)) / d + 120.0;
    } else {
        h = 60.0 * (double(r) - double(g)) / d + 240.0;
    }
    unsigned int hue = static_cast<unsigned int>(std::floor(h + 0.5));
    // Rounding can lift a hue such as 359.76 to 360, which is the same angle as 0 and would lie
    // outside the 360 entries of the hue histogram.
    return {hue == 360 ? 0 : hue, s, l};
}

// The weights add up to 32768, so a grey keeps its value exactly. The largest sum, 65535 * 32768 +
// 16384 = 2147467264, still fits in 32 unsigned bits. Pure 8-bit red gives (2498490 + 16384) >> 15
// = 76.
unsigned int NaiveLuma(unsigned int r, unsigned int g, unsigned int b) {
    // BT.601 weights 0.299, 0.587, 0.114 in 15-bit fixed point, rounded.
    return (9798u * r + 19235u * g + 3735u * b + 16384u) >> 15;
}

using Histograms = std::array<std::vector<long long>, kChannels>;

// Computes all seven histograms whatever the selection, so one result serves each selection and
// thread count of the same image. Which pixels count for which channel depends on the three
// layouts below.
Histograms Naive(const TestImage& img) {
    const unsigned int full = img.Full();
    Histograms h;
    for (int c = 0; c < kChannels; ++c) {
        // Hue has one entry per degree on all formats; the other channels have one entry per
        // possible component value.
        h[c].assign(c == H ? 360 : full + 1, 0);
    }
    // Takes one colour sample: a pixel of a colour image or a whole tile of a Bayer image.
    auto addColour = [&](unsigned int r, unsigned int g, unsigned int b) {
        const auto hsl = NaiveHsl(r, g, b, full);
        ++h[H][hsl[0]];
        ++h[S][hsl[1]];
        ++h[L][hsl[2]];
    };
    if (img.fc.step > 1) {
        for (unsigned int y = 0; y < img.rows; ++y) {
            for (unsigned int x = 0; x < img.cols; ++x) {
                const unsigned int r = img.At(y, x, img.fc.r), g = img.At(y, x, img.fc.g),
                                   b = img.At(y, x, img.fc.b);
                ++h[R][r];
                ++h[Gr][g];
                ++h[B][b];
                ++h[G][NaiveLuma(r, g, b)];
                addColour(r, g, b);
            }
        }
    } else if (img.fc.tile == BayerTileFormat::None) {
        for (unsigned int y = 0; y < img.rows; ++y) {
            for (unsigned int x = 0; x < img.cols; ++x) {
                const unsigned int v = img.At(y, x, 0);
                // A mono pixel is a grey with equal components, so its value goes unchanged to
                // grey, red, green, blue and lightness, while hue and saturation count it at 0.
                for (int c : {G, R, Gr, B, L}) {
                    ++h[c][v];
                }
                ++h[H][0];
                ++h[S][0];
            }
        }
    } else {
        // Colour of each tile position, written out per tile format.
        const char* tiles[] = {"", "RGGB", "GRBG", "GBRG", "BGGR"};
        // Indexed by the numeric value of the tile format, so the strings must follow the order of
        // that enum. The first entry stands for None, which the branch above has already taken.
        const std::string t = tiles[static_cast<int>(img.fc.tile)];
        // The four letters are the tile read row by row. For GRBG, row 1 and column 0 give index
        // 2, which is B.
        auto colourAt = [&](unsigned int y, unsigned int x) { return t[(y % 2) * 2 + x % 2]; };
        for (unsigned int y = 0; y < img.rows; ++y) {
            for (unsigned int x = 0; x < img.cols; ++x) {
                const unsigned int v = img.At(y, x, 0);
                // Grey of a Bayer image counts the raw value at each site, not a luma of
                // interpolated colours. The same value also goes to the channel of its site, so
                // red, green and blue split the pixels between them.
                ++h[G][v];
                const char c = colourAt(y, x);
                ++h[c == 'R' ? R : c == 'G' ? Gr : B][v];
            }
        }
        // Hue, saturation and lightness are counted once per whole 2 x 2 tile, and a leftover row
        // or column is skipped. A 3 x 5 image yields two samples; a single row yields none, which
        // leaves those histograms all zero.
        for (unsigned int y = 0; y + 1 < img.rows; y += 2) {
            for (unsigned int x = 0; x + 1 < img.cols; x += 2) {
                unsigned int r = 0, b = 0, gSum = 0;
                for (unsigned int dy = 0; dy < 2; ++dy) {
                    for (unsigned int dx = 0; dx < 2; ++dx) {
                        const unsigned int v = img.At(y + dy, x + dx, 0);
                        // The offset inside the tile is enough, because y and x are even here.
                        const char c = colourAt(dy, dx);
                        (c == 'R' ? r : c == 'B' ? b : gSum) += v;
                    }
                }
                // Each tile has two green sites, so their mean is used, rounded half up: 10 and 13
                // give 11.5, which becomes 12.
                addColour(r, static_cast<unsigned int>(std::floor(gSum / 2.0 + 0.5)), b);
            }
        }
    }
    return h;
}

// Compares each channel through the public getters. A failed ASSERT leaves this function but not
// the calling test, so the trace text has to identify the case on its own.
void ExpectMatches(const ImageStatistics& stats, const Histograms& ref,
                   const std::array<bool, kChannels>& on, const std::string& what) {
    for (int c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(what + " channel " + std::to_string(c));
        const auto ch = static_cast<Channel>(c);
        // Starting values that would fail the comparisons below if a getter returned Ok without
        // writing its result.
        unsigned int n = 99, lo = 99, hi = 99;
        const int* hist = nullptr;
        ASSERT_EQ(stats.GetNumPixelValues(ch, &n), ErrorType::Ok);
        ASSERT_EQ(stats.GetHistogram(ch, &hist), ErrorType::Ok);
        // A channel that is off still answers two queries with Ok, giving 0 values and a null
        // histogram, while the range and mean queries report NotFound.
        if (!on[c]) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(hist, nullptr);
            EXPECT_EQ(stats.GetRange(ch, &lo, &hi), ErrorType::NotFound);
            float mean = 0;
            EXPECT_EQ(stats.GetMean(ch, &mean), ErrorType::NotFound);
            continue;
        }
        const std::vector<long long>& h = ref[c];
        // Fatal, because n is used as the length when reading the library's histogram below.
        ASSERT_EQ(n, h.size());
        ASSERT_EQ(stats.GetRange(ch, &lo, &hi), ErrorType::Ok);
        EXPECT_EQ(lo, 0u);
        EXPECT_EQ(hi, h.size() - 1);
        ASSERT_NE(hist, nullptr);
        EXPECT_EQ(std::vector<long long>(hist, hist + n), h);

        long long count = 0;
        double weighted = 0;
        unsigned int first = 0, last = 0;
        for (unsigned int i = 0; i < n; ++i) {
            if (h[i] != 0) {
                // Works because count is still 0 until the first non-empty entry has been added a
                // few lines further down.
                first = count == 0 ? i : first;
                last = i;
            }
            count += h[i];
            weighted += double(i) * h[i];
        }
        float mean = -1;
        // An enabled channel can have a scale but no samples, as with hue on a single-row Bayer
        // image. Its range and all-zero histogram exist, but the lowest value, highest value and
        // mean do not.
        if (count == 0) {
            EXPECT_EQ(stats.GetPixelValueRange(ch, &lo, &hi), ErrorType::NotFound);
            EXPECT_EQ(stats.GetMean(ch, &mean), ErrorType::NotFound);
            continue;
        }
        ASSERT_EQ(stats.GetPixelValueRange(ch, &lo, &hi), ErrorType::Ok);
        EXPECT_EQ(lo, first);
        EXPECT_EQ(hi, last);
        ASSERT_EQ(stats.GetMean(ch, &mean), ErrorType::Ok);
        const double refMean = weighted / count;
        // The tolerance grows with the mean because the result is a float with about seven
        // significant digits. Below a mean of 1 it stays at 1e-5.
        EXPECT_NEAR(mean, refMean, 1e-5 * std::max(1.0, refMean));
    }
}

// Sets each channel both ways instead of just switching some on, so the outcome does not depend on
// the object's earlier state.
void Select(ImageStatistics& stats, const std::array<bool, kChannels>& on) {
    for (int c = 0; c < kChannels; ++c) {
        ASSERT_EQ(stats.SetChannelStatus(static_cast<Channel>(c), on[c]), ErrorType::Ok);
    }
}

// Runs a test body with each level of code the processor has: AVX2, SSE2 and the portable code.
using Orlex::detail::StatisticsCode;

// SetUp lowers the code level and TearDown puts the previous one back, so a level chosen for one
// test does not carry over to the next.
class StatisticsCodeLevel : public ::testing::TestWithParam<StatisticsCode> {
  protected:
    void SetUp() override {
        m_previous = Orlex::detail::LimitStatisticsCode(GetParam());
        // Asking for a level the processor lacks leaves a different one active, and the test would
        // then repeat that one under the wrong name. GoogleTest calls TearDown after a skip too,
        // so the limit is still restored.
        if (Orlex::detail::ActiveStatisticsCode() != GetParam()) {
            GTEST_SKIP() << "the processor does not have this level";
        }
    }
    void TearDown() override { Orlex::detail::LimitStatisticsCode(m_previous); }

  private:
    StatisticsCode m_previous = StatisticsCode::Avx2;
};

INSTANTIATE_TEST_SUITE_P(Kernel, StatisticsCodeLevel,
                         ::testing::Values(StatisticsCode::Avx2, StatisticsCode::Sse2,
                                           StatisticsCode::Portable),
                         [](const ::testing::TestParamInfo<StatisticsCode>& p) {
                             // This text becomes part of the test name, so each level needs its
                             // own and it may hold only letters, digits and underscores.
                             return p.param == StatisticsCode::Avx2   ? "Avx2"
                                    : p.param == StatisticsCode::Sse2 ? "Sse2"
                                                                      : "Portable";
                         });

TEST_P(StatisticsCodeLevel, MatchesNaiveComputationForEveryFormatSizeAndSelection) {
    // Each pair of format and size gets its own seed, so a failure can be reproduced from its
    // position in the loops.
    uint32_t seed = 1;
    for (const FormatCase& fc : kFormats) {
        for (const Size& size : kSizes) {
            const TestImage img = MakeImage(fc, size, seed++);
            const Histograms ref = Naive(img);
            for (const Selection& sel : kSelections) {
                // More parts than rows (3 on one row) must work too.
                const std::vector<unsigned int> threadCounts = sel.on[0] && sel.on[6]
                                                                   ? std::vector<unsigned int>{1, 3}
                                                                   : std::vector<unsigned int>{0};
                for (unsigned int threads : threadCounts) {
                    const std::string what = std::string(fc.name) + " " +
                                             std::to_string(size.rows) + "x" +
                                             std::to_string(size.cols) + " " + sel.name +
                                             " threads " + std::to_string(threads);
                    ImageStatistics stats;
                    Select(stats, sel.on);
                    ASSERT_EQ(Orlex::detail::ComputeStatistics(img.Buffer(), &stats, threads),
                              ErrorType::Ok)
                        << what;
                    ExpectMatches(stats, ref, sel.on, what);
                }
            }
        }
    }
}

// Larger than one block in both directions, so that parallel parts and their merge run.
TEST_P(StatisticsCodeLevel, LargeImagesMatchOnEveryThreadCount) {
    uint32_t seed = 100;
    for (const FormatCase& fc : kFormats) {
        // Both dimensions are odd, so Bayer images also have a leftover row and column: 65 * 150 =
        // 9750 tiles count for hue, saturation and lightness, while all 39431 pixels count for the
        // other channels.
        const TestImage img = MakeImage(fc, {131, 301}, seed++);
        const Histograms ref = Naive(img);
        const std::array<bool, kChannels> all{true, true, true, true, true, true, true};
        for (unsigned int threads : {0u, 2u, 7u}) {
            ImageStatistics stats;
            stats.EnableAll();
            ASSERT_EQ(Orlex::detail::ComputeStatistics(img.Buffer(), &stats, threads),
                      ErrorType::Ok);
            ExpectMatches(stats, ref, all,
                          std::string(fc.name) + " threads " + std::to_string(threads));
        }
    }
}

// Hue, saturation and lightness of chosen pixels, so that the scales themselves are pinned and
// not only agreement with the naive computation.
// Every 8-bit colour once: the hue, saturation and lightness arithmetic is exact for all of them.
TEST_P(StatisticsCodeLevel, EveryEightBitColourMatches) {
    // Taken by position in the table; the assertion below stops the test if the table has been
    // reordered.
    FormatCase fc = kFormats[10];  // Rgb
    ASSERT_EQ(fc.format, PixelFormat::PixelFormatRgb);
    // The 4096 * 4096 pixels equal the 2^24 possible colours, with no padding between rows. The
    // buffer takes 48 MiB.
    TestImage img{{}, 4096, 4096, 4096 * 3, fc};
    img.data.resize(size_t{4096} * 4096 * 3);
    for (unsigned int y = 0; y < 4096; ++y) {
        for (unsigned int x = 0; x < 4096; ++x) {
            unsigned char* p = img.data.data() + (size_t{y} * 4096 + x) * 3;
            // The twelve bits of y followed by the twelve bits of x form the colour. With y =
            // 0x123 and x = 0x456 the components are 0x12, 0x34 and 0x56, so no colour repeats or
            // is left out.
            p[0] = static_cast<unsigned char>(y >> 4);
            p[1] = static_cast<unsigned char>(((y & 15) << 4) | (x >> 8));
            p[2] = static_cast<unsigned char>(x & 255);
        }
    }
    const std::array<bool, kChannels> all{true, true, true, true, true, true, true};
    ImageStatistics stats;
    stats.EnableAll();
    ASSERT_EQ(Orlex::detail::ComputeStatistics(img.Buffer(), &stats), ErrorType::Ok);
    ExpectMatches(stats, Naive(img), all, "every colour");
}

TEST(StatisticsKernel, HslScalesOfKnownColours) {
    struct Case {
        unsigned char r, g, b;
        // Hue is in degrees, the others are on the 0 to 255 scale. A hue of 360 in the table is
        // reduced to 0 at the comparison.
        unsigned int hue, sat, light, grey;
    };
    // The pure colours have lightness 128 because 255 / 2 is rounded half up. The last two rows
    // lie just either side of red; their greys differ because one step of green adds 19235 to a
    // luma sum of 2514874, enough to pass 77 * 32768.
    const Case cases[] = {
        {255, 0, 0, 0, 255, 128, 76},
        {0, 255, 0, 120, 255, 128, 150},
        {0, 0, 255, 240, 255, 128, 29},
        {255, 255, 0, 60, 255, 128, 226},
        {255, 0, 255, 300, 255, 128, 105},
        {128, 128, 128, 0, 0, 128, 128},
        {0, 0, 0, 0, 0, 0, 0},
        {255, 255, 255, 0, 0, 255, 255},
        {255, 0, 1, 360 - 0, 255, 128, 76},  // 359.76 degrees rounds to 360, which is 0
        {255, 1, 0, 0, 255, 128, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        const unsigned char px[3] = {c.r, c.g, c.b};
        Orlex::detail::PixelBuffer buf;
        buf.pData = px;
        buf.dataSize = 3;
        buf.rows = 1;
        buf.cols = 1;
        buf.stride = 3;
        buf.format = PixelFormat::PixelFormatRgb;
        ImageStatistics stats;
        stats.EnableAll();
        ASSERT_EQ(Orlex::detail::ComputeStatistics(buf, &stats), ErrorType::Ok);
        // The image has one pixel, so the lowest and highest value of a channel are both that
        // pixel's value. EXPECT is used because a fatal assertion cannot leave a lambda that
        // returns a value.
        auto value = [&](Channel ch) {
            unsigned int lo = 0, hi = 0;
            EXPECT_EQ(stats.GetPixelValueRange(ch, &lo, &hi), ErrorType::Ok);
            EXPECT_EQ(lo, hi);
            return lo;
        };
        EXPECT_EQ(value(Channel::Hue), c.hue % 360);
        EXPECT_EQ(value(Channel::Saturation), c.sat);
        EXPECT_EQ(value(Channel::Lightness), c.light);
        EXPECT_EQ(value(Channel::Grey), c.grey);
    }
}

TEST(StatisticsKernel, RefusesWhatItCannotReadAndKeepsPreviousResults) {
    std::vector<unsigned char> px(64, 7);
    ImageStatistics stats;
    stats.EnableGreyOnly();
    // Format and tile keep their defaults, which describe one byte per pixel without tiles. Four
    // rows of 16 bytes then use the 64 bytes exactly, so taking away a single byte is already an
    // error.
    Orlex::detail::PixelBuffer good;
    good.pData = px.data();
    good.dataSize = px.size();
    good.rows = 4;
    good.cols = 16;
    good.stride = 16;
    ASSERT_EQ(Orlex::detail::ComputeStatistics(good, &stats), ErrorType::Ok);

    struct Bad {
        const char* name;
        Orlex::detail::PixelBuffer buf;
        ErrorType type;
        const char* text;  // part of the description
    };
    // Each bad buffer is a copy of the good one with a small change, so the refusal can be traced
    // to that change.
    auto with = [&](auto change) {
        Orlex::detail::PixelBuffer b = good;
        change(b);
        return b;
    };
    // The last row needs no padding, so the size required is (rows - 1) * stride + row size. A
    // stride of 17 therefore asks for 3 * 17 + 16 = 67 bytes, not 68.
    const Bad bad[] = {
        {"YUV", with([](auto& b) { b.format = PixelFormat::PixelFormat422Yuv8; }),
         ErrorType::ImageConversionFailed, "PixelFormat422Yuv8 with Bayer tile format None"},
        {"signed", with([](auto& b) { b.format = PixelFormat::PixelFormatSignedMono16; }),
         ErrorType::ImageConversionFailed, "PixelFormatSignedMono16"},
        {"unknown format", with([](auto& b) { b.format = static_cast<PixelFormat>(0x123); }),
         ErrorType::ImageConversionFailed, "unnamed pixel format 0x00000123"},
        {"unknown tile", with([](auto& b) { b.bayerFormat = static_cast<BayerTileFormat>(9); }),
         ErrorType::InvalidParameter, "Bayer tile format 9"},
        {"12-bit stride below row", with([](auto& b) {
             b.format = PixelFormat::PixelFormatMono12;
             // Eleven packed pixels take (11 + 1) / 2 * 3 = 18 bytes, one more than the stride set
             // here.
             b.cols = 11;
             b.stride = 17;
         }),
         ErrorType::InvalidParameter, "stride 17 is below the row size 18"},
        {"Bayer colour", with([](auto& b) {
             b.format = PixelFormat::PixelFormatBgr;
             b.bayerFormat = BayerTileFormat::RGGB;
         }),
         ErrorType::ImageConversionFailed, "PixelFormatBgr with Bayer tile format RGGB"},
        {"no rows", with([](auto& b) { b.rows = 0; }), ErrorType::InvalidParameter, "0 rows"},
        {"no columns", with([](auto& b) { b.cols = 0; }), ErrorType::InvalidParameter, "0 columns"},
        {"stride below row", with([](auto& b) { b.stride = 15; }), ErrorType::InvalidParameter,
         "stride 15 is below the row size 16"},
        {"16-bit stride below row",
         with([](auto& b) { b.format = PixelFormat::PixelFormatMono16; }),
         ErrorType::InvalidParameter, "row size 32"},
        {"short buffer", with([](auto& b) { b.dataSize = 63; }), ErrorType::BufferTooSmall,
         "needs 64 bytes"},
        {"short buffer by stride", with([](auto& b) { b.stride = 17; }), ErrorType::BufferTooSmall,
         "needs 67 bytes"},
        {"no data", with([](auto& b) { b.pData = nullptr; }), ErrorType::BufferTooSmall, "has 0"},
        // Checked before the buffer is looked at: a count above 2^31 - 1 would not fit.
        {"too many pixels", with([](auto& b) {
             b.rows = 65536;
             b.cols = 32769;
             b.stride = 32769;
             // The claimed size matches the dimensions, so the pixel count is the one thing wrong:
             // 65536 * 32769 = 2147549184. The real vector has just 64 bytes, so reading pixels
             // here would overrun it.
             b.dataSize = size_t{65536} * 32769;
         }),
         ErrorType::InvalidParameter, "2147549184 pixels"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const Orlex::Error e = Orlex::detail::ComputeStatistics(b.buf, &stats);
        EXPECT_EQ(e.GetType(), b.type);
        EXPECT_NE(std::string(e.GetDescription()).find(b.text), std::string::npos)
            << e.GetDescription();
        unsigned int lo = 0, hi = 0;
        // The same object is passed to each refused call, and the results of the good buffer,
        // where each pixel is 7, must still be there.
        ASSERT_EQ(stats.GetPixelValueRange(Channel::Grey, &lo, &hi), ErrorType::Ok);
        EXPECT_EQ(lo, 7u);
        EXPECT_EQ(hi, 7u);
    }
    EXPECT_EQ(Orlex::detail::ComputeStatistics(good, nullptr), ErrorType::InvalidParameter);
    const Orlex::Image image(2, 2, PixelFormat::PixelFormatMono8);
    EXPECT_EQ(image.CalculateStatistics(nullptr), ErrorType::InvalidParameter);
}

TEST(StatisticsKernel, AFullSensorOfOneValueCountsEveryPixel) {
    // Runs of one value hit one counter: the sub-histograms must still add up.
    std::vector<unsigned char> px(size_t{1000} * 999, 200);
    Orlex::detail::PixelBuffer buf;
    buf.pData = px.data();
    buf.dataSize = px.size();
    buf.rows = 1000;
    buf.cols = 999;
    buf.stride = 999;
    ImageStatistics stats;
    stats.EnableAll();
    ASSERT_EQ(Orlex::detail::ComputeStatistics(buf, &stats), ErrorType::Ok);
    // In a mono image these three channels count the raw value, so each has all 1000 * 999 pixels
    // in entry 200.
    for (Channel c : {Channel::Grey, Channel::Red, Channel::Lightness}) {
        const int* h = nullptr;
        ASSERT_EQ(stats.GetHistogram(c, &h), ErrorType::Ok);
        EXPECT_EQ(h[200], 999000);
        float mean = 0;
        ASSERT_EQ(stats.GetMean(c, &mean), ErrorType::Ok);
        // Compared exactly: the sum 199800000 divided by 999000 is 200 with no remainder, so a
        // difference would mean that precision was lost while adding up.
        EXPECT_EQ(mean, 200.0f);
    }
    const int* hue = nullptr;
    ASSERT_EQ(stats.GetHistogram(Channel::Hue, &hue), ErrorType::Ok);
    EXPECT_EQ(hue[0], 999000);
}

}  // namespace
