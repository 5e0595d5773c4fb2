#pragma once

// The native option records filled from the public option classes: each starts from the
// record's own defaults, then takes the public members (bools as 0 or 1, numbers bit for bit,
// the TIFF compression method as its 32-bit value).

#include <Orlex/FileOptions.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ImageFileOptions.h>
#include <OrlexManaged/VideoOptions.h>

namespace OrlexManaged::detail {

ORLEX_MANAGED_API Orlex::PNGOption ToNative(const PngOption& option);
ORLEX_MANAGED_API Orlex::PPMOption ToNative(const PpmOption& option);
ORLEX_MANAGED_API Orlex::PGMOption ToNative(const PgmOption& option);
ORLEX_MANAGED_API Orlex::TIFFOption ToNative(const TiffOption& option);
ORLEX_MANAGED_API Orlex::JPEGOption ToNative(const JpegOption& option);
ORLEX_MANAGED_API Orlex::JPG2Option ToNative(const Jpg2Option& option);
ORLEX_MANAGED_API Orlex::BMPOption ToNative(const BMPOption& option);
ORLEX_MANAGED_API Orlex::AVIOption ToNative(const AviOption& option);
ORLEX_MANAGED_API Orlex::MJPGOption ToNative(const MJPGOption& option);
ORLEX_MANAGED_API Orlex::H264Option ToNative(const H264Option& option);

// The TIFF compression method crosses unchanged, named or not.
inline Orlex::TIFFCompressionMethod translate(TiffOption::CompressionMethod value) {
    return static_cast<Orlex::TIFFCompressionMethod>(static_cast<int32_t>(value));
}
inline TiffOption::CompressionMethod translate(Orlex::TIFFCompressionMethod value) {
    return static_cast<TiffOption::CompressionMethod>(static_cast<int32_t>(value));
}

}  // namespace OrlexManaged::detail
