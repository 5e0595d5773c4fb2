#pragma once

#include <Orlex/CameraBase.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ManagedCameraBase.h>

namespace OrlexManaged::detail {

// The library's internal access to a camera object.
struct ORLEX_MANAGED_API CameraAccess {
    // The native camera held (null when none); the camera object keeps it.
    static Orlex::CameraBase* GetNativeCamera(const ManagedCameraBase& camera);
    // True when `path` is one of the executables for which GetCameraInfo ignores a failure.
    static bool IgnoresCameraInfoFailure(const char* path);
    // The event bridge's entry into its camera object.
    static void OnNativeCameraEvent(ManagedCameraBase& camera, void* data);
};

}  // namespace OrlexManaged::detail
