// Image::Save: picks the file format, brings the image into a pixel layout the format holds
// (save/PrepareImage.h) and hands it to the encoder (save/).

#include <string>

#include <Orlex/FileOptions.h>
#include <Orlex/Image.h>

#include "native/image/src/save/PixelView.h"
#include "native/image/src/save/PrepareImage.h"

namespace Orlex {

namespace {

using save::Holds;
using save::Prepared;

// Building a std::string from a null pointer is undefined, so null becomes an empty name in the
// message.
std::string NameOf(const char* fileName) {
    return fileName != nullptr ? fileName : "";
}

Error NoName() {
    return ORLEX_ERROR(ErrorType::InvalidParameter, "No file name given for saving the image");
}

Error NoOption(const char* fileName, const char* kind) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       "Cannot save '" + NameOf(fileName) + "': no " + kind + " options given");
}

}  // namespace

// Turns the format into a default-constructed option object, whose type selects the Save overload
// that does the work. Raw has no option type and is written from the image's own buffer, without
// Prepared.
Error Image::Save(const char* pFilename, ImageFileFormat format) const {
    if (pFilename == nullptr || *pFilename == '\0') {
        return NoName();
    }
    // Must run before the switch: FromFileExtension has no case there and would be reported as
    // unknown. The format found overwrites the by-value parameter, so the caller sees no change.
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
            // Widening the row count first makes the product 64-bit: 70000 rows of 70000 bytes
            // give 4900000000, which would wrap in 32 bits.
            const uint64_t size = uint64_t{GetRows()} * GetStride();
            if (data == nullptr || size == 0) {
                return ORLEX_ERROR(ErrorType::InvalidParameter,
                                   "Cannot save '" + name + "': the image has no pixels");
            }
            // Stops the writer from reading past the buffer: 480 rows of 640 bytes need 307200, so
            // a buffer of 300000 is refused. A larger buffer is accepted, and its bytes beyond the
            // last row are not written.
            if (size > GetDataSize()) {
                return ORLEX_ERROR(
                    ErrorType::BufferTooSmall,
                    "Cannot save '" + name + "': the image's buffer is smaller than its rows");
            }
            return save::WriteRaw(pFilename, data, static_cast<size_t>(size));
        }
        // An enum variable can carry a number that names no enumerator, so the message prints the
        // number itself.
        default:
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "Cannot save '" + NameOf(pFilename) + "': unknown file format " +
                                   std::to_string(static_cast<int32_t>(format)));
    }
}

// Shared body of the overloads whose pixel layout does not depend on their options. The name and
// option checks come first, so a bad call fails before any pixels are prepared. The writer gets
// p.view, a member of the local p, which therefore has to stay alive until the writer returns.
#define ORLEX_SAVE_WITH(Option, kind, holds, writer)                            \
    Error Image::Save(const char* pFilename, const Option* pOption) const {     \
        if (pFilename == nullptr || *pFilename == '\0') {                       \
            return NoName();                                                    \
        }                                                                       \
        if (pOption == nullptr) {                                               \
            return NoOption(pFilename, kind);                                   \
        }                                                                       \
        Prepared p;                                                             \
        if (Error e = p.Prepare(*this, holds, pFilename); e != ErrorType::Ok) { \
            return e;                                                           \
        }                                                                       \
        return writer(pFilename, p.view, *pOption);                             \
    }

// The third argument tells Prepare what the format can hold and has to agree with the writer
// beside it.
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
    // Has to precede the choice of holds, which reads pOption->compression. That choice is also
    // why TIFF is written out here instead of using the macro.
    if (pOption == nullptr) {
        return NoOption(pFilename, "TIFF");
    }
    // JPEG in TIFF holds 8-bit samples only.
    const Holds holds =
        pOption->compression == TIFFCompressionMethod::Jpeg ? Holds::Samples8 : Holds::Samples16;
    Prepared p;
    // A failed Prepare returns before WriteTiff is called, so the writer does not see an
    // unprepared view.
    if (Error e = p.Prepare(*this, holds, pFilename); e != ErrorType::Ok) {
        return e;
    }
    return save::WriteTiff(pFilename, p.view, *pOption);
}

}  // namespace Orlex
