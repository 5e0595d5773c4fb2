#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/ImageStatistics.h>

namespace Orlex {

inline constexpr int kStatisticsChannels =
    static_cast<int>(StatisticsChannel::NumberOfStatisticsChannels);

// The results of one channel.
struct ChannelResults {
    bool valid = false;         // computed by the last calculation
    unsigned int rangeMin = 0;  // the channel's scale
    unsigned int rangeMax = 0;
    uint64_t count = 0;         // pixels counted
    unsigned int pixelMin = 0;  // values that occurred; meaningful when count > 0
    unsigned int pixelMax = 0;
    float mean = 0.0f;           // meaningful when count > 0
    std::vector<int> histogram;  // rangeMax - rangeMin + 1 entries when valid, else empty
};

struct ImageStatistics::Results {
    std::array<bool, kStatisticsChannels> enabled{};
    std::array<ChannelResults, kStatisticsChannels> channels;
};

namespace detail {

// Pixels to compute statistics of, as an image lays them out: `rows` rows of `cols` pixels, row
// r starting at pData + r * stride, inside `dataSize` bytes.
struct PixelBuffer {
    const unsigned char* pData = nullptr;
    size_t dataSize = 0;
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int stride = 0;
    PixelFormat format = PixelFormat::PixelFormatMono8;
    BayerTileFormat bayerFormat = BayerTileFormat::None;
};

// Whether ComputeStatistics reads `format` directly (8- and 16-bit mono, raw and colour).
ORLEX_API bool IsStatisticsFormat(PixelFormat format);

// The instruction sets the computation can use: the portable C++ code (what processors other
// than x86-64 run), SSE2 (every x86-64 processor has it: the code for those without AVX2) and
// AVX2. The results are the same at every level.
enum class StatisticsCode { Portable, Sse2, Avx2 };

// Caps the code the computation uses: it takes the best level the processor has, up to `limit`
// (Avx2 by default). Returns the previous cap. Tests and benchmarks force each level with it.
ORLEX_API StatisticsCode LimitStatisticsCode(StatisticsCode limit);

// The level the computation uses now, given the processor and the cap.
ORLEX_API StatisticsCode ActiveStatisticsCode();

// Computes the enabled channels of `pStatistics` from `buffer` in one pass, on up to `threads`
// threads of the image worker pool (0: as many as pay off; 1: the caller's thread only).
// Refuses a format IsStatisticsFormat() does not accept (ImageConversionFailed), an empty image
// or one of more than 2^31 - 1 pixels (InvalidParameter) and a geometry that does not fit the
// buffer (BufferTooSmall / InvalidParameter); on failure `pStatistics` keeps its results.
ORLEX_API Error ComputeStatistics(const PixelBuffer& buffer, ImageStatistics* pStatistics,
                                  unsigned int threads = 0);

// Gives the computation access to the statistics object's results.
struct StatisticsAccess {
    using Results = ImageStatistics::Results;
    static Results& Get(ImageStatistics& statistics) { return *statistics.m_pResults; }
};

}  // namespace detail
}  // namespace Orlex
