// The nine Save overloads: fill the native option record, call the native image's Save with the
// file name, apply the check-and-throw rule. An empty file name is passed as a null text; the
// device library refuses it.

#include <Orlex/FileOptions.h>
#include <Orlex/Image.h>
#include <OrlexManaged/ImageFileOptions.h>
#include <OrlexManaged/ManagedImage.h>

#include "core/src/Check.h"
#include "image/src/OptionRecords.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

namespace {

const char* NativeName(const std::string& fileName) {
    return fileName.empty() ? nullptr : fileName.c_str();
}

}  // namespace

void ManagedImage::Save(const std::string& fileName) {
    detail::Check(
        Native("Save").Save(NativeName(fileName), Orlex::ImageFileFormat::FromFileExtension));
}

void ManagedImage::Save(const std::string& fileName, ImageFileFormat format) {
    detail::Check(Native("Save").Save(NativeName(fileName), Translate::translate(format)));
}

#define ORLEX_MANAGED_SAVE(Option)                                               \
    void ManagedImage::Save(const std::string& fileName, const Option& option) { \
        Orlex::Image& image = Native("Save");                                    \
        const auto record = detail::ToNative(option);                            \
        detail::Check(image.Save(NativeName(fileName), &record));                \
    }

ORLEX_MANAGED_SAVE(PngOption)
ORLEX_MANAGED_SAVE(PpmOption)
ORLEX_MANAGED_SAVE(PgmOption)
ORLEX_MANAGED_SAVE(TiffOption)
ORLEX_MANAGED_SAVE(JpegOption)
ORLEX_MANAGED_SAVE(Jpg2Option)
ORLEX_MANAGED_SAVE(BMPOption)
#undef ORLEX_MANAGED_SAVE

}  // namespace OrlexManaged
