#pragma once

// How an image is brought into a layout a file format holds:
// - Mono8, Raw8 and Mono16, Raw16 without a Bayer tile format are grey images as they are; Rgb,
//   Bgr, Rgbu, Bgru and Rgb16, Bgr16, Bgru16 are colour images as they are (the unused fourth
//   sample is dropped by the encoder).
// - Everything else is converted with Image::Convert first: a Bayer mosaic (Raw8, Raw12, Raw16
//   with a tile format) is demosaiced to Bgr (8-bit) or Bgr16 (12 and 16-bit); Mono12, Raw12
//   without a tile format and SignedMono16 become Mono16; SignedRgb16 becomes Rgb16; the YUV
//   formats become Bgr.
// - PGM holds grey only: colour becomes Mono8 or Mono16, and a Bayer mosaic is written as it
//   is (the raw sensor values; Raw12 as Mono16).
// - BMP, JPEG and JPEG-compressed TIFF hold 8-bit samples: 16-bit images become Mono8 or Bgr.
// - PPM holds colour: grey images are written with equal red, green and blue.
// - RAW writes the image's bytes as they are (rows x stride), with no conversion.

#include <string>

#include <Orlex/Image.h>

#include "native/image/src/save/PixelView.h"

namespace Orlex::save {

// What a file format holds: grey only (8 or 16 bits), 8-bit samples, or 8- and 16-bit samples.
enum class Holds { Grey, Samples8, Samples16 };

// An image prepared for an encoder: a view over the image or over its converted copy.
class ORLEX_API Prepared {
  public:
    Error Prepare(const Image& image, Holds holds, const std::string& name);

    PixelView view;

  private:
    Image m_converted;
};

}  // namespace Orlex::save
