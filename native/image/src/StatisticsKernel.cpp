#include "native/image/src/StatisticsKernel.h"

#include "native/image/src/PixelFormatInfo.h"
#include "native/image/src/convert/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Orlex::detail {

namespace {

enum : int { kGrey = 0, kRed, kGreen, kBlue, kHue, kSat, kLight };

constexpr unsigned int kHueBins = 360;
// Pixels handled per block: the per-block channel arrays stay in L1 beside the histograms.
constexpr unsigned int kBlock = 256;

// How the pixels of a format sit in memory.
struct Layout {
    enum class Kind { Mono, Bayer, Colour } kind = Kind::Mono;
    unsigned int bytesPerComponent = 1;  // 1 or 2 (host byte order)
    unsigned int step = 1;               // components per pixel
    unsigned int r = 0, g = 0, b = 0;    // component offsets of a colour pixel
    bool packed12 = false;               // two 12-bit pixels in three bytes
    unsigned int full = 255;             // the largest component value

    uint64_t RowBytes(unsigned int cols) const {
        return packed12 ? (uint64_t{cols} + 1) / 2 * 3 : uint64_t{cols} * step * bytesPerComponent;
    }
};

bool DescribeLayout(PixelFormat format, BayerTileFormat bayer, Layout* out) {
    using P = PixelFormat;
    Layout l;
    const bool mosaic = bayer != BayerTileFormat::None;
    switch (format) {
        case P::PixelFormatMono8:
        case P::PixelFormatRaw8:
            l.kind = mosaic ? Layout::Kind::Bayer : Layout::Kind::Mono;
            break;
        case P::PixelFormatMono16:
        case P::PixelFormatRaw16:
            l.kind = mosaic ? Layout::Kind::Bayer : Layout::Kind::Mono;
            l.bytesPerComponent = 2;
            break;
        case P::PixelFormatMono12:
        case P::PixelFormatRaw12:
            l.kind = mosaic ? Layout::Kind::Bayer : Layout::Kind::Mono;
            l.bytesPerComponent = 2;
            l.packed12 = true;
            break;
        case P::PixelFormatRgb8:
            l = {Layout::Kind::Colour, 1, 3, 0, 1, 2};
            break;
        case P::PixelFormatBgr:
            l = {Layout::Kind::Colour, 1, 3, 2, 1, 0};
            break;
        case P::PixelFormatRgbu:
            l = {Layout::Kind::Colour, 1, 4, 0, 1, 2};
            break;
        case P::PixelFormatBgru:
            l = {Layout::Kind::Colour, 1, 4, 2, 1, 0};
            break;
        case P::PixelFormatRgb16:
            l = {Layout::Kind::Colour, 2, 3, 0, 1, 2};
            break;
        case P::PixelFormatBgr16:
            l = {Layout::Kind::Colour, 2, 3, 2, 1, 0};
            break;
        case P::PixelFormatBgru16:
            l = {Layout::Kind::Colour, 2, 4, 2, 1, 0};
            break;
        default:
            return false;
    }
    if (mosaic && l.kind == Layout::Kind::Colour) {
        return false;
    }
    l.full = l.packed12 ? 4095 : l.bytesPerComponent == 1 ? 255 : 65535;
    *out = l;
    return true;
}

// The colour channel (kRed, kGreen, kBlue) of each position of a 2 x 2 Bayer tile, in the order
// (0,0), (0,1), (1,0), (1,1).
std::array<int, 4> TileColours(BayerTileFormat tile) {
    switch (tile) {
        case BayerTileFormat::RGGB:
            return {kRed, kGreen, kGreen, kBlue};
        case BayerTileFormat::GRBG:
            return {kGreen, kRed, kBlue, kGreen};
        case BayerTileFormat::GBRG:
            return {kGreen, kBlue, kRed, kGreen};
        default:  // BGGR
            return {kBlue, kGreen, kGreen, kRed};
    }
}

template <typename T>
inline T Load(const unsigned char* p) {
    if constexpr (sizeof(T) == 1) {
        return *p;
    } else {
        T v;
        std::memcpy(&v, p, sizeof v);  // rows of 16-bit images need not be 2-byte aligned
        return v;
    }
}

// Histograms of one worker. Channels of at most 360 bins are split into four interleaved
// sub-histograms, so that runs of equal values do not serialise on one counter; 16-bit channels
// use one (four would not fit the cache).
//
// The accumulators of one calculation are allocated one after another on the caller's thread and
// then written by different workers at the same time. Every counter and scratch row therefore
// sits in one allocation padded by kPadBytes at both ends: two workers never write to the same
// cache line (nor to the neighbouring line, which some processors fetch in pairs). Sharing one
// line of counters made the Mono8 part on the second thread wait on the first.
struct Accumulator {
    static constexpr size_t kPadBytes = 128;
    static constexpr size_t kPad32 = kPadBytes / sizeof(uint32_t);
    static constexpr size_t kPad16 = kPadBytes / sizeof(uint16_t);

    std::array<unsigned int, kStatisticsChannels> bins{};
    std::array<unsigned int, kStatisticsChannels> subs{};
    std::array<size_t, kStatisticsChannels> offset{};  // of each channel's counters in `store`
    size_t size = kPad32;                              // entries laid out so far
    std::vector<uint32_t> store;                       // every channel's counters, padded
    // Rows of 16-bit or unpacked 12-bit values (two, for the tiles of Bayer data), padded.
    std::array<std::vector<uint16_t>, 2> scratch;

    // Lays out the counters of `channel`; Allocate() then creates them.
    void Use(int channel, unsigned int binCount) {
        bins[channel] = binCount;
        subs[channel] = binCount <= kHueBins ? 4 : 1;
        offset[channel] = size;
        const size_t entries = static_cast<size_t>(binCount) * subs[channel];
        size += (entries + kPad32 - 1) / kPad32 * kPad32;  // the next channel on a fresh line
    }
    void Allocate(size_t scratchEntries) {
        store.assign(size + kPad32, 0);
        if (scratchEntries != 0) {
            for (auto& row : scratch) {
                row.assign(scratchEntries + 2 * kPad16, 0);
            }
        }
    }
    bool Has(int channel) const { return bins[channel] != 0; }
    uint32_t* Counts(int channel) { return store.data() + offset[channel]; }
    const uint32_t* Counts(int channel) const { return store.data() + offset[channel]; }
    uint16_t* Scratch(int i) { return scratch[i].data() + kPad16; }

    // Counts n values, each `step` elements apart.
    template <typename V>
    void Add(int channel, const V* v, size_t n, size_t step = 1) {
        uint32_t* h = Counts(channel);
        size_t i = 0;
        if (std::is_same_v<V, uint8_t> && step == 1 && subs[channel] == 4 && bins[channel] == 256) {
            // Eight values per load: fewer load slots taken from the counter updates.
            uint32_t* h1 = h + 256;
            uint32_t* h2 = h1 + 256;
            uint32_t* h3 = h2 + 256;
            for (; i + 8 <= n; i += 8) {
                uint64_t w;
                std::memcpy(&w, v + i, 8);
                ++h[w & 255];
                ++h1[(w >> 8) & 255];
                ++h2[(w >> 16) & 255];
                ++h3[(w >> 24) & 255];
                ++h[(w >> 32) & 255];
                ++h1[(w >> 40) & 255];
                ++h2[(w >> 48) & 255];
                ++h3[w >> 56];
            }
        } else if (subs[channel] == 4) {
            const size_t b = bins[channel];
            uint32_t* h1 = h + b;
            uint32_t* h2 = h1 + b;
            uint32_t* h3 = h2 + b;
            for (; i + 4 <= n; i += 4) {
                ++h[v[i * step]];
                ++h1[v[(i + 1) * step]];
                ++h2[v[(i + 2) * step]];
                ++h3[v[(i + 3) * step]];
            }
        }
        for (; i < n; ++i) {
            ++h[v[i * step]];
        }
    }

