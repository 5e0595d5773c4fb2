#pragma once

// Option records of the image file encoders and the video recorder. Plain structs with exact
// byte layouts (little-endian, bool as one byte 0 or 1); sizes and offsets are pinned below and
// the default constructors set the native defaults. Alignment gaps hold no meaning.

#include <cstddef>
#include <cstdint>

namespace Orlex {

// Compression of a TIFF file. CcittFax3 and CcittFax4 hold only bilevel images: a Mono8 image
// whose pixels are all 0 or 255 is written as a 1-bit CCITT image, anything else is refused.
enum class TIFFCompressionMethod : int32_t {
    None = 1,
    PackBits = 2,
    Deflate = 3,
    AdobeDeflate = 4,
    CcittFax3 = 5,
    CcittFax4 = 6,
    Lzw = 7,
    Jpeg = 8,
};

// PNG: Adam7 interlacing and the zlib compression level 0 (stored) .. 9 (smallest).
struct PNGOption {
    bool interlaced = false;
    uint32_t compressionLevel = 6;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(PNGOption) == 72);
static_assert(offsetof(PNGOption, interlaced) == 0);
static_assert(offsetof(PNGOption, compressionLevel) == 4);
static_assert(offsetof(PNGOption, reserved) == 8);

// PPM: binary (P6) or ASCII (P3) samples.
struct PPMOption {
    bool binaryFile = true;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(PPMOption) == 68);
static_assert(offsetof(PPMOption, binaryFile) == 0);
static_assert(offsetof(PPMOption, reserved) == 4);

// PGM: binary (P5) or ASCII (P2) samples.
struct PGMOption {
    bool binaryFile = true;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(PGMOption) == 68);
static_assert(offsetof(PGMOption, binaryFile) == 0);
static_assert(offsetof(PGMOption, reserved) == 4);

struct TIFFOption {
    TIFFCompressionMethod compression = TIFFCompressionMethod::Lzw;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(TIFFOption) == 68);
static_assert(offsetof(TIFFOption, compression) == 0);
static_assert(offsetof(TIFFOption, reserved) == 4);

// JPEG: progressive or baseline, quality 0 .. 100 (libjpeg's scale; 0 acts as 1).
struct JPEGOption {
    bool progressive = false;
    uint32_t quality = 75;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(JPEGOption) == 72);
static_assert(offsetof(JPEGOption, progressive) == 0);
static_assert(offsetof(JPEGOption, quality) == 4);
static_assert(offsetof(JPEGOption, reserved) == 8);

// JPEG 2000: `quality` is the compression ratio. 0 and 1 write a lossless file (reversible
// 5/3 wavelet); N >= 2 writes a file N times smaller than the raw samples (irreversible 9/7
// wavelet), so 16 means 16:1.
struct JPG2Option {
    uint32_t quality = 16;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(JPG2Option) == 68);
static_assert(offsetof(JPG2Option, quality) == 0);
static_assert(offsetof(JPG2Option, reserved) == 4);

// BMP: 24-bit colour, or 8-bit indexed (grey palette for grey images, a median-cut palette of
// 256 colours for colour images).
struct BMPOption {
    bool indexedColor_8bit = false;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(BMPOption) == 68);
static_assert(offsetof(BMPOption, indexedColor_8bit) == 0);
static_assert(offsetof(BMPOption, reserved) == 4);

// Uncompressed AVI at `frameRate` frames per second.
struct AVIOption {
    float frameRate = 15.0f;
    uint32_t reserved[256] = {};
};
static_assert(sizeof(AVIOption) == 1028);
static_assert(offsetof(AVIOption, frameRate) == 0);
static_assert(offsetof(AVIOption, reserved) == 4);

// Motion-JPEG AVI: JPEG frames at `quality` 0 .. 100.
struct MJPGOption {
    float frameRate = 15.0f;
    int32_t quality = 75;
    uint32_t reserved[256] = {};
};
static_assert(sizeof(MJPGOption) == 1032);
static_assert(offsetof(MJPGOption, frameRate) == 0);
static_assert(offsetof(MJPGOption, quality) == 4);
static_assert(offsetof(MJPGOption, reserved) == 8);

// H.264 in AVI. Width and height 0 take the first frame's size; `bitrate` in bits per second.
struct H264Option {
    float frameRate = 15.0f;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitrate = 1000000;
    uint32_t reserved[256] = {};
};
static_assert(sizeof(H264Option) == 1040);
static_assert(offsetof(H264Option, frameRate) == 0);
static_assert(offsetof(H264Option, width) == 4);
static_assert(offsetof(H264Option, height) == 8);
static_assert(offsetof(H264Option, bitrate) == 12);
static_assert(offsetof(H264Option, reserved) == 16);

}  // namespace Orlex
