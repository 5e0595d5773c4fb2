#pragma once

#include <memory>

#include <Orlex/Image.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedImage.h>

namespace OrlexManaged::detail {

// The owned native image; throws std::logic_error after Dispose.
ORLEX_MANAGED_API Orlex::Image* GetNativeImage(ManagedImage& image);
ORLEX_MANAGED_API const Orlex::Image* GetNativeImage(const ManagedImage& image);
// A new image holding a deep copy of `image` (the image callback's copy).
ORLEX_MANAGED_API std::shared_ptr<ManagedImage> MakeImageCopy(const Orlex::Image& image);

struct ORLEX_MANAGED_API ImageAccess {
    static Orlex::Image* Native(ManagedImage& image);
    static const Orlex::Image* Native(const ManagedImage& image);
    static std::shared_ptr<ManagedImage> Copy(const Orlex::Image& image);
    // The image callback's copy, in memory from the camera's pool.
    static std::shared_ptr<ManagedImage> CallbackCopy(const Orlex::Image& image,
                                                      Orlex::ImageCopyPool& pool);
    // Releases the callback's copy once the callback returned; later use says to copy it.
    static void ReleaseAfterCallback(ManagedImage& image);
};

}  // namespace OrlexManaged::detail
