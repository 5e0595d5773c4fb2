#include <cstring>

#include <Orlex/Image.h>

#include "native/image/src/PixelFormatInfo.h"
#include "native/image/src/convert/Convert.h"

namespace Orlex {

namespace detail {

bool IsConversionTarget(PixelFormat format) {
    using P = PixelFormat;
    switch (format) {
        case P::PixelFormatMono8:
        case P::PixelFormatMono16:
        case P::PixelFormatRgb:
        case P::PixelFormatRgbu:
        case P::PixelFormatBgr:
        case P::PixelFormatBgru:
        case P::PixelFormatRgb16:
        case P::PixelFormatBgr16:
        case P::PixelFormatBgru16:
        case P::PixelFormat411Yuv8:
        case P::PixelFormat422Yuv8:
        case P::PixelFormat444Yuv8:
            return true;
        default:
            return false;
    }
}

}  // namespace detail

Error Image::Convert(PixelFormat format, Image* pDestImage) const {
    if (pDestImage == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "Convert was given no destination image");
    }
    if (format == GetPixelFormat() && pDestImage != this) {
        return pDestImage->DeepCopy(this);
    }
    return ORLEX_ERROR(ErrorType::NotImplemented,
                       "Conversion from " + detail::PixelFormatName(GetPixelFormat()) + " into " +
                           detail::PixelFormatName(format) + " is not built yet");
}

}  // namespace Orlex
