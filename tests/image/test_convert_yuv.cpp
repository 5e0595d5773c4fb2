// YUV to RGB against the exact formula it implements, full-range BT.601, over every input value;
// 4:2:2 and 4:1:1 map each pixel as 4:4:4 does, on both instruction sets, odd widths, streamed
// destinations and every colour target.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <Orlex/Image.h>

#include "native/image/src/convert/Convert.h"
#include "native/image/src/convert/Kernels.h"

using Orlex::ErrorType;
using Orlex::Image;
using P = Orlex::PixelFormat;

namespace {

// R = Y + 1.402 (V - 128), G = Y - 0.344136 (U - 128) - 0.714136 (V - 128),
// B = Y + 1.772 (U - 128), from Kr = 0.299 and Kb = 0.114, rounded to the nearest level and
// clamped.
void ExactBgr(int y, int u, int v, int (&bgr)[3]) {
    const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
    const double cu = u - 128.0, cv = v - 128.0;
    const double r = y + 2 * (1 - kr) * cv;
    const double g = y - 2 * (1 - kb) * kb / kg * cu - 2 * (1 - kr) * kr / kg * cv;
    const double b = y + 2 * (1 - kb) * cu;
    auto level = [](double x) { return int(std::clamp(std::floor(x + 0.5), 0.0, 255.0)); };
    bgr[0] = level(b);
    bgr[1] = level(g);
    bgr[2] = level(r);
}

constexpr unsigned kSide = 4096;  // 4096 x 4096 pixels: every (Y, U, V) once

// Pixel i of the 4:4:4 image holds Y = i >> 16, U = (i >> 8) & 255, V = i & 255.
Image EveryYuv444() {
    Image image(kSide, kSide, P::PixelFormat444Yuv8);
    uint8_t* p = image.GetData();
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        p[3 * i] = uint8_t(i >> 8);
        p[3 * i + 1] = uint8_t(i >> 16);
        p[3 * i + 2] = uint8_t(i);
    }
    return image;
}

struct Instructions {
    explicit Instructions(bool wide) { Orlex::detail::SetWideKernels(wide); }
    ~Instructions() { Orlex::detail::SetWideKernels(true); }
};

// The Bgr of every (Y, U, V) at index (Y << 16) | (U << 8) | V, from the 4:4:4 conversion with
// the widest kernels; checked against the exact formula below.
const std::vector<uint8_t>& Mapping() {
    static const std::vector<uint8_t> mapping = [] {
        Image bgr;
        EXPECT_EQ(EveryYuv444().Convert(P::PixelFormatBgr, &bgr).GetType(), ErrorType::Ok);
        return std::vector<uint8_t>(bgr.GetData(), bgr.GetData() + bgr.GetDataSize());
    }();
    return mapping;
}

const uint8_t* Mapped(int y, int u, int v) {
    return Mapping().data() + 3 * ((size_t(y) << 16) | (size_t(u) << 8) | size_t(v));
}

// Every input value within 1 level of the exact formula, nearly all on it; both instruction
// sets give the same bytes.
TEST(ConvertYuv, Yuv444IsWithinOneLevelOfTheExactFormula) {
    const std::vector<uint8_t>& mapping = Mapping();
    ASSERT_EQ(mapping.size(), size_t(kSide) * kSide * 3);
    int worst = 0;
    size_t off = 0;
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        int exact[3];
        ExactBgr(int(i >> 16), int((i >> 8) & 255), int(i & 255), exact);
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(mapping[3 * i + c]) - exact[c]);
            worst = std::max(worst, d);
            off += d != 0;
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(off, size_t(kSide) * kSide * 3 / 1000) << off << " samples off the exact value";

    Instructions baseline(false);
    Image bgr;
    ASSERT_EQ(EveryYuv444().Convert(P::PixelFormatBgr, &bgr).GetType(), ErrorType::Ok);
    EXPECT_EQ(std::memcmp(bgr.GetData(), mapping.data(), mapping.size()), 0);
}

