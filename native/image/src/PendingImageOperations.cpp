// Saving and statistics are built in their own sources. Until those are linked in, these weak
// definitions keep the image class complete and refuse honestly; the real definitions replace
// them at link time.
#include <Orlex/Image.h>

namespace Orlex {

#define ORLEX_PENDING_SAVE(Option)                                                      \
    __attribute__((weak)) Error Image::Save(const char*, const Option*) const {         \
        return ORLEX_ERROR(ErrorType::NotImplemented, "Saving images is not built in"); \
    }

__attribute__((weak)) Error Image::Save(const char*, ImageFileFormat) const {
    return ORLEX_ERROR(ErrorType::NotImplemented, "Saving images is not built in");
}
ORLEX_PENDING_SAVE(PNGOption)
ORLEX_PENDING_SAVE(PPMOption)
ORLEX_PENDING_SAVE(PGMOption)
ORLEX_PENDING_SAVE(TIFFOption)
ORLEX_PENDING_SAVE(JPEGOption)
ORLEX_PENDING_SAVE(JPG2Option)
ORLEX_PENDING_SAVE(BMPOption)
#undef ORLEX_PENDING_SAVE

__attribute__((weak)) Error Image::CalculateStatistics(ImageStatistics*) const {
    return ORLEX_ERROR(ErrorType::NotImplemented, "Image statistics are not built in");
}

}  // namespace Orlex