    // The sum of the sub-histograms of `channel`, added to `out`.
    void SumInto(int channel, uint64_t* out) const {
        const uint32_t* h = Counts(channel);
        for (unsigned int s = 0; s < subs[channel]; ++s) {
            for (unsigned int i = 0; i < bins[channel]; ++i) {
                out[i] += h[static_cast<size_t>(s) * bins[channel] + i];
            }
        }
    }
};

// Luma with the BT.601 weights 0.299, 0.587 and 0.114 in 15-bit fixed point, rounded, on the
// components' own scale.
template <typename T>
inline T Luma(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<T>((9798u * r + 19235u * g + 3735u * b + 16384u) >> 15);
}

// floor(n / (2 v)) for 1 <= v <= 255 and n < 2^18 by one multiplication with m = ceil(2^27 /
// (2 v)): n m / 2^27 exceeds n / (2 v) by less than n / 2^27 < 1 / 512, short of the 1 / (2 v)
// >= 1 / 510 that lies between a fractional n / (2 v) and the next integer. v = 0 gives 0.
struct HalfReciprocals {
    uint32_t m[256] = {};
    constexpr HalfReciprocals() {
        for (uint32_t v = 1; v < 256; ++v) {
            m[v] = ((uint32_t{1} << 26) + v - 1) / v;
        }
    }
};
inline constexpr HalfReciprocals kHalfReciprocals;

inline uint32_t DivideByTwice(uint32_t n, uint32_t v) {
    return static_cast<uint32_t>((uint64_t{n} * kHalfReciprocals.m[v]) >> 27);
}

// Hue (whole degrees 0 .. 359), saturation and lightness (0 .. kFull, the components' scale) of
// one pixel.
// Every value is the exact HSL value rounded half up, a quotient of integers: for 8-bit
// components by DivideByTwice, for 16-bit ones in double precision, which is exact because the
// floor of a correctly rounded quotient of such small integers is the integer quotient.
template <typename T>
inline void Hsl(int32_t R, int32_t G, int32_t B, int32_t kFull, uint16_t* hue, T* sat, T* light) {
    const int32_t mx = std::max(R, std::max(G, B));
    const int32_t mn = std::min(R, std::min(G, B));
    const int32_t d = mx - mn;
    const int32_t sum = mx + mn;
    *light = static_cast<T>((sum + 1) >> 1);

    const int32_t den = sum <= kFull ? sum : 2 * kFull - sum;
    const int32_t dd = d > 0 ? d : 1;
    const int32_t num = mx == R ? G - B : (mx == G ? B - R : R - G);
    const int32_t offset = mx == R ? 0 : (mx == G ? 120 : 240);
    // Hue in degrees is N / d with N in [0, 360 d); a grey pixel gets 0.
    int32_t N = 60 * num + offset * dd;
    N += N < 0 ? 360 * dd : 0;
    int32_t h;
    if constexpr (sizeof(T) == 1) {
        // round(255 d / den) = floor((510 d + den) / (2 den)); 0 for a grey pixel (den may be 0).
        *sat = static_cast<T>(
            DivideByTwice(static_cast<uint32_t>(510 * d + den), static_cast<uint32_t>(den)));
        h = static_cast<int32_t>(
            DivideByTwice(static_cast<uint32_t>(2 * N + dd), static_cast<uint32_t>(dd)));
    } else {
        const int32_t dn = den > 0 ? den : 1;
        *sat = static_cast<T>((2.0 * kFull * d + dn) / (2.0 * dn));
        h = static_cast<int32_t>((2.0 * N + dd) / (2.0 * dd));
    }
    *hue = static_cast<uint16_t>(h >= 360 ? h - 360 : h);
}

// Channel values of one block of pixels. The arrays are a multiple of 32 entries long and
// aligned, so that the vector code may run over the tail.
template <typename T>
struct Block {
    alignas(32) T r[kBlock] = {};
    alignas(32) T g[kBlock] = {};
    alignas(32) T b[kBlock] = {};
    alignas(32) T grey[kBlock] = {};
    alignas(32) uint16_t hue[kBlock] = {};
    alignas(32) T sat[kBlock] = {};
    alignas(32) T light[kBlock] = {};
};

// HSL of 8-bit components without branches on which component is largest (they would be
// mispredicted on noisy images); the same values as Hsl.
inline void HslByte(uint32_t r, uint32_t g, uint32_t b, uint16_t* hue, uint8_t* sat,
                    uint8_t* light) {
    const uint32_t hiRG = std::max(r, g), loRG = std::min(r, g);
    const uint32_t mx = std::max(hiRG, b), mn = std::min(loRG, b);
    const uint32_t mid = std::max(loRG, std::min(hiRG, b));
    const uint32_t d = mx - mn, sum = mx + mn;
    *light = static_cast<uint8_t>((sum + 1) >> 1);
    const uint32_t den = sum <= 255 ? sum : 510 - sum;
    *sat = static_cast<uint8_t>(DivideByTwice(510 * d + den, den));
    // Red largest: from G - B, green: B - R, blue: R - G; |num| = mid - min. round(60 num / d)
    // is half up for num >= 0, and minus the half-down rounding of 60 |num| / d below.
    const bool isR = mx == r, isG = !isR && mx == g;
    const bool pos = isR ? g >= b : (isG ? b >= r : r >= g);
    const uint32_t dd = d > 0 ? d : 1;
    const uint32_t rel = DivideByTwice(120 * (mid - mn) + dd - (pos ? 0 : 1), dd);
    const uint32_t offset = isR ? (pos ? 0 : 360) : (isG ? 120 : 240);
    const uint32_t h = pos ? offset + rel : offset - rel;
    *hue = static_cast<uint16_t>(h >= 360 ? h - 360 : h);
}

template <typename T>
void DeriveScalar(Block<T>& k, size_t n, bool grey, bool hsl, int32_t full) {
    if (grey) {
        for (size_t i = 0; i < n; ++i) {
            k.grey[i] = Luma<T>(k.r[i], k.g[i], k.b[i]);
        }
    }
    if (!hsl) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        if constexpr (sizeof(T) == 1) {
            HslByte(k.r[i], k.g[i], k.b[i], &k.hue[i], &k.sat[i], &k.light[i]);
        } else {
            Hsl<T>(k.r[i], k.g[i], k.b[i], full, &k.hue[i], &k.sat[i], &k.light[i]);
        }
    }
}

