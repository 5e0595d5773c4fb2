// TIFF files through libtiff, 8 or 16 bits per sample, grey or RGB, with any of the eight
// compression methods. LZW and both Deflate variants use the horizontal predictor. JPEG holds
// 8-bit samples only (quality 75; colour as YCbCr). CCITT Group 3 and 4 hold bilevel images
// only: an 8-bit grey image whose pixels are all 0 or 255 is written as a 1-bit image (0 black,
// 255 white); any other image is refused before a file is made.

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "native/image/src/save/OutputFile.h"
#include "native/image/src/save/PixelView.h"

namespace Orlex::save {

namespace {

// Receives libtiff's errors for the handle opened in WriteTiff, with `user` pointing at that
// call's `message`. The first text is kept and later ones are dropped, since follow-up errors tend
// to hide the cause. The non-zero return tells libtiff that the error is handled, so its
// process-wide handler stays silent.
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* text = static_cast<std::string*>(user);
    if (text->empty()) {
        // vsnprintf cuts longer text to 511 characters plus the terminator.
        char buffer[512];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        *text = std::string(module != nullptr ? module : "libtiff") + ": " + buffer;
    }
    return 1;
}
// Swallows warnings: they neither reach stderr nor make the save fail, because WriteTiff treats a
// non-empty `message` as a failure.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Tells whether the image fits a 1-bit file without loss. It stops at the first other value, so a
// single pixel of 254 is enough to refuse CCITT.
bool IsBilevel(const PixelView& v) {
    if (v.layout != Layout::Grey || v.bitDepth != 8) {
        return false;
    }
    for (unsigned int r = 0; r < v.rows; ++r) {
        const unsigned char* row = v.Row(r);
        for (unsigned int c = 0; c < v.cols; ++c) {
            if (row[c] != 0 && row[c] != 255) {
                return false;
            }
        }
    }
    return true;
}

// One row as the file holds it: grey or RGB samples, 16-bit in host order (libtiff records the
// byte order), or 1-bit packed most significant bit first.
void TiffRow(const PixelView& v, unsigned int row, bool bilevel, unsigned char* out) {
    if (bilevel) {
        const unsigned char* in = v.Row(row);
        // The row is cleared first because the loop only sets bits and the buffer still holds the
        // previous row. With 10 columns, (10 + 7) / 8 = 2 bytes are used; column 9 sets 0x80 >> 1
        // = 0x40 in byte 1, and the six bits left over stay 0.
        std::fill(out, out + (v.cols + 7) / 8, 0);
        for (unsigned int c = 0; c < v.cols; ++c) {
            if (in[c] != 0) {
                out[c / 8] |= static_cast<unsigned char>(0x80u >> (c % 8));
            }
        }
        return;
    }
    const unsigned int channels = v.Channels();
    const bool bgr = v.IsBgrOrder();
    if (v.bitDepth == 8) {
        const unsigned char* in = v.Row(row);
        if (channels == 1) {
            std::copy(in, in + v.cols, out);
            return;
        }
        // `in` advances by the view's channel count and `out` by 3, so anything past the third
        // channel is dropped. For BGR rows, samples 0 and 2 change places.
        for (unsigned int c = 0; c < v.cols; ++c, in += channels, out += 3) {
            out[0] = in[bgr ? 2 : 0];
            out[1] = in[1];
            out[2] = in[bgr ? 0 : 2];
        }
        return;
    }
    SampleRow<uint16_t> in{v.Row(row)};
    auto* o = reinterpret_cast<uint16_t*>(out);
    if (channels == 1) {
        // `cols` is widened before the multiplication, so the byte count is computed in size_t.
        std::memcpy(o, v.Row(row), size_t{v.cols} * 2);
        return;
    }
    for (unsigned int c = 0; c < v.cols; ++c, in += channels, o += 3) {
        o[0] = in[bgr ? 2 : 0];
        o[1] = in[1];
        o[2] = in[bgr ? 0 : 2];
    }
}

const char* MethodName(TIFFCompressionMethod m) {
    switch (m) {
        case TIFFCompressionMethod::CcittFax3:
            return "CCITT Group 3";
        case TIFFCompressionMethod::CcittFax4:
            return "CCITT Group 4";
        case TIFFCompressionMethod::Jpeg:
            return "JPEG";
        default:
            return "this";
    }
}

}  // namespace

