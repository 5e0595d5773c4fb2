#pragma once

#include <cstdint>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>

namespace Orlex::detail {

struct ConvertJob;

// The formats images convert into from other formats: Mono8, Mono16, Rgb, Rgbu, Bgr, Bgru,
// Rgb16, Bgr16, Bgru16 and the three YUV formats.
ORLEX_API bool IsConversionTarget(PixelFormat format);

// Runs a conversion in bands of rows: on the caller's thread for small images, on the worker
// pool for large ones.
ORLEX_API void RunConversion(const ConvertJob& job);

// Images of at least this many pixels go to the pool; 0 restores the default (512 Ki pixels).
// Setting 1 sends every image through the pool in bands of 32 rows (tests).
ORLEX_API void SetPoolMinimumPixels(uint64_t pixels);

// Destinations of more bytes than this are written with streaming stores; 0 restores the
// default, the size of the last-level cache. Setting 1 streams every conversion (tests).
ORLEX_API void SetStreamingMinimumBytes(uint64_t bytes);
uint64_t StreamingMinimumBytes();

}  // namespace Orlex::detail
