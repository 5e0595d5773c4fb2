#pragma once

#include <string>
#include <vector>

#include <Orlex/Export.h>

#include "native/image/src/save/PixelView.h"

namespace Orlex::save {

// Encodes an 8-bit view as one JPEG image into `out` (quality 0 .. 100, 0 acting as 1). On
// failure returns false with libjpeg's message. Used by the JPEG file writer and the Motion-JPEG
// recorder.
ORLEX_API bool EncodeJpeg(const PixelView& view, int quality, bool progressive,
                          std::vector<unsigned char>& out, std::string& message);

}  // namespace Orlex::save