// Every (Y, U, V) through 4:2:2 (groups U Y0 V Y1) and 4:1:1 (U Y0 Y1 V Y2 Y3): group g takes
// (U, V) from g / (256 / pixels of a group) and Y from the rest, so each triple occurs once.
TEST(ConvertYuv, SubsampledFormatsMapEveryPixelAsYuv444) {
    const struct {
        P format;
        int group;       // pixels of a group
        int bytes;       // bytes of a group
        int u, v, y[4];  // byte offsets in the group
    } formats[] = {{P::PixelFormat422Yuv8, 2, 4, 0, 2, {1, 3}},
                   {P::PixelFormat411Yuv8, 4, 6, 0, 3, {1, 2, 4, 5}}};
    for (const auto& f : formats) {
        Image source(kSide, kSide, f.format);
        const uint32_t perChroma = 256 / uint32_t(f.group);  // groups of one (U, V)
        const uint32_t groups = kSide * kSide / uint32_t(f.group);
        uint8_t* p = source.GetData();
        for (uint32_t g = 0; g < groups; ++g) {
            uint8_t* q = p + size_t(g) * uint32_t(f.bytes);
            const uint32_t chroma = g / perChroma;
            q[f.u] = uint8_t(chroma >> 8);
            q[f.v] = uint8_t(chroma);
            for (int k = 0; k < f.group; ++k) {
                q[f.y[k]] = uint8_t(g % perChroma * uint32_t(f.group) + uint32_t(k));
            }
        }
        for (bool wide : {true, false}) {
            Instructions instructions(wide);
            Image bgr;
            ASSERT_EQ(source.Convert(P::PixelFormatBgr, &bgr).GetType(), ErrorType::Ok);
            size_t mismatches = 0;
            for (uint32_t g = 0; g < groups; ++g) {
                const uint8_t* q = p + size_t(g) * uint32_t(f.bytes);
                for (int k = 0; k < f.group; ++k) {
                    const uint8_t* got = bgr.GetData() + 3 * (size_t(g) * uint32_t(f.group) + k);
                    mismatches += std::memcmp(got, Mapped(q[f.y[k]], q[f.u], q[f.v]), 3) != 0;
                }
            }
            EXPECT_EQ(mismatches, 0u) << int(f.format) << (wide ? "" : ", baseline");
        }
    }
}

// Odd widths (the vector kernels' partial last chunk, a partial last group), rows that start
// anywhere, streamed destinations and every 8-bit colour target give each pixel the mapping of
// its own Y and its group's U and V.
TEST(ConvertYuv, EveryWidthAndTargetUsesTheSameMapping) {
    const struct {
        P format;
        int group, bytes, u, v, y[4];
    } formats[] = {{P::PixelFormat444Yuv8, 1, 3, 0, 2, {1}},
                   {P::PixelFormat422Yuv8, 2, 4, 0, 2, {1, 3}},
                   {P::PixelFormat411Yuv8, 4, 6, 0, 3, {1, 2, 4, 5}}};
    const struct {
        P format;
        int n, b, g, r;  // bytes a pixel and channel offsets
    } targets[] = {{P::PixelFormatBgr, 3, 0, 1, 2},
                   {P::PixelFormatRgb, 3, 2, 1, 0},
                   {P::PixelFormatBgru, 4, 0, 1, 2},
                   {P::PixelFormatRgbu, 4, 2, 1, 0}};
    for (const auto& f : formats) {
        for (unsigned cols : {1u, 2u, 3u, 5u, 31u, 33u, 63u, 66u, 97u, 131u}) {
            Image source(5, cols, f.format);
            uint32_t seed = cols * 977u + uint32_t(f.group);
            for (unsigned i = 0; i < source.GetDataSize(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                source.GetData()[i] = uint8_t(seed >> 24);
            }
            for (bool wide : {true, false}) {
                Instructions instructions(wide);
                for (bool stream : {false, true}) {
                    Orlex::detail::SetStreamingMinimumBytes(stream ? 1 : 0);
                    for (const auto& t : targets) {
                        Image out;
                        ASSERT_EQ(source.Convert(t.format, &out).GetType(), ErrorType::Ok);
                        for (unsigned y = 0; y < 5; ++y) {
                            const uint8_t* row = source.GetData() + y * source.GetStride();
                            for (unsigned x = 0; x < cols; ++x) {
                                const uint8_t* q = row + x / unsigned(f.group) * unsigned(f.bytes);
                                const uint8_t* want =
                                    Mapped(q[f.y[x % unsigned(f.group)]], q[f.u], q[f.v]);
                                const uint8_t* got =
                                    out.GetData() + y * out.GetStride() + x * unsigned(t.n);
                                ASSERT_TRUE(got[t.b] == want[0] && got[t.g] == want[1] &&
                                            got[t.r] == want[2])
                                    << int(f.format) << " into " << int(t.format) << ", " << cols
                                    << " columns, pixel " << x << " of row " << y
                                    << (wide ? "" : ", baseline") << (stream ? ", streamed" : "");
                            }
                        }
                    }
                    Orlex::detail::SetStreamingMinimumBytes(0);
                }
            }
        }
    }
}

}  // namespace
