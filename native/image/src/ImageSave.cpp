// Image::Save: picks the file format, brings the image into a pixel layout the format holds and
// hands it to the encoder (native/image/src/save/).
//
// What each format receives:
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

#include <Orlex/FileOptions.h>
#include <Orlex/Image.h>

#include "native/image/src/PixelFormatInfo.h"
#include "native/image/src/save/PixelView.h"

namespace Orlex {

namespace {

using P = PixelFormat;
using save::Layout;

enum class Holds { Grey, Samples8, Samples16 };

struct Natural {
    bool direct = false;  // the image's own bytes serve as they are
    P convertTo = P::PixelFormatMono8;
    Layout layout = Layout::Grey;
    unsigned int depth = 8;
};

// The layout an image takes as it is, or the format it is converted into first.
Natural NaturalForm(P format, BayerTileFormat bayer, bool keepMosaic) {
    const bool mosaic = bayer != BayerTileFormat::None && !keepMosaic;
    switch (format) {
        case P::PixelFormatMono8:
            return {true, format, Layout::Grey, 8};
        case P::PixelFormatRaw8:
            return mosaic ? Natural{false, P::PixelFormatBgr, Layout::Bgr, 8}
                          : Natural{true, format, Layout::Grey, 8};
        case P::PixelFormatMono16:
            return {true, format, Layout::Grey, 16};
        case P::PixelFormatRaw16:
            return mosaic ? Natural{false, P::PixelFormatBgr16, Layout::Bgr, 16}
                          : Natural{true, format, Layout::Grey, 16};
        case P::PixelFormatRaw12:
            return mosaic ? Natural{false, P::PixelFormatBgr16, Layout::Bgr, 16}
                          : Natural{false, P::PixelFormatMono16, Layout::Grey, 16};
        case P::PixelFormatMono12:
        case P::PixelFormatSignedMono16:
            return {false, P::PixelFormatMono16, Layout::Grey, 16};
        case P::PixelFormatRgb8:
            return {true, format, Layout::Rgb, 8};
        case P::PixelFormatBgr:
            return {true, format, Layout::Bgr, 8};
        case P::PixelFormatRgbu:
            return {true, format, Layout::Rgbx, 8};
        case P::PixelFormatBgru:
            return {true, format, Layout::Bgrx, 8};
        case P::PixelFormatRgb16:
            return {true, format, Layout::Rgb, 16};
        case P::PixelFormatBgr16:
            return {true, format, Layout::Bgr, 16};
        case P::PixelFormatBgru16:
            return {true, format, Layout::Bgrx, 16};
        case P::PixelFormatSignedRgb16:
            return {false, P::PixelFormatRgb16, Layout::Rgb, 16};
        default:  // the YUV formats
            return {false, P::PixelFormatBgr, Layout::Bgr, 8};
    }
}

// An image prepared for an encoder: a view over the image or over its converted copy.
class Prepared {
  public:
    Error Prepare(const Image& image, Holds holds, const std::string& name) {
        unsigned int rows = 0, cols = 0, stride = 0;
        PixelFormat format = P::PixelFormatMono8;
        BayerTileFormat bayer = BayerTileFormat::None;
        image.GetDimensions(&rows, &cols, &stride, &format, &bayer);
        if (image.GetData() == nullptr || rows == 0 || cols == 0) {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "Cannot save '" + name + "': the image has no pixels (" +
                                   std::to_string(cols) + " x " + std::to_string(rows) + ")");
        }
        Natural n = NaturalForm(format, bayer, holds == Holds::Grey);
        // Reduce to what the file holds.
        if (holds == Holds::Grey && n.layout != Layout::Grey) {
            n = {false, n.depth == 16 ? P::PixelFormatMono16 : P::PixelFormatMono8, Layout::Grey,
                 n.depth};
        }
        if (holds == Holds::Samples8 && n.depth == 16) {
            n = n.layout == Layout::Grey ? Natural{false, P::PixelFormatMono8, Layout::Grey, 8}
                                         : Natural{false, P::PixelFormatBgr, Layout::Bgr, 8};
        }
        const Image* source = &image;
        if (!n.direct) {
            if (Error e = image.Convert(n.convertTo, &m_converted); e != ErrorType::Ok) {
                return ORLEX_ERROR(ErrorType::ImageConversionFailed,
                                   "Cannot save '" + name + "': converting " +
                                       detail::PixelFormatName(format) + " to " +
                                       detail::PixelFormatName(n.convertTo) + " failed",
                                   &e);
            }
            source = &m_converted;
        }
        view.data = source->GetData();
        view.rows = source->GetRows();
        view.cols = source->GetCols();
        view.stride = source->GetStride();
        view.layout = n.layout;
        view.bitDepth = n.depth;
        return save::CheckView(view, source->GetDataSize(), name.c_str());
    }

