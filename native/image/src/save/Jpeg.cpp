// JPEG files through libjpeg-turbo: 8-bit grey or colour (4:2:0), baseline or progressive.

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "native/image/src/save/Jpeg.h"
#include "native/image/src/save/OutputFile.h"
#include "native/image/src/save/PixelView.h"

namespace Orlex::save {

namespace {

// `base` has to stay the first member: libjpeg hands back a pointer to it, which OnJpegError casts
// to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. An error handler must not return to
// the library, so this one stores the text and jumps to the setjmp in EncodeJpeg.
void OnJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}
// Drops warnings and trace output, which libjpeg would otherwise print to stderr.
void OnJpegMessage(j_common_ptr, int) {}

// Naming the order in memory lets the library read the view's rows directly, without a converted
// copy. In the two four-byte layouts it ignores the fourth byte.
J_COLOR_SPACE ColourSpace(const PixelView& v) {
    switch (v.layout) {
        case Layout::Grey:
            return JCS_GRAYSCALE;
        case Layout::Rgb:
            return JCS_RGB;
        case Layout::Bgr:
            return JCS_EXT_BGR;
        case Layout::Rgbx:
            return JCS_EXT_RGBX;
        case Layout::Bgrx:
            return JCS_EXT_BGRX;
    }
    return JCS_RGB;
}

}  // namespace

bool EncodeJpeg(const PixelView& view, int quality, bool progressive,
                std::vector<unsigned char>& out, std::string& message) {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnJpegError;
    err.base.emit_message = OnJpegMessage;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Returns 0 when set and 1 after a longjmp. It comes before jpeg_create_compress because that
    // call can already fail. The jump runs no destructors, so no object that needs one may be
    // created between here and jpeg_finish_compress.
    if (setjmp(err.jump) != 0) {
        message = err.message;
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = view.cols;
    cinfo.image_height = view.rows;
    cinfo.input_components = static_cast<int>(view.Channels());
    cinfo.in_color_space = ColourSpace(view);
    // Derives the file's colour space and sampling from in_color_space, so that has to be set
    // first; quality and progression come after, or the defaults would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline. Passing one row pointer at a time lets the view
    // have any stride.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(view.Row(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not release the memory from jpeg_mem_dest, so the bytes are
    // copied out and the buffer is freed here.
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

Error WriteJpeg(const char* fileName, const PixelView& view, const JPEGOption& option) {
    const std::string name = fileName != nullptr ? fileName : "";
    if (option.quality > 100) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + name + "': JPEG quality " +
                               std::to_string(option.quality) + " is outside 0 .. 100");
    }
    if (view.bitDepth != 8) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + name + "': a JPEG file holds 8-bit samples only");
    }
    OutputFile file(name);
    if (Error e = file.Open(); e != ErrorType::Ok) {
        return e;
    }
    std::vector<unsigned char> encoded;
    std::string message;
    // The image is encoded completely in memory before the first Write, so a libjpeg error leaves
    // no partial JPEG data written.
    if (!EncodeJpeg(view, static_cast<int>(option.quality), option.progressive, encoded, message)) {
        return file.Fail(ErrorType::ImageLibraryFailure, "libjpeg: " + message);
    }
    file.Write(encoded.data(), encoded.size());
    return file.Commit();
}

}  // namespace Orlex::save