#if defined(__x86_64__)
// SSE2 code: every x86-64 processor has it, so this is what runs without AVX2. 16 pixels a step.
inline __m128i Load16(const void* p) {
    return _mm_load_si128(static_cast<const __m128i*>(p));
}

inline void Store16(void* p, __m128i v) {
    _mm_store_si128(static_cast<__m128i*>(p), v);
}

// a where `mask` is set, else b.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The same values as DeriveScalar for 8-bit components (grey and HSL), 16 pixels at a time (the
// block's arrays are a multiple of 16 long). Everything but the two quotients is done on bytes.
// The quotients are rounded half up in single precision, exactly: each true value is a multiple
// of 1 / 510 away from the next integer or on it, and the float result is within 2e-5 of the
// true value, so a nudge between the two decides ties.
void Derive8Sse2(Block<uint8_t>& k, size_t n) {
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    const __m128i one8 = _mm_set1_epi8(1);
    const __m128i wRG = _mm_set1_epi32(9798 | (19235 << 16));  // pairs (R, G) ...
    const __m128i wB1 = _mm_set1_epi32(3735 | (16384 << 16));  // ... and (B, 1) of the luma
    const __m128i halfG = _mm_set1_epi8(60), halfB = _mm_set1_epi8(120);
    const __m128i halfRNeg = _mm_set1_epi8(static_cast<char>(180));
    const __m128i c359 = _mm_set1_epi16(359), c360 = _mm_set1_epi16(360);
    const __m128 c255 = _mm_set1_ps(255.0f), one = _mm_set1_ps(1.0f);
    const __m128 c60 = _mm_set1_ps(60.0f / 256.0f);
    const __m128 halfUp = _mm_set1_ps(0.5f + 1.0f / 1024.0f), half = _mm_set1_ps(0.5f);
    for (size_t i = 0; i < n; i += 16) {
        const __m128i r8 = Load16(k.r + i), g8 = Load16(k.g + i), b8 = Load16(k.b + i);
        const __m128i hiRG = _mm_max_epu8(r8, g8), loRG = _mm_min_epu8(r8, g8);
        const __m128i mx = _mm_max_epu8(hiRG, b8), mn = _mm_min_epu8(loRG, b8);
        const __m128i mid = _mm_max_epu8(loRG, _mm_min_epu8(hiRG, b8));
        Store16(k.light + i, _mm_avg_epu8(mx, mn));
        const __m128i d8 = _mm_sub_epi8(mx, mn);
        // The saturation's divisor: max + min up to full, else 2 full - max - min, from
        // saturating byte sums (the other sum saturates at 255 then). At least 1: d is 0 then.
        __m128i den8 = _mm_min_epu8(
            _mm_adds_epu8(mx, mn), _mm_adds_epu8(_mm_xor_si128(mx, ones), _mm_xor_si128(mn, ones)));
        den8 = _mm_max_epu8(den8, one8);
        // Hue: red largest from G - B, green from B - R, blue from R - G (red before green
        // before blue on ties); |num| = mid - min, positive when the first is not below the second.
        const __m128i isR = _mm_cmpeq_epi8(mx, r8);
        const __m128i isG = _mm_andnot_si128(isR, _mm_cmpeq_epi8(mx, g8));
        const __m128i geGB = _mm_cmpeq_epi8(_mm_subs_epu8(b8, g8), zero);
        const __m128i geBR = _mm_cmpeq_epi8(_mm_subs_epu8(r8, b8), zero);
        const __m128i geRG = _mm_cmpeq_epi8(_mm_subs_epu8(g8, r8), zero);
        const __m128i pos = Select(isR, geGB, Select(isG, geBR, geRG));
        const __m128i neg = _mm_xor_si128(pos, ones);
        // Half the hue offset: 0 (red, 180 when negative), 60 (green), 120 (blue).
        const __m128i off8 = Select(isR, _mm_and_si128(neg, halfRNeg), Select(isG, halfG, halfB));
        // 256 |num| + 1 when positive, 256 |num| - 1 when negative (|num| > 0 then): the nudge
        // that rounds 60 num / d half up on both sides of 0.
        const __m128i nudge = _mm_or_si128(neg, one8);
        const __m128i a8 = _mm_add_epi8(_mm_sub_epi8(mid, mn), neg);

        __m128i grey16[2], sat16[2];
        for (int h = 0; h < 2; ++h) {
            auto widen = [h](__m128i lo, __m128i hi) {
                return h == 0 ? _mm_unpacklo_epi8(lo, hi) : _mm_unpackhi_epi8(lo, hi);
            };
            const __m128i rg = widen(r8, g8), b1 = widen(b8, one8);
            const __m128i d16 = widen(d8, zero), den16 = widen(den8, zero);
            const __m128i t16 = widen(nudge, a8);
            __m128i grey32[2], sat32[2], hue32[2];
            for (int q = 0; q < 2; ++q) {
                auto widen16 = [q, zero](__m128i v) {
                    return q == 0 ? _mm_unpacklo_epi16(v, zero) : _mm_unpackhi_epi16(v, zero);
                };
                auto widen8 = [q, zero](__m128i v) {
                    return q == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
                };
                grey32[q] = _mm_srli_epi32(
                    _mm_add_epi32(_mm_madd_epi16(widen8(rg), wRG), _mm_madd_epi16(widen8(b1), wB1)),
                    15);
                const __m128 fd = _mm_cvtepi32_ps(widen16(d16));
                const __m128 fden = _mm_cvtepi32_ps(widen16(den16));
                // round(255 d / den), nudged up.
                sat32[q] =
                    _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(fd, _mm_div_ps(c255, fden)), halfUp));
                // round(60 |num| / d), half up for a positive num and half down for a negative
                // one: floor(60 (256 |num| +- 1) / (256 d) + 1/2).
                const __m128 ft = _mm_cvtepi32_ps(widen16(t16));
                hue32[q] = _mm_cvttps_epi32(
                    _mm_add_ps(_mm_mul_ps(ft, _mm_div_ps(c60, _mm_max_ps(fd, one))), half));
            }
            grey16[h] = _mm_packs_epi32(grey32[0], grey32[1]);
            sat16[h] = _mm_packs_epi32(sat32[0], sat32[1]);
            // Offset plus or minus the rounded 60 |num| / d, 360 counting as 0.
            const __m128i rel = _mm_packs_epi32(hue32[0], hue32[1]);
            const __m128i neg16 = widen(neg, neg);
            const __m128i off16 = _mm_slli_epi16(widen(off8, zero), 1);
            __m128i hue = _mm_add_epi16(off16, _mm_sub_epi16(_mm_xor_si128(rel, neg16), neg16));
            hue = _mm_sub_epi16(hue, _mm_and_si128(_mm_cmpgt_epi16(hue, c359), c360));
            Store16(k.hue + i + 8 * static_cast<size_t>(h), hue);
        }
        Store16(k.grey + i, _mm_packus_epi16(grey16[0], grey16[1]));
        Store16(k.sat + i, _mm_packus_epi16(sat16[0], sat16[1]));
    }
}

