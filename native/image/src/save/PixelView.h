#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/FileOptions.h>

namespace Orlex::save {

// How the samples of one pixel lie in memory.
enum class Layout {
    Grey,  // one sample
    Rgb,   // red, green, blue
    Bgr,   // blue, green, red
    Rgbx,  // red, green, blue, one unused sample
    Bgrx,  // blue, green, red, one unused sample
};

// Pixels as the encoders take them: rows of `cols` pixels, `stride` bytes apart, 8- or 16-bit
// samples (16-bit samples are host-order uint16_t).
struct PixelView {
    const unsigned char* data = nullptr;
    unsigned int rows = 0;
    unsigned int cols = 0;
    size_t stride = 0;
    Layout layout = Layout::Grey;
    unsigned int bitDepth = 8;

    unsigned int Channels() const {
        switch (layout) {
            case Layout::Grey:
                return 1;
            case Layout::Rgb:
            case Layout::Bgr:
                return 3;
            default:
                return 4;
        }
    }
    unsigned int BytesPerSample() const { return bitDepth / 8; }
    size_t BytesPerPixel() const { return size_t{Channels()} * BytesPerSample(); }
    bool IsColour() const { return layout != Layout::Grey; }
    bool IsBgrOrder() const { return layout == Layout::Bgr || layout == Layout::Bgrx; }
    const unsigned char* Row(unsigned int r) const { return data + size_t{r} * stride; }
};

// Reads samples of one row whatever the row's alignment (strides may be odd).
template <typename Sample>
struct SampleRow {
    const unsigned char* p;
    Sample operator[](size_t i) const {
        Sample s;
        std::memcpy(&s, p + i * sizeof(Sample), sizeof(Sample));
        return s;
    }
    SampleRow& operator+=(size_t n) {
        p += n * sizeof(Sample);
        return *this;
    }
};

// Checks geometry, depth and that every row lies within `dataSize` bytes.
ORLEX_API Error CheckView(const PixelView& view, size_t dataSize, const char* fileName);

// Writes `view` to `fileName` in the format of the option record. Each writes to a temporary
// file beside the target and renames it on success. The view must be in a layout the format
// holds (ImageSave.cpp converts images first):
//   PGM: Grey 8/16.   PPM: any 8/16 (grey is replicated).   BMP: any 8-bit.
//   JPEG: any 8-bit.  JPEG 2000, TIFF, PNG: any 8/16.
ORLEX_API Error WritePgm(const char* fileName, const PixelView& view, const PGMOption& option);
ORLEX_API Error WritePpm(const char* fileName, const PixelView& view, const PPMOption& option);
ORLEX_API Error WriteBmp(const char* fileName, const PixelView& view, const BMPOption& option);
ORLEX_API Error WritePng(const char* fileName, const PixelView& view, const PNGOption& option);
ORLEX_API Error WriteJpeg(const char* fileName, const PixelView& view, const JPEGOption& option);
ORLEX_API Error WriteJpeg2000(const char* fileName, const PixelView& view,
                              const JPG2Option& option);
ORLEX_API Error WriteTiff(const char* fileName, const PixelView& view, const TIFFOption& option);
// The same PNG file through libpng alone, single-threaded (the reference the banded writer is
// measured against).
ORLEX_API Error WritePngWithLibpng(const char* fileName, const PixelView& view,
                                   const PNGOption& option);
// The threads WritePng uses for `view`: one per processor the calling thread may run on, fewer
// for small images (a band of rows per thread), 1 for interlaced files (libpng).
ORLEX_API unsigned int PngThreads(const PixelView& view, const PNGOption& option);
// WritePng with the rows split into `bands` bands (at most one a row), compressed on at most
// PngThreads threads. WritePng uses two bands per thread.
ORLEX_API Error WritePngInBands(const char* fileName, const PixelView& view,
                                const PNGOption& option, unsigned int bands);
// The bytes as they are.
ORLEX_API Error WriteRaw(const char* fileName, const unsigned char* data, size_t size);

// The format named by the file name's extension (case-insensitive): .pgm .ppm .bmp .jpg .jpeg
// .jp2 .j2k .tif .tiff .png .raw. An unknown or missing extension is an InvalidParameter error
// that names it.
ORLEX_API Error FormatFromFileName(const char* fileName, ImageFileFormat* format);

// Helpers shared by the encoders.
// One row as 8-bit RGB or grey (channels of `view` reduced by dropping the unused sample and
// reordering to RGB); 16-bit views are reduced to their high byte.
void RowToRgb8(const PixelView& view, unsigned int row, unsigned char* out);
void RowToGrey8(const PixelView& view, unsigned int row, unsigned char* out);
void RowToBgr8(const PixelView& view, unsigned int row, unsigned char* out);

}  // namespace Orlex::save
