#pragma once

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>

namespace Orlex {
class Image;
}

namespace Orlex::detail {

// The formats images convert into from other formats: Mono8, Mono16, Rgb, Rgbu, Bgr, Bgru,
// Rgb16, Bgr16, Bgru16 and the three YUV formats.
ORLEX_API bool IsConversionTarget(PixelFormat format);

}  // namespace Orlex::detail