// Splits n 8-bit pixels of `step` (3 or 4) bytes into the block's component arrays with SSE2,
// sixteen pixels (48 or 64 bytes, read exactly) at a time; the tail is left to the caller.
size_t Split8Sse2(const unsigned char* p, size_t n, const Layout& l, Block<uint8_t>& k) {
    uint8_t* out[3] = {k.r, k.g, k.b};
    const unsigned int offsets[3] = {l.r, l.g, l.b};
    size_t i = 0;
    if (l.step == 3) {
        // Interleaving the first 24 bytes with the last 24 moves byte j to 2 j mod 47; four
        // times, to 16 j mod 47, which takes byte 3 x + c (pixel x, component c) to 16 c + x.
        for (; i + 16 <= n; i += 16, p += 48) {
            __m128i v[3];
            for (int j = 0; j < 3; ++j) {
                v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
            }
            for (int round = 0; round < 4; ++round) {
                const __m128i a = _mm_unpacklo_epi8(v[0], _mm_unpackhi_epi64(v[1], v[1]));
                const __m128i b = _mm_unpacklo_epi8(_mm_unpackhi_epi64(v[0], v[0]), v[2]);
                const __m128i c = _mm_unpacklo_epi8(v[1], _mm_unpackhi_epi64(v[2], v[2]));
                v[0] = a;
                v[1] = b;
                v[2] = c;
            }
            for (int c = 0; c < 3; ++c) {
                Store16(out[c] + i, v[offsets[c]]);
            }
        }
        return i;
    }
    const __m128i low = _mm_set1_epi32(255);
    for (; i + 16 <= n; i += 16, p += 64) {
        __m128i v[4];
        for (int j = 0; j < 4; ++j) {
            v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
        }
        for (int c = 0; c < 3; ++c) {
            const int shift = static_cast<int>(8 * offsets[c]);
            __m128i w[4];
            for (int j = 0; j < 4; ++j) {
                w[j] = _mm_and_si128(_mm_srl_epi32(v[j], _mm_cvtsi32_si128(shift)), low);
            }
            Store16(out[c] + i,
                    _mm_packus_epi16(_mm_packs_epi32(w[0], w[1]), _mm_packs_epi32(w[2], w[3])));
        }
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i Load32(const void* p) {
    return _mm256_load_si256(static_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void Store32(void* p, __m256i v) {
    _mm256_store_si256(static_cast<__m256i*>(p), v);
}

// Twice eight 32-bit lanes to sixteen 16-bit values, in order.
__attribute__((target("avx2"))) inline __m256i PackWords(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xd8);
}

// a where `mask` is set, else b.
__attribute__((target("avx2"))) inline __m256i Select32(__m256i mask, __m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
}

// Derive8Sse2 on 32 pixels a step with AVX2. The unpacking and packing work within each 128-bit
// lane, which keeps the byte outputs in order. (The pragma reaches the lambdas too.)
#pragma GCC push_options
#pragma GCC target("avx2")
void Derive8Avx2(Block<uint8_t>& k, size_t n) {
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi8(-1);
    const __m256i one8 = _mm256_set1_epi8(1);
    const __m256i wRG = _mm256_set1_epi32(9798 | (19235 << 16));  // pairs (R, G) ...
    const __m256i wB1 = _mm256_set1_epi32(3735 | (16384 << 16));  // ... and (B, 1) of the luma
    const __m256i halfG = _mm256_set1_epi8(60), halfB = _mm256_set1_epi8(120);
    const __m256i halfRNeg = _mm256_set1_epi8(static_cast<char>(180));
    const __m256i c359 = _mm256_set1_epi16(359), c360 = _mm256_set1_epi16(360);
    const __m256 c255 = _mm256_set1_ps(255.0f), one = _mm256_set1_ps(1.0f);
    const __m256 c60 = _mm256_set1_ps(60.0f / 256.0f);
    const __m256 halfUp = _mm256_set1_ps(0.5f + 1.0f / 1024.0f), half = _mm256_set1_ps(0.5f);
    for (size_t i = 0; i < n; i += 32) {
        const __m256i r8 = Load32(k.r + i), g8 = Load32(k.g + i), b8 = Load32(k.b + i);
        const __m256i hiRG = _mm256_max_epu8(r8, g8), loRG = _mm256_min_epu8(r8, g8);
        const __m256i mx = _mm256_max_epu8(hiRG, b8), mn = _mm256_min_epu8(loRG, b8);
        const __m256i mid = _mm256_max_epu8(loRG, _mm256_min_epu8(hiRG, b8));
        Store32(k.light + i, _mm256_avg_epu8(mx, mn));
        const __m256i d8 = _mm256_sub_epi8(mx, mn);
        // The saturation's divisor: max + min up to full, else 2 full - max - min, from
        // saturating byte sums (the other sum saturates at 255 then). At least 1: d is 0 then.
        __m256i den8 = _mm256_min_epu8(
            _mm256_adds_epu8(mx, mn),
            _mm256_adds_epu8(_mm256_xor_si256(mx, ones), _mm256_xor_si256(mn, ones)));
        den8 = _mm256_max_epu8(den8, one8);
        // Hue: red largest from G - B, green from B - R, blue from R - G (red before green
        // before blue on ties); |num| = mid - min, positive when the first is not below the second.
        const __m256i isR = _mm256_cmpeq_epi8(mx, r8);
        const __m256i isG = _mm256_andnot_si256(isR, _mm256_cmpeq_epi8(mx, g8));
        const __m256i geGB = _mm256_cmpeq_epi8(_mm256_subs_epu8(b8, g8), zero);
        const __m256i geBR = _mm256_cmpeq_epi8(_mm256_subs_epu8(r8, b8), zero);
        const __m256i geRG = _mm256_cmpeq_epi8(_mm256_subs_epu8(g8, r8), zero);
        const __m256i pos = Select32(isR, geGB, Select32(isG, geBR, geRG));
        const __m256i neg = _mm256_xor_si256(pos, ones);
        // Half the hue offset: 0 (red, 180 when negative), 60 (green), 120 (blue).
        const __m256i off8 =
            Select32(isR, _mm256_and_si256(neg, halfRNeg), Select32(isG, halfG, halfB));
        // 256 |num| + 1 when positive, 256 |num| - 1 when negative (|num| > 0 then): the nudge
        // that rounds 60 num / d half up on both sides of 0.
        const __m256i nudge = _mm256_or_si256(neg, one8);
        const __m256i a8 = _mm256_add_epi8(_mm256_sub_epi8(mid, mn), neg);

        __m256i grey16[2], sat16[2], hue16[2];
        for (int h = 0; h < 2; ++h) {
            auto widen = [h](__m256i lo, __m256i hi) {
                return h == 0 ? _mm256_unpacklo_epi8(lo, hi) : _mm256_unpackhi_epi8(lo, hi);
            };
            const __m256i rg = widen(r8, g8), b1 = widen(b8, one8);
            const __m256i d16 = widen(d8, zero), den16 = widen(den8, zero);
            const __m256i t16 = widen(nudge, a8);
            __m256i grey32[2], sat32[2], hue32[2];
            for (int q = 0; q < 2; ++q) {
                auto widen16 = [q, zero](__m256i v) {
                    return q == 0 ? _mm256_unpacklo_epi16(v, zero) : _mm256_unpackhi_epi16(v, zero);
                };
                auto widen8 = [q, zero](__m256i v) {
                    return q == 0 ? _mm256_unpacklo_epi8(v, zero) : _mm256_unpackhi_epi8(v, zero);
                };
                grey32[q] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(widen8(rg), wRG),
                                                               _mm256_madd_epi16(widen8(b1), wB1)),
                                              15);
                const __m256 fd = _mm256_cvtepi32_ps(widen16(d16));
                const __m256 fden = _mm256_cvtepi32_ps(widen16(den16));
                // round(255 d / den), nudged up.
                sat32[q] = _mm256_cvttps_epi32(
                    _mm256_add_ps(_mm256_mul_ps(fd, _mm256_div_ps(c255, fden)), halfUp));
                // round(60 |num| / d), half up for a positive num and half down for a negative
                // one: floor(60 (256 |num| +- 1) / (256 d) + 1/2).
                const __m256 ft = _mm256_cvtepi32_ps(widen16(t16));
                hue32[q] = _mm256_cvttps_epi32(_mm256_add_ps(
                    _mm256_mul_ps(ft, _mm256_div_ps(c60, _mm256_max_ps(fd, one))), half));
            }
            grey16[h] = _mm256_packs_epi32(grey32[0], grey32[1]);
            sat16[h] = _mm256_packs_epi32(sat32[0], sat32[1]);
            // Offset plus or minus the rounded 60 |num| / d, 360 counting as 0.
            const __m256i rel = _mm256_packs_epi32(hue32[0], hue32[1]);
            const __m256i neg16 = widen(neg, neg);
            const __m256i off16 = _mm256_slli_epi16(widen(off8, zero), 1);
            __m256i hue =
                _mm256_add_epi16(off16, _mm256_sub_epi16(_mm256_xor_si256(rel, neg16), neg16));
            hue = _mm256_sub_epi16(hue, _mm256_and_si256(_mm256_cmpgt_epi16(hue, c359), c360));
            hue16[h] = hue;
        }
        // Each 128-bit lane widened and packed in place; the 16-bit hues of h = 0 are pixels 0-7
        // and 16-23, those of h = 1 pixels 8-15 and 24-31.
        Store32(k.hue + i, _mm256_permute2x128_si256(hue16[0], hue16[1], 0x20));
        Store32(k.hue + i + 16, _mm256_permute2x128_si256(hue16[0], hue16[1], 0x31));
        Store32(k.grey + i, _mm256_packus_epi16(grey16[0], grey16[1]));
        Store32(k.sat + i, _mm256_packus_epi16(sat16[0], sat16[1]));
    }
}
#pragma GCC pop_options

__attribute__((target("avx2"))) inline __m128i Load8x16(const uint16_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("avx2"))) inline void Store8x16(uint16_t* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

// The low (j = 0) or high (j = 1) four lanes.
__attribute__((target("avx2"))) inline __m128i HalfOf(__m256i v, int j) {
    return j == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
}

// The same values as DeriveScalar for 16-bit (and unpacked 12-bit) components, eight pixels at a
// time with AVX2, in double precision like Hsl.
__attribute__((target("avx2"))) void Derive16Avx2(Block<uint16_t>& k, size_t n, int32_t full) {
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d cFull = _mm256_set1_pd(full), c2Full = _mm256_set1_pd(2.0 * full);
    const __m256d c60 = _mm256_set1_pd(60.0), c120 = _mm256_set1_pd(120.0);
    const __m256d c240 = _mm256_set1_pd(240.0), c360 = _mm256_set1_pd(360.0);
    const __m256i wr = _mm256_set1_epi32(9798), wg = _mm256_set1_epi32(19235);
    const __m256i wb = _mm256_set1_epi32(3735), half = _mm256_set1_epi32(16384);
    const __m128i c359 = _mm_set1_epi32(359), i360 = _mm_set1_epi32(360);
    for (size_t i = 0; i < n; i += 8) {
        const __m128i r16 = Load8x16(k.r + i), g16 = Load8x16(k.g + i), b16 = Load8x16(k.b + i);
        Store8x16(k.light + i, _mm_avg_epu16(_mm_max_epu16(r16, _mm_max_epu16(g16, b16)),
                                             _mm_min_epu16(r16, _mm_min_epu16(g16, b16))));
        const __m256i R = _mm256_cvtepu16_epi32(r16), G = _mm256_cvtepu16_epi32(g16);
        const __m256i B = _mm256_cvtepu16_epi32(b16);
        const __m256i y = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(R, wr), _mm256_mullo_epi32(G, wg)),
                             _mm256_add_epi32(_mm256_mullo_epi32(B, wb), half)),
            15);
        Store8x16(k.grey + i, _mm256_castsi256_si128(PackWords(y, y)));

        const __m256i mx = _mm256_max_epi32(R, _mm256_max_epi32(G, B));
        const __m256i mn = _mm256_min_epi32(R, _mm256_min_epi32(G, B));
        __m128i sat[2], hue[2];
        for (int j = 0; j < 2; ++j) {
            const __m256d fr = _mm256_cvtepi32_pd(HalfOf(R, j)),
                          fg = _mm256_cvtepi32_pd(HalfOf(G, j));
            const __m256d fb = _mm256_cvtepi32_pd(HalfOf(B, j)),
                          fmx = _mm256_cvtepi32_pd(HalfOf(mx, j));
            const __m256d fmn = _mm256_cvtepi32_pd(HalfOf(mn, j));
            const __m256d d = _mm256_sub_pd(fmx, fmn), sum = _mm256_add_pd(fmx, fmn);
            const __m256d den = _mm256_blendv_pd(_mm256_sub_pd(c2Full, sum), sum,
                                                 _mm256_cmp_pd(sum, cFull, _CMP_LE_OQ));
            const __m256d dn = _mm256_max_pd(den, one);
            sat[j] = _mm256_cvttpd_epi32(
                _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(c2Full, d), dn), _mm256_mul_pd(two, dn)));

            const __m256d dd = _mm256_max_pd(d, one);
            const __m256d isR = _mm256_cmp_pd(fmx, fr, _CMP_EQ_OQ);
            const __m256d isG = _mm256_cmp_pd(fmx, fg, _CMP_EQ_OQ);
            __m256d num = _mm256_sub_pd(fr, fg);
            num = _mm256_blendv_pd(num, _mm256_sub_pd(fb, fr), isG);
            num = _mm256_blendv_pd(num, _mm256_sub_pd(fg, fb), isR);
            __m256d off = _mm256_blendv_pd(c240, c120, isG);
            off = _mm256_blendv_pd(off, zero, isR);
            __m256d N = _mm256_add_pd(_mm256_mul_pd(c60, num), _mm256_mul_pd(off, dd));
            N = _mm256_add_pd(
                N, _mm256_and_pd(_mm256_cmp_pd(N, zero, _CMP_LT_OQ), _mm256_mul_pd(c360, dd)));
            const __m128i h = _mm256_cvttpd_epi32(
                _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(two, N), dd), _mm256_mul_pd(two, dd)));
            hue[j] = _mm_sub_epi32(h, _mm_and_si128(_mm_cmpgt_epi32(h, c359), i360));
        }
        Store8x16(k.sat + i, _mm_packus_epi32(sat[0], sat[1]));
        Store8x16(k.hue + i, _mm_packus_epi32(hue[0], hue[1]));
    }
}

