/*
 * Turns an image into a view an encoder can read, converting the pixels only when their format or
 * depth does not suit the file. NaturalForm first picks a layout from the pixel format and Bayer
 * tile, Prepare then narrows that choice to what the file holds, and at most one conversion runs,
 * straight from the source format to the final one. The resulting view points either into the
 * caller's image or into m_converted, so both the image and the Prepared object must outlive its
 * use.
 */
#include "native/image/src/save/PrepareImage.h"

#include "native/image/src/PixelFormatInfo.h"

namespace Orlex::save {

namespace {

using P = PixelFormat;

// layout and depth describe the pixels after any conversion, so they can go into the view
// unchanged. convertTo counts only while direct is false.
struct Natural {
    bool direct = false;  // the image's own bytes serve as they are
    P convertTo = P::PixelFormatMono8;
    Layout layout = Layout::Grey;
    unsigned int depth = 8;
};

// The layout an image takes as it is, or the format it is converted into first.
Natural NaturalForm(P format, BayerTileFormat bayer, bool keepMosaic) {
    // Only the Raw cases look at this flag; for other formats the tile format has no effect on the
    // choice.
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
        // Raw12 is converted with or without a tile, because the view is given only 8-bit or
        // 16-bit samples.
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

}  // namespace

// The view is filled in only after every earlier step has succeeded; on an early error it keeps
// its previous contents.
Error Prepared::Prepare(const Image& image, Holds holds, const std::string& name) {
    unsigned int rows = 0, cols = 0, stride = 0;
    PixelFormat format = P::PixelFormatMono8;
    BayerTileFormat bayer = BayerTileFormat::None;
    image.GetDimensions(&rows, &cols, &stride, &format, &bayer);
    if (image.GetData() == nullptr || rows == 0 || cols == 0) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot save '" + name + "': the image has no pixels (" +
                               std::to_string(cols) + " x " + std::to_string(rows) + ")");
    }
    // Only a grey file keeps the mosaic, so Raw8 with a tile stays direct for PGM but becomes Bgr
    // for the other targets.
    Natural n = NaturalForm(format, bayer, holds == Holds::Grey);
    // Reduce to what the file holds.
    if (holds == Holds::Grey && n.layout != Layout::Grey) {
        // Replaces the first choice instead of adding a second step: Bgru16 goes directly to
        // Mono16, and Rgb8 to Mono8.
        n = {false, n.depth == 16 ? P::PixelFormatMono16 : P::PixelFormatMono8, Layout::Grey,
             n.depth};
    }
    // A Raw16 mosaic, first marked for Bgr16, is sent directly to Bgr here, and Mono12 to Mono8.
    // Images with 8-bit samples keep their first choice.
    if (holds == Holds::Samples8 && n.depth == 16) {
        n = n.layout == Layout::Grey ? Natural{false, P::PixelFormatMono8, Layout::Grey, 8}
                                     : Natural{false, P::PixelFormatBgr, Layout::Bgr, 8};
    }
    const Image* source = &image;
    if (!n.direct) {
        // A mosaic kept as it is (Raw12 into a grey file) converts as grey samples: the same
        // pixels without their tile, so that Convert does not demosaic them.
        const Image plain(rows, cols, stride, const_cast<unsigned char*>(image.GetData()),
                          image.GetDataSize(), format, BayerTileFormat::None);
        // Raw8 and Raw16 mosaics bound for a grey file are direct and do not enter this block, so
        // this mainly serves Raw12.
        const bool keptMosaic = holds == Holds::Grey && bayer != BayerTileFormat::None;
        const Image& from = keptMosaic ? plain : image;
        // The conversion's own error is passed along as the cause, while the new message adds the
        // file name and both formats.
        if (Error e = from.Convert(n.convertTo, &m_converted); e != ErrorType::Ok) {
            return ORLEX_ERROR(ErrorType::ImageConversionFailed,
                               "Cannot save '" + name + "': converting " +
                                   detail::PixelFormatName(format) + " to " +
                                   detail::PixelFormatName(n.convertTo) + " failed",
                               &e);
        }
        source = &m_converted;
    }
    // Size and stride come from the source actually used, because a converted copy can have a
    // different stride from the original.
    view.data = source->GetData();
    view.rows = source->GetRows();
    view.cols = source->GetCols();
    view.stride = source->GetStride();
    view.layout = n.layout;
    view.bitDepth = n.depth;
    return CheckView(view, source->GetDataSize(), name.c_str());
}

}  // namespace Orlex::save
