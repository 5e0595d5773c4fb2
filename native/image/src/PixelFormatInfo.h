#pragma once

#include <cstdint>
#include <string>

#include <Orlex/Enumerations.h>
#include <Orlex/Export.h>

// Facts about the pixel formats that the image, its conversions, encoders and statistics share.
//
// Memory layouts:
// - Mono8, Raw8: one byte per pixel. Mono16, Raw16, SignedMono16: one host-order 16-bit word.
// - Mono12, Raw12: two pixels in three bytes: byte 0 = p0 bits 11..4, byte 1 = p0 bits 3..0 in
//   the low nibble and p1 bits 3..0 in the high nibble, byte 2 = p1 bits 11..4.
// - Rgb/Bgr: three bytes per pixel in the named order; Rgbu/Bgru add an unused fourth byte.
// - Rgb16/Bgr16/SignedRgb16: three host-order 16-bit words; Bgru16 adds an unused fourth word.
// - 411Yuv8: U Y0 Y1 V Y2 Y3 per four pixels. 422Yuv8: U Y0 V Y1 per two pixels. 444Yuv8:
//   U Y V per pixel. Full-range BT.601 with U and V offset by 128.
// - 422Yuv8Jpeg: a JPEG stream; its geometry is reserved as for 422Yuv8.
namespace Orlex::detail {

struct PixelFormatInfo {
    bool known = false;
    unsigned int bitsPerPixel = 0;
    // Pixels per group and bytes per group: a row holds whole groups.
    unsigned int groupPixels = 1;
    unsigned int groupBytes = 0;
};

constexpr PixelFormatInfo Describe(PixelFormat format) {
    using P = PixelFormat;
    switch (format) {
        case P::PixelFormatMono8:
        case P::PixelFormatRaw8:
            return {true, 8, 1, 1};
        case P::PixelFormat411Yuv8:
            return {true, 12, 4, 6};
        case P::PixelFormat422Yuv8:
        case P::PixelFormat422Yuv8Jpeg:
            return {true, 16, 2, 4};
        case P::PixelFormat444Yuv8:
        case P::PixelFormatRgb8:
        case P::PixelFormatBgr:
            return {true, 24, 1, 3};
        case P::PixelFormatMono16:
        case P::PixelFormatSignedMono16:
        case P::PixelFormatRaw16:
            return {true, 16, 1, 2};
        case P::PixelFormatMono12:
        case P::PixelFormatRaw12:
            return {true, 12, 2, 3};
        case P::PixelFormatRgb16:
        case P::PixelFormatSignedRgb16:
        case P::PixelFormatBgr16:
            return {true, 48, 1, 6};
        case P::PixelFormatBgru:
        case P::PixelFormatRgbu:
            return {true, 32, 1, 4};
        case P::PixelFormatBgru16:
            return {true, 64, 1, 8};
        default:
            return {};
    }
}

// Bytes of one row of `cols` pixels (whole groups), as 64 bits so it cannot overflow.
constexpr uint64_t RowBytes(PixelFormat format, unsigned int cols) {
    const PixelFormatInfo info = Describe(format);
    if (!info.known) {
        return 0;
    }
    const uint64_t groups = (uint64_t{cols} + info.groupPixels - 1) / info.groupPixels;
    return groups * info.groupBytes;
}

constexpr bool IsBayerCapable(PixelFormat format) {
    return format == PixelFormat::PixelFormatRaw8 || format == PixelFormat::PixelFormatRaw12 ||
           format == PixelFormat::PixelFormatRaw16;
}

// "PixelFormatBgr", or "unnamed pixel format 0x00000123".
ORLEX_API std::string PixelFormatName(PixelFormat format);
ORLEX_API const char* BayerTileFormatName(BayerTileFormat format);
ORLEX_API const char* ColorProcessingName(ColorProcessingAlgorithm algorithm);

}  // namespace Orlex::detail