#endif

std::atomic<int> g_codeLimit{static_cast<int>(StatisticsCode::Avx2)};

StatisticsCode SupportedCode() {
#if defined(__x86_64__)
    static const StatisticsCode best =
        __builtin_cpu_supports("avx2") ? StatisticsCode::Avx2 : StatisticsCode::Sse2;
    return best;
#else
    return StatisticsCode::Portable;
#endif
}

StatisticsCode Code() {
    return static_cast<StatisticsCode>(
        std::min(g_codeLimit.load(std::memory_order_relaxed), static_cast<int>(SupportedCode())));
}

// Fills the grey (when `grey`) and HSL (when `hsl`) arrays of the first n pixels of a block.
template <typename T>
void Derive(Block<T>& k, size_t n, bool grey, bool hsl, int32_t full) {
#if defined(__x86_64__)
    // The vector code computes grey and HSL together; grey alone is cheaper in scalar code,
    // which the compiler vectorises.
    const StatisticsCode code = Code();
    if constexpr (sizeof(T) == 1) {
        if (hsl && code == StatisticsCode::Avx2) {
            Derive8Avx2(k, n);
            return;
        }
        if (hsl && code == StatisticsCode::Sse2) {
            Derive8Sse2(k, n);
            return;
        }
    } else {
        if (hsl && code == StatisticsCode::Avx2) {
            Derive16Avx2(k, n, full);
            return;
        }
    }
#endif
    DeriveScalar(k, n, grey, hsl, full);
}

