#pragma once

#include <cstddef>
#include <cstdint>

#include <Orlex/Enumerations.h>
#include <Orlex/Export.h>

namespace Orlex::detail {

// One conversion: `rows` rows of `cols` pixels from `src` into `dst`.
struct ConvertJob {
    const uint8_t* src = nullptr;
    size_t srcStride = 0;
    size_t srcRowBytes = 0;  // bytes of one source row that hold pixels
    PixelFormat srcFormat{};
    uint8_t* dst = nullptr;
    size_t dstStride = 0;
    PixelFormat dstFormat{};
    int rows = 0;
    int cols = 0;
    bool mosaic = false;  // demosaic with `algorithm`
    bool wide = false;    // 16-bit working precision
    ColorProcessingAlgorithm algorithm{};
    int tileRx = 0;  // red sample's column and row in the 2 x 2 tile at even coordinates
    int tileRy = 0;
    size_t dstRowBytes = 0;  // bytes of one destination row that hold pixels
    bool stream = false;     // write the destination with streaming stores
};

// Converts rows [y0, y1) of `job` on the calling thread, with the widest instruction set the
// processor has. Rows are independent, so bands may run on different threads at once.
ORLEX_API void ConvertRows(const ConvertJob& job, int y0, int y1);

// Forces the baseline instruction set (for comparisons in tests and benchmarks).
ORLEX_API void SetWideKernels(bool enabled);

}  // namespace Orlex::detail
