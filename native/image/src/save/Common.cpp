/*
 * Validates a pixel view against its buffer, converts single rows to 8-bit RGB, BGR or grey, and
 * derives a file format from a file name. The row converters check neither the row number nor the
 * buffer sizes, so a view has to pass CheckView before its rows are read. They keep no state and
 * write to memory the caller provides: three bytes per pixel for RGB and BGR, one for grey.
 * Samples of 16 bits are cut to their high byte throughout.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "native/image/src/save/PixelView.h"

namespace Orlex::save {

// The order of the tests matters: zero rows are rejected before `rows - 1` is formed, and the
// depth is settled before it enters the row size. A null file name only leaves the name in the
// message empty.
Error CheckView(const PixelView& view, size_t dataSize, const char* fileName) {
    const std::string name = fileName != nullptr ? fileName : "";
    if (view.data == nullptr || view.rows == 0 || view.cols == 0) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + name + "': the image has no pixels (" +
                               std::to_string(view.cols) + " x " + std::to_string(view.rows) + ")");
    }
    if (view.bitDepth != 8 && view.bitDepth != 16) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "Cannot save '" + name +
                                                            "': unsupported sample depth " +
                                                            std::to_string(view.bitDepth));
    }
    const size_t rowBytes = size_t{view.cols} * view.BytesPerPixel();
    if (view.stride < rowBytes) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + name + "': stride " + std::to_string(view.stride) +
                               " is smaller than a row of " + std::to_string(rowBytes) + " bytes");
    }
    // The last row needs its pixels but not the rest of its stride: 3 rows of 12 bytes at stride
    // 16 need 2 * 16 + 12 = 44 bytes, not 48.
    const size_t needed = (size_t{view.rows} - 1) * view.stride + rowBytes;
    if (needed > dataSize) {
        return ORLEX_ERROR(ErrorType::BufferTooSmall,
                           "Cannot save '" + name + "': " + std::to_string(view.rows) +
                               " rows need " + std::to_string(needed) +
                               " bytes, the buffer holds " + std::to_string(dataSize));
    }
    return Error();
}

namespace {

// Truncates and does not round: 0x12FF becomes 0x12. An 8-bit sample passes unchanged.
template <typename Sample>
unsigned char High(Sample s) {
    if constexpr (sizeof(Sample) == 1) {
        return s;
    } else {
        return static_cast<unsigned char>(s >> 8);
    }
}

template <typename Sample>
void ToRgb(const PixelView& v, unsigned int row, unsigned char* out) {
    SampleRow<Sample> in{v.Row(row)};
    const unsigned int channels = v.Channels();
    if (v.layout == Layout::Grey) {
        for (unsigned int c = 0; c < v.cols; ++c) {
            out[0] = out[1] = out[2] = High(in[c]);
            out += 3;
        }
        return;
    }
    const bool bgr = v.IsBgrOrder();
    // The input advances by whole pixels, so a fourth sample, where the layout has one, is
    // skipped. Only the outer two samples trade places between the two orders; green is in the
    // middle in both.
    for (unsigned int c = 0; c < v.cols; ++c, in += channels, out += 3) {
        out[0] = High(in[bgr ? 2 : 0]);
        out[1] = High(in[1]);
        out[2] = High(in[bgr ? 0 : 2]);
    }
}

}  // namespace

void RowToRgb8(const PixelView& view, unsigned int row, unsigned char* out) {
    if (view.bitDepth == 16) {
        ToRgb<uint16_t>(view, row, out);
    } else {
        ToRgb<unsigned char>(view, row, out);
    }
}

// Converts to RGB first and then swaps red and blue in place, so `out` needs no more than the 3 *
// cols bytes of the result.
void RowToBgr8(const PixelView& view, unsigned int row, unsigned char* out) {
    RowToRgb8(view, row, out);
    for (unsigned int c = 0; c < view.cols; ++c, out += 3) {
        std::swap(out[0], out[2]);
    }
}

// Takes the first sample of each pixel and mixes no channels, so a colour view yields its first
// channel, not a brightness.
void RowToGrey8(const PixelView& view, unsigned int row, unsigned char* out) {
    if (view.bitDepth == 16) {
        SampleRow<uint16_t> in{view.Row(row)};
        const unsigned int channels = view.Channels();
        for (unsigned int c = 0; c < view.cols; ++c) {
            out[c] = static_cast<unsigned char>(in[size_t{c} * channels] >> 8);
        }
    } else if (view.layout == Layout::Grey) {
        std::memcpy(out, view.Row(row), view.cols);
    } else {
        const unsigned char* in = view.Row(row);
        const unsigned int channels = view.Channels();
        for (unsigned int c = 0; c < view.cols; ++c) {
            out[c] = in[size_t{c} * channels];
        }
    }
}

Error FormatFromFileName(const char* fileName, ImageFileFormat* format) {
    const std::string name = fileName != nullptr ? fileName : "";
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    // A dot before the last slash belongs to a directory: in "out.d/image" the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return ORLEX_ERROR(
            ErrorType::InvalidParameter,
            "Cannot save '" + name + "': the file name has no extension to choose the format by");
    }
    std::string ext = name.substr(dot);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may be.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr struct {
        const char* ext;
        ImageFileFormat format;
    } kFormats[] = {
        {".pgm", ImageFileFormat::Pgm},      {".ppm", ImageFileFormat::Ppm},
        {".bmp", ImageFileFormat::Bmp},      {".jpg", ImageFileFormat::Jpeg},
        {".jpeg", ImageFileFormat::Jpeg},    {".jp2", ImageFileFormat::Jpeg2000},
        {".j2k", ImageFileFormat::Jpeg2000}, {".tif", ImageFileFormat::Tiff},
        {".tiff", ImageFileFormat::Tiff},    {".png", ImageFileFormat::Png},
        {".raw", ImageFileFormat::Raw},
    };
    // The whole extension has to match, dot included: "a.tar.PNG" gives ".png", while a name
    // ending in a dot gives "." and matches nothing. `*format` is written only on a match.
    for (const auto& f : kFormats) {
        if (ext == f.ext) {
            *format = f.format;
            return Error();
        }
    }
    return ORLEX_ERROR(
        ErrorType::InvalidParameter,
        "Cannot save '" + name + "': unknown image file extension '" + name.substr(dot) + "'");
}

}  // namespace Orlex::save