// Counts all seven channels of a block's n 8-bit pixels in one loop. Interleaving the channels
// lets the counters of different channels update in parallel, which matters where runs of equal
// values would otherwise wait on one counter after another. With seven channels in flight, two of
// the four sub-histograms suffice even on a flat image, and the counters touched (15 KB instead
// of 30 KB) leave room in the first-level cache for the block and the pixels.
void AddAll8(Accumulator& acc, const Block<uint8_t>& k, size_t n) {
    uint32_t* const h8[6] = {acc.Counts(kRed),  acc.Counts(kGreen), acc.Counts(kBlue),
                             acc.Counts(kGrey), acc.Counts(kSat),   acc.Counts(kLight)};
    const uint8_t* const v8[6] = {k.r, k.g, k.b, k.grey, k.sat, k.light};
    uint32_t* const hue = acc.Counts(kHue);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w[6];
        for (int c = 0; c < 6; ++c) {
            std::memcpy(&w[c], v8[c] + i, 8);
        }
        // Two 8-byte copies: g++ 12 -O3 mis-optimises one 16-byte copy into uint64_t[2] here
        // when the trip count is known.
        uint64_t wh[2];
        std::memcpy(&wh[0], k.hue + i, 8);
        std::memcpy(&wh[1], k.hue + i + 4, 8);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const size_t sub = static_cast<size_t>(j & 1);
#pragma GCC unroll 6
            for (int c = 0; c < 6; ++c) {
                ++h8[c][sub * 256 + ((w[c] >> (8 * j)) & 255)];
            }
            ++hue[sub * kHueBins + ((wh[j >> 2] >> (16 * (j & 3))) & 0xffff)];
        }
    }
    for (; i < n; ++i) {
        for (int c = 0; c < 6; ++c) {
            ++h8[c][v8[c][i]];
        }
        ++hue[k.hue[i]];
    }
}

// Computes and counts grey (when `grey`) and the enabled HSL channels of a block's n pixels.
template <typename T>
void CountDerived(Accumulator& acc, Block<T>& k, size_t n, bool grey, int32_t full) {
    const bool hsl = acc.Has(kHue) || acc.Has(kSat) || acc.Has(kLight);
    if (!grey && !hsl) {
        return;
    }
    Derive(k, n, grey, hsl, full);
    if (grey) {
        acc.Add(kGrey, k.grey, n);
    }
    if (acc.Has(kHue)) {
        acc.Add(kHue, k.hue, n);
    }
    if (acc.Has(kSat)) {
        acc.Add(kSat, k.sat, n);
    }
    if (acc.Has(kLight)) {
        acc.Add(kLight, k.light, n);
    }
}

#if defined(__x86_64__)
// Splits n 8-bit pixels of `step` (3 or 4) bytes into the block's component arrays, eight
// pixels (24 or 32 bytes, read exactly) at a time; the tail is left to the caller.
__attribute__((target("avx2"))) size_t Split8Avx2(const unsigned char* p, size_t n, const Layout& l,
                                                  Block<uint8_t>& k) {
    // For each component: which bytes of the low and the high 16 bytes hold it.
    __m128i lo[3], hi[3];
    const unsigned int offsets[3] = {l.r, l.g, l.b};
    for (int c = 0; c < 3; ++c) {
        alignas(16) unsigned char ml[16], mh[16];
        std::memset(ml, 0x80, sizeof ml);
        std::memset(mh, 0x80, sizeof mh);
        for (unsigned int i = 0; i < 8; ++i) {
            const unsigned int at = i * l.step + offsets[c];
            (at < 16 ? ml[i] : mh[i]) = static_cast<unsigned char>(at & 15);
        }
        lo[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(ml));
        hi[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(mh));
    }
    uint8_t* out[3] = {k.r, k.g, k.b};
    const size_t bytes = size_t{8} * l.step;
    size_t i = 0;
    for (; i + 8 <= n; i += 8, p += bytes) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = l.step == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))
                                      : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
        for (int c = 0; c < 3; ++c) {
            const __m128i v = _mm_or_si128(_mm_shuffle_epi8(a, lo[c]), _mm_shuffle_epi8(b, hi[c]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[c] + i), v);
        }
    }
    return i;
}
#endif

template <typename T>
void CountColourRows(const PixelBuffer& buf, const Layout& l, unsigned int y0, unsigned int y1,
                     Accumulator& acc) {
    constexpr size_t kSize = sizeof(T);
    Block<T> k;
    const size_t pixelBytes = kSize * l.step;
    bool all = true;
    for (int c = 0; c < kStatisticsChannels; ++c) {
        all = all && acc.Has(c);
    }
#if defined(__x86_64__)
    const StatisticsCode code = sizeof(T) == 1 ? Code() : StatisticsCode::Portable;
#endif
    for (unsigned int y = y0; y < y1; ++y) {
        const unsigned char* row = buf.pData + static_cast<size_t>(y) * buf.stride;
        for (unsigned int x0 = 0; x0 < buf.cols; x0 += kBlock) {
            const size_t n = std::min<size_t>(kBlock, buf.cols - x0);
            const unsigned char* p = row + x0 * pixelBytes;
            size_t i = 0;
#if defined(__x86_64__)
            if constexpr (sizeof(T) == 1) {
                if (code == StatisticsCode::Avx2) {
                    i = Split8Avx2(p, n, l, k);
                } else if (code == StatisticsCode::Sse2) {
                    i = Split8Sse2(p, n, l, k);
                }
                p += i * pixelBytes;
            }
#endif
            for (; i < n; ++i, p += pixelBytes) {
                k.r[i] = Load<T>(p + l.r * kSize);
                k.g[i] = Load<T>(p + l.g * kSize);
                k.b[i] = Load<T>(p + l.b * kSize);
            }
            if constexpr (sizeof(T) == 1) {
                if (all) {
                    Derive(k, n, true, true, 255);
                    AddAll8(acc, k, n);
                    continue;
                }
            }
            if (acc.Has(kRed)) {
                acc.Add(kRed, k.r, n);
            }
            if (acc.Has(kGreen)) {
                acc.Add(kGreen, k.g, n);
            }
            if (acc.Has(kBlue)) {
                acc.Add(kBlue, k.b, n);
            }
            CountDerived(acc, k, n, acc.Has(kGrey), static_cast<int32_t>(l.full));
        }
    }
}