// Checks the request, then streams the image row by row through TiffRow into libtiff. Each refusal
// of an option comes before `file.Open()`. After that, every way out goes through the OutputFile:
// Commit, or Fail with libtiff's own text.
Error WriteTiff(const char* fileName, const PixelView& view, const TIFFOption& option) {
    // A null name becomes an empty string, because building a std::string from null is undefined
    // and the messages below need the name.
    const std::string name = fileName != nullptr ? fileName : "";
    uint16_t compression = COMPRESSION_NONE;
    switch (option.compression) {
        case TIFFCompressionMethod::None:
            compression = COMPRESSION_NONE;
            break;
        case TIFFCompressionMethod::PackBits:
            compression = COMPRESSION_PACKBITS;
            break;
        case TIFFCompressionMethod::Deflate:
            compression = COMPRESSION_DEFLATE;
            break;
        case TIFFCompressionMethod::AdobeDeflate:
            compression = COMPRESSION_ADOBE_DEFLATE;
            break;
        case TIFFCompressionMethod::CcittFax3:
            compression = COMPRESSION_CCITTFAX3;
            break;
        case TIFFCompressionMethod::CcittFax4:
            compression = COMPRESSION_CCITTFAX4;
            break;
        case TIFFCompressionMethod::Lzw:
            compression = COMPRESSION_LZW;
            break;
        case TIFFCompressionMethod::Jpeg:
            compression = COMPRESSION_JPEG;
            break;
        default:
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "Cannot save '" + name + "': unknown TIFF compression method " +
                                   std::to_string(static_cast<int32_t>(option.compression)));
    }
    const bool ccitt = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    if (ccitt && !IsBilevel(view)) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + name + "': " + MethodName(option.compression) +
                               " compression holds bilevel images only (8-bit grey with every "
                               "pixel 0 or 255)");
    }
    if (compression == COMPRESSION_JPEG && view.bitDepth != 8) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + name + "': JPEG compression holds 8-bit samples only");
    }

    OutputFile file(name);
    if (Error e = file.Open(); e != ErrorType::Ok) {
        return e;
    }
    // libtiff closes the descriptor it is given; it gets its own.
    const int fd = ::dup(file.Descriptor());
    // errno is handed over at once, before another call can change it.
    if (fd < 0) {
        file.SetSystemError(errno);
        return file.Commit();
    }
    // The error handler writes here until TIFFClose returns, so this string has to outlive `tif`.
    std::string message;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, nullptr);
    TIFF* tif = TIFFFdOpenExt(fd, name.c_str(), "w", opts);
    TIFFOpenOptionsFree(opts);
    // When opening fails, libtiff has not taken over the descriptor, so the duplicate is closed
    // here.
    if (tif == nullptr) {
        ::close(fd);
        return file.Fail(ErrorType::ImageLibraryFailure,
                         message.empty() ? "libtiff could not open the file" : message);
    }

    // CCITT always gets one 1-bit channel, whatever the view's own depth; TiffRow packs to match.
    const unsigned int channels = ccitt ? 1 : (view.IsColour() ? 3 : 1);
    const unsigned int bits = ccitt ? 1 : view.bitDepth;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, view.cols);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, view.rows);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The compression has to be set before the JPEG, predictor and Group 3 tags below: libtiff
    // knows those tags only once their codec is selected.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 75);
        if (channels == 3) {
            // The file stores YCbCr, while JPEGCOLORMODE_RGB lets the rows be passed as RGB and
            // leaves the conversion to libtiff.
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        }
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    }
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_DEFLATE ||
        compression == COMPRESSION_ADOBE_DEFLATE) {
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    if (compression == COMPRESSION_CCITTFAX3) {
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    }
    // Must equal what TiffRow writes for a row, as it sizes the buffer. A 640-pixel 8-bit RGB row
    // takes 1920 bytes.
    const size_t rowBytes =
        ccitt ? (size_t{view.cols} + 7) / 8 : size_t{view.cols} * channels * (bits / 8);
    // Strips of about 64 KB, a multiple of 16 rows (JPEG's MCU height).
    uint32_t rowsPerStrip =
        static_cast<uint32_t>(std::max<size_t>(1, (size_t{1} << 16) / rowBytes));
    // Rounds down to a multiple of 16, but never below 16. Rows of 1920 bytes give 65536 / 1920 =
    // 34, so 32 rows per strip; rows of 6000 bytes give 10, which rounds to 0 and is raised to 16.
    rowsPerStrip = std::max<uint32_t>(16, rowsPerStrip / 16 * 16);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::min(rowsPerStrip, view.rows));

    std::vector<unsigned char> row(rowBytes);
    bool ok = true;
    for (unsigned int r = 0; r < view.rows && ok; ++r) {
        TiffRow(view, r, ccitt, row.data());
        // Rows go in ascending order, as compressed strips cannot be written at random. The first
        // failure ends the loop.
        ok = TIFFWriteScanline(tif, row.data(), r, 0) == 1;
    }
    if (ok) {
        // Written explicitly because TIFFClose returns nothing and could not report a failure
        // here.
        ok = TIFFWriteDirectory(tif) == 1;
    }
    // Read before TIFFClose, whose own system calls may overwrite errno.
    const int err = errno;
    TIFFClose(tif);
    // Errors raised while closing show up only in `message`, so it is checked after TIFFClose even
    // when all rows went through.
    ok = ok && message.empty();
    if (!ok) {
        if (message.find("No space") != std::string::npos || err == ENOSPC || err == EFBIG) {
            file.SetSystemError(err);
            return file.Commit();
        }
        return file.Fail(ErrorType::ImageLibraryFailure,
                         message.empty() ? "libtiff could not write the image" : message);
    }
    return file.Commit();
}

}  // namespace Orlex::save