    save::PixelView view;

  private:
    Image m_converted;
};

std::string NameOf(const char* fileName) {
    return fileName != nullptr ? fileName : "";
}

Error NoName() {
    return ORLEX_ERROR(ErrorType::InvalidParameter, "No file name given for saving the image");
}

template <typename Option>
Error NoOption(const char* fileName, const char* kind) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       "Cannot save '" + NameOf(fileName) + "': no " + kind + " options given");
}

}  // namespace

Error Image::Save(const char* pFilename, ImageFileFormat format) const {
    if (pFilename == nullptr || *pFilename == '\0') {
        return NoName();
    }
    if (format == ImageFileFormat::FromFileExtension) {
        if (Error e = save::FormatFromFileName(pFilename, &format); e != ErrorType::Ok) {
            return e;
        }
    }
    switch (format) {
        case ImageFileFormat::Pgm: {
            const PGMOption o;
            return Save(pFilename, &o);
        }
        case ImageFileFormat::Ppm: {
            const PPMOption o;
            return Save(pFilename, &o);
        }
        case ImageFileFormat::Bmp: {
            const BMPOption o;
            return Save(pFilename, &o);
        }
        case ImageFileFormat::Jpeg: {
            const JPEGOption o;
            return Save(pFilename, &o);
        }
        case ImageFileFormat::Jpeg2000: {
            const JPG2Option o;
            return Save(pFilename, &o);
        }
        case ImageFileFormat::Tiff: {
            const TIFFOption o;
            return Save(pFilename, &o);
        }
        case ImageFileFormat::Png: {
            const PNGOption o;
            return Save(pFilename, &o);
        }
        case ImageFileFormat::Raw: {
            const std::string name = pFilename;
            const unsigned char* data = GetData();
            const uint64_t size = uint64_t{GetRows()} * GetStride();
            if (data == nullptr || size == 0) {
                return ORLEX_ERROR(ErrorType::InvalidParameter,
                                   "Cannot save '" + name + "': the image has no pixels");
            }
            if (size > GetDataSize()) {
                return ORLEX_ERROR(
                    ErrorType::BufferTooSmall,
                    "Cannot save '" + name + "': the image's buffer is smaller than its rows");
            }
            return save::WriteRaw(pFilename, data, static_cast<size_t>(size));
        }
        default:
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "Cannot save '" + NameOf(pFilename) + "': unknown file format " +
                                   std::to_string(static_cast<int32_t>(format)));
    }
}

#define ORLEX_SAVE_WITH(Option, kind, holds, writer)                            \
    Error Image::Save(const char* pFilename, const Option* pOption) const {     \
        if (pFilename == nullptr || *pFilename == '\0') {                       \
            return NoName();                                                    \
        }                                                                       \
        if (pOption == nullptr) {                                               \
            return NoOption<Option>(pFilename, kind);                           \
        }                                                                       \
        Prepared p;                                                             \
        if (Error e = p.Prepare(*this, holds, pFilename); e != ErrorType::Ok) { \
            return e;                                                           \
        }                                                                       \
        return writer(pFilename, p.view, *pOption);                             \
    }

ORLEX_SAVE_WITH(PNGOption, "PNG", Holds::Samples16, save::WritePng)
ORLEX_SAVE_WITH(PPMOption, "PPM", Holds::Samples16, save::WritePpm)
ORLEX_SAVE_WITH(PGMOption, "PGM", Holds::Grey, save::WritePgm)
ORLEX_SAVE_WITH(JPEGOption, "JPEG", Holds::Samples8, save::WriteJpeg)
ORLEX_SAVE_WITH(JPG2Option, "JPEG 2000", Holds::Samples16, save::WriteJpeg2000)
ORLEX_SAVE_WITH(BMPOption, "BMP", Holds::Samples8, save::WriteBmp)
#undef ORLEX_SAVE_WITH

Error Image::Save(const char* pFilename, const TIFFOption* pOption) const {
    if (pFilename == nullptr || *pFilename == '\0') {
        return NoName();
    }
    if (pOption == nullptr) {
        return NoOption<TIFFOption>(pFilename, "TIFF");
    }
    // JPEG in TIFF holds 8-bit samples only.
    const Holds holds =
        pOption->compression == TIFFCompressionMethod::Jpeg ? Holds::Samples8 : Holds::Samples16;
    Prepared p;
    if (Error e = p.Prepare(*this, holds, pFilename); e != ErrorType::Ok) {
        return e;
    }
    return save::WriteTiff(pFilename, p.view, *pOption);
}

}  // namespace Orlex