// The values of row y: the image's own bytes for 8-bit pixels; for 16-bit pixels a copy (rows
// need not be 2-byte aligned) and for packed 12-bit pixels the unpacked values, in `scratch` of
// at least cols + 1 entries.
template <typename T>
const T* ReadRow(const PixelBuffer& buf, const Layout& l, unsigned int y, T* scratch) {
    const unsigned char* row = buf.pData + static_cast<size_t>(y) * buf.stride;
    if constexpr (sizeof(T) == 1) {
        return row;
    } else {
        if (!l.packed12) {
            std::memcpy(scratch, row, size_t{buf.cols} * sizeof(T));
            return scratch;
        }
        for (unsigned int x = 0; x < buf.cols; x += 2, row += 3) {
            scratch[x] = static_cast<T>((row[0] << 4) | (row[1] & 15));
            if (x + 1 < buf.cols) {
                scratch[x + 1] = static_cast<T>((row[2] << 4) | (row[1] >> 4));
            }
        }
        return scratch;
    }
}

// The accumulator's scratch row `i` for values of type T (none for 8-bit values).
template <typename T>
T* ScratchRow(Accumulator& acc, int i) {
    if constexpr (sizeof(T) == 1) {
        (void)acc;
        (void)i;
        return nullptr;
    } else {
        return acc.Scratch(i);
    }
}

template <typename T>
void CountMonoRows(const PixelBuffer& buf, const Layout& l, unsigned int y0, unsigned int y1,
                   Accumulator& acc) {
    if (!acc.Has(kGrey)) {
        return;
    }
    for (unsigned int y = y0; y < y1; ++y) {
        acc.Add(kGrey, ReadRow<T>(buf, l, y, ScratchRow<T>(acc, 0)), buf.cols);
    }
}

// Bayer data: every site counts in the histogram of its colour (grey is their sum, formed when
// merging); hue, saturation and lightness come from each whole 2 x 2 tile aligned to (0, 0),
// with green the rounded mean of its two green sites. `y0` is even.
template <typename T>
void CountBayerRows(const PixelBuffer& buf, const Layout& l, unsigned int y0, unsigned int y1,
                    bool sites, Accumulator& acc) {
    const std::array<int, 4> colours = TileColours(buf.bayerFormat);
    int rPos = 0, bPos = 0, g1Pos = -1, g2Pos = 0;
    for (int p = 0; p < 4; ++p) {
        if (colours[p] == kRed) {
            rPos = p;
        } else if (colours[p] == kBlue) {
            bPos = p;
        } else if (g1Pos < 0) {
            g1Pos = p;
        } else {
            g2Pos = p;
        }
    }
    const bool hsl = acc.Has(kHue) || acc.Has(kSat) || acc.Has(kLight);
    Block<T> k;
    const T* rows[2] = {nullptr, nullptr};
    for (unsigned int y = y0; y < y1; ++y) {
        const int parity = static_cast<int>(y & 1u);
        const T* values = ReadRow<T>(buf, l, y, ScratchRow<T>(acc, parity));
        rows[parity] = values;
        if (sites) {
            acc.Add(colours[parity * 2], values, (buf.cols + 1) / 2, 2);
            acc.Add(colours[parity * 2 + 1], values + 1, buf.cols / 2, 2);
        }
        if (hsl && parity == 1) {
            auto at = [&](int pos, size_t x) { return rows[pos >> 1][x + (pos & 1)]; };
            const unsigned int tiles = buf.cols / 2;
            for (unsigned int t0 = 0; t0 < tiles; t0 += kBlock) {
                const size_t n = std::min<size_t>(kBlock, tiles - t0);
                for (size_t i = 0; i < n; ++i) {
                    const size_t x = 2 * (t0 + i);
                    k.r[i] = at(rPos, x);
                    k.b[i] = at(bPos, x);
                    k.g[i] = static_cast<T>((uint32_t{at(g1Pos, x)} + at(g2Pos, x) + 1) >> 1);
                }
                CountDerived(acc, k, n, false, static_cast<int32_t>(l.full));
            }
        }
    }
}

// How many parts an image is split into when the caller leaves it to us: one per worker, as
// long as each part keeps enough pixels to outweigh its accumulator's setup and merge.
unsigned int AutomaticParts(uint64_t pixels, const Layout& l) {
    const uint64_t minPixels = l.bytesPerComponent == 1 ? 256 * 1024 : 1024 * 1024;
    return static_cast<unsigned int>(
        std::min<uint64_t>(pixels / minPixels + 1, WorkerPool::Threads()));
}

// Runs part(0) .. part(parts - 1), each exactly once: one part on the caller's thread, more on
// the image worker pool. `part` must not throw.
template <typename Fn>
void RunParts(unsigned int parts, Fn& part) {
    if (parts == 1) {
        part(0u);
        return;
    }
    WorkerPool::Run(
        parts,
        [](void* context, std::size_t i) {
            (*static_cast<Fn*>(context))(static_cast<unsigned int>(i));
        },
        &part);
}

Error Refuse(ErrorType type, const std::string& what) {
    return ORLEX_ERROR(type, "Image::CalculateStatistics: " + what);
}

// Counts the enabled channels of checked pixels and replaces the results. Throws
// std::bad_alloc before anything is replaced.
Error Calculate(const PixelBuffer& buf, const Layout& l, uint64_t pixels, unsigned int threads,
                StatisticsAccess::Results& results) {
    const auto& enabled = results.enabled;
    const unsigned int full = l.full;
    auto binsOf = [&](int c) { return c == kHue ? kHueBins : full + 1; };

    // The channels each worker counts.
    Accumulator proto;
    bool sites = false;
    switch (l.kind) {
        case Layout::Kind::Mono:
            if (enabled[kGrey] || enabled[kRed] || enabled[kGreen] || enabled[kBlue] ||
                enabled[kLight]) {
                proto.Use(kGrey, full + 1);
            }
            break;
        case Layout::Kind::Bayer:
            sites = enabled[kGrey] || enabled[kRed] || enabled[kGreen] || enabled[kBlue];
            for (int c : {kRed, kGreen, kBlue}) {
                if (sites) {
                    proto.Use(c, full + 1);
                }
            }
            for (int c : {kHue, kSat, kLight}) {
                if (enabled[c]) {
                    proto.Use(c, binsOf(c));
                }
            }
            break;
        case Layout::Kind::Colour:
            for (int c = 0; c < kStatisticsChannels; ++c) {
                if (enabled[c]) {
                    proto.Use(c, binsOf(c));
                }
            }
            break;
    }

    proto.Allocate(l.bytesPerComponent == 2 && l.kind != Layout::Kind::Colour ? size_t{buf.cols} + 1
                                                                              : 0);

    // Rows are split into parts, one accumulator each; Bayer parts start on an even row.
    const unsigned int unit = l.kind == Layout::Kind::Bayer ? 2 : 1;
    const unsigned int units = (buf.rows + unit - 1) / unit;
    unsigned int parts = threads == 0 ? AutomaticParts(pixels, l) : threads;
    parts = std::max(1u, std::min(parts, units));
    std::vector<Accumulator> accs(parts, proto);
    const bool wide = l.bytesPerComponent == 2;
    // In 64 bits: units x parts exceeds 32 bits for images of more than 2^28 rows.
    auto rowOf = [&](unsigned int part) {
        return static_cast<unsigned int>(
            std::min<uint64_t>(buf.rows, uint64_t{units} * part / parts * unit));
    };
    auto runPart = [&](unsigned int part) {
        const unsigned int y0 = rowOf(part);
        const unsigned int y1 = rowOf(part + 1);
        Accumulator& acc = accs[part];
        switch (l.kind) {
            case Layout::Kind::Mono:
                wide ? CountMonoRows<uint16_t>(buf, l, y0, y1, acc)
                     : CountMonoRows<uint8_t>(buf, l, y0, y1, acc);
                break;
            case Layout::Kind::Bayer:
                wide ? CountBayerRows<uint16_t>(buf, l, y0, y1, sites, acc)
                     : CountBayerRows<uint8_t>(buf, l, y0, y1, sites, acc);
                break;
            case Layout::Kind::Colour:
                wide ? CountColourRows<uint16_t>(buf, l, y0, y1, acc)
                     : CountColourRows<uint8_t>(buf, l, y0, y1, acc);
                break;
        }
    };
    RunParts(parts, runPart);

    // Totals per counted channel.
    std::array<std::vector<uint64_t>, kStatisticsChannels> totals;
    for (int c = 0; c < kStatisticsChannels; ++c) {
        if (proto.Has(c)) {
            totals[c].assign(proto.bins[c], 0);
            for (const Accumulator& acc : accs) {
                acc.SumInto(c, totals[c].data());
            }
        }
    }

    // The histogram of each enabled channel, from the counted ones.
    std::array<ChannelResults, kStatisticsChannels> out;
    for (int c = 0; c < kStatisticsChannels; ++c) {
        if (!enabled[c]) {
            continue;
        }
        ChannelResults& r = out[c];
        r.valid = true;
        r.rangeMin = 0;
        r.rangeMax = binsOf(c) - 1;
        std::vector<uint64_t> h;
        if (l.kind == Layout::Kind::Mono) {
            if (c == kHue || c == kSat) {
                h.assign(binsOf(c), 0);
                h[0] = pixels;  // a grey pixel has hue 0 and saturation 0
            } else {
                h = totals[kGrey];  // red, green, blue and lightness of a grey pixel are grey
            }
        } else if (l.kind == Layout::Kind::Bayer && c == kGrey) {
            h.assign(full + 1, 0);
            for (int s : {kRed, kGreen, kBlue}) {
                for (unsigned int i = 0; i <= full; ++i) {
                    h[i] += totals[s][i];
                }
            }
        } else {
            h = std::move(totals[c]);
        }
        r.histogram.resize(h.size());
        double weighted = 0.0;
        bool seen = false;
        for (size_t i = 0; i < h.size(); ++i) {
            r.histogram[i] = static_cast<int>(h[i]);
            if (h[i] != 0) {
                if (!seen) {
                    r.pixelMin = static_cast<unsigned int>(i);
                    seen = true;
                }
                r.pixelMax = static_cast<unsigned int>(i);
                r.count += h[i];
                weighted += static_cast<double>(i) * static_cast<double>(h[i]);
            }
        }
        r.mean = r.count == 0 ? 0.0f : static_cast<float>(weighted / static_cast<double>(r.count));
    }
    results.channels = std::move(out);
    return {};
}

}  // namespace

StatisticsCode LimitStatisticsCode(StatisticsCode limit) {
    return static_cast<StatisticsCode>(g_codeLimit.exchange(static_cast<int>(limit)));
}

StatisticsCode ActiveStatisticsCode() {
    return Code();
}

bool IsStatisticsFormat(PixelFormat format) {
    Layout l;
    return DescribeLayout(format, BayerTileFormat::None, &l);
}

Error ComputeStatistics(const PixelBuffer& buf, ImageStatistics* pStatistics,
                        unsigned int threads) {
    if (pStatistics == nullptr) {
        return Refuse(ErrorType::InvalidParameter, "pStatistics is null");
    }
    const auto tile = static_cast<int32_t>(buf.bayerFormat);
    if (tile < 0 || tile > static_cast<int32_t>(BayerTileFormat::BGGR)) {
        return Refuse(ErrorType::InvalidParameter, "Bayer tile format " + std::to_string(tile) +
                                                       " is not one of None, RGGB, GRBG, GBRG, "
                                                       "BGGR");
    }
    Layout l;
    if (!DescribeLayout(buf.format, buf.bayerFormat, &l)) {
        return Refuse(ErrorType::ImageConversionFailed,
                      "statistics are not computed for " + PixelFormatName(buf.format) +
                          " with Bayer tile format " + BayerTileFormatName(buf.bayerFormat));
    }
    const uint64_t pixels = uint64_t{buf.rows} * buf.cols;
    if (pixels == 0) {
        return Refuse(ErrorType::InvalidParameter, "the image has no pixels (" +
                                                       std::to_string(buf.rows) + " rows, " +
                                                       std::to_string(buf.cols) + " columns)");
    }
    if (pixels > 0x7fffffffu) {
        return Refuse(ErrorType::InvalidParameter,
                      "the image has " + std::to_string(pixels) +
                          " pixels; histogram counts hold at most 2147483647");
    }
    const uint64_t rowBytes = l.RowBytes(buf.cols);
    if (buf.stride < rowBytes) {
        return Refuse(ErrorType::InvalidParameter, "stride " + std::to_string(buf.stride) +
                                                       " is below the row size " +
                                                       std::to_string(rowBytes) + " of " +
                                                       std::to_string(buf.cols) + " columns");
    }
    const uint64_t needed = uint64_t{buf.stride} * (buf.rows - 1) + rowBytes;
    if (buf.pData == nullptr || buf.dataSize < needed) {
        return Refuse(ErrorType::BufferTooSmall,
                      "the image needs " + std::to_string(needed) + " bytes (" +
                          std::to_string(buf.rows) + " rows of stride " +
                          std::to_string(buf.stride) + ") but has " +
                          std::to_string(buf.pData == nullptr ? 0 : buf.dataSize));
    }

    try {
        return Calculate(buf, l, pixels, threads, StatisticsAccess::Get(*pStatistics));
    } catch (const std::bad_alloc&) {
        return Refuse(ErrorType::MemoryAllocationFailed,
                      "no memory for the histograms of " + std::to_string(pixels) + " pixels");
    }
}

}  // namespace Orlex::detail
