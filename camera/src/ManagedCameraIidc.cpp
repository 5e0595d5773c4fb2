// The video mode, Format7 and synchronised start operations of ManagedCamera.

#include <cstdio>
#include <string>
#include <vector>

#include <Orlex/Camera.h>
#include <Orlex/Records.h>
#include <OrlexManaged/ManagedCamera.h>

#include "camera/src/CameraAccess.h"
#include "core/src/Check.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

// Narrows the held camera to Orlex::Camera, which has the video mode and Format7 calls. Two
// failures stay distinct: no camera at all gives NotConnected from Native, while one of another
// kind makes the pointer cast yield null and gives InvalidParameter. The cast is needed because
// SetCamera accepts any CameraBase.
Orlex::Camera& ManagedCamera::NativeCamera(const char* operation) const {
    auto* camera = dynamic_cast<Orlex::Camera*>(&Native(operation));
    if (camera == nullptr) {
        detail::Check(ORLEX_ERROR(
            Orlex::ErrorType::InvalidParameter,
            std::string(operation) + ": the native camera this object holds is no Camera"));
    }
    return *camera;
}

// An unsupported combination is an ordinary answer, returned as false; an exception means the
// query itself failed.
bool ManagedCamera::GetVideoModeAndFrameRateInfo(VideoMode videoMode, FrameRate frameRate) {
    bool supported = false;
    detail::Check(NativeCamera("GetVideoModeAndFrameRateInfo")
                      .GetVideoModeAndFrameRateInfo(Translate::translate(videoMode),
                                                    Translate::translate(frameRate), &supported));
    return supported;
}

void ManagedCamera::GetVideoModeAndFrameRate(VideoMode& videoMode, FrameRate& frameRate) {
    Orlex::VideoMode mode{};
    Orlex::FrameRate rate{};
    detail::Check(NativeCamera("GetVideoModeAndFrameRate").GetVideoModeAndFrameRate(&mode, &rate));
    // Neither output is written until the native call has succeeded.
    videoMode = Translate::translate(mode);
    frameRate = Translate::translate(rate);
}

void ManagedCamera::SetVideoModeAndFrameRate(VideoMode videoMode, FrameRate frameRate) {
    detail::Check(NativeCamera("SetVideoModeAndFrameRate")
                      .SetVideoModeAndFrameRate(Translate::translate(videoMode),
                                                Translate::translate(frameRate)));
}

// The mode in the native record selects what is described and must be set before the call. The
// info is returned even when supported comes back false, so callers should look at that flag
// before using it.
Format7Info ManagedCamera::GetFormat7Info(Mode mode, bool& supported) {
    Orlex::Format7Info native;
    native.mode = Translate::translate(mode);
    bool flag = false;
    detail::Check(NativeCamera("GetFormat7Info").GetFormat7Info(&native, &flag));
    Format7Info info;
    Translate::ToMgd(&native, info);
    supported = flag;
    return info;
}

// Rejected settings are not an exception: settingsAreValid becomes false and the packet info is
// still returned. Only an error from the call itself throws, and then settingsAreValid keeps its
// old value.
Format7PacketInfo ManagedCamera::ValidateFormat7Settings(const Format7ImageSettings& imageSettings,
                                                         bool& settingsAreValid) {
    bool flag = false;
    Orlex::Format7ImageSettings native;
    Translate::ToNative(imageSettings, &native);
    Orlex::Format7PacketInfo packet{};  // all 44 bytes zero
    detail::Check(
        NativeCamera("ValidateFormat7Settings").ValidateFormat7Settings(&native, &flag, &packet));
    Format7PacketInfo info;
    Translate::ToMgd(&packet, info);
    settingsAreValid = flag;
    return info;
}

void ManagedCamera::GetFormat7Configuration(Format7ImageSettings& imageSettings,
                                            uint32_t& packetSize, float& percentSpeed) {
    Orlex::Format7ImageSettings native;
    unsigned int size = 0;
    float percent = 0.0f;
    detail::Check(
        NativeCamera("GetFormat7Configuration").GetFormat7Configuration(&native, &size, &percent));
    // Written after Check, so the caller's three outputs are unchanged if the native call fails.
    Translate::ToMgd(&native, imageSettings);
    packetSize = size;
    percentSpeed = percent;
}

// The type of the second argument chooses between this overload and the next: 50.0f is a speed
// percentage, 50u a packet size. A plain 50 converts equally well to either, so the call would be
// ambiguous between the two.
void ManagedCamera::SetFormat7Configuration(const Format7ImageSettings& imageSettings,
                                            float recommendedPercentSpeed) {
    Orlex::Format7ImageSettings native;
    Translate::ToNative(imageSettings, &native);
    detail::Check(NativeCamera("SetFormat7Configuration")
                      .SetFormat7Configuration(&native, recommendedPercentSpeed));
}

void ManagedCamera::SetFormat7Configuration(const Format7ImageSettings& imageSettings,
                                            uint32_t recommendedPacketSize) {
    Orlex::Format7ImageSettings native;
    Translate::ToNative(imageSettings, &native);
    // The packet size stays unsigned so that the native overload for packet sizes is chosen, not
    // the one taking a float percentage.
    detail::Check(
        NativeCamera("SetFormat7Configuration")
            .SetFormat7Configuration(&native, static_cast<unsigned int>(recommendedPacketSize)));
}

namespace {

// The diagnostic check of the synchronised start: reported, never thrown.
Orlex::Camera* NativeForSync(ManagedCamera* camera, uint32_t index) {
    // A null entry in the caller's array is tolerated and treated like a camera object without a
    // native camera.
    Orlex::CameraBase* native =
        camera != nullptr ? detail::CameraAccess::GetNativeCamera(*camera) : nullptr;
#ifndef NDEBUG
    if (native == nullptr) {
        std::fprintf(stderr, "StartSyncCapture: camera %u holds no native camera\n", index);
    }
#else
    (void)index;
#endif
    // Casting null gives null, so an absent camera and one that is no Orlex::Camera both reach the
    // library as null.
    return dynamic_cast<Orlex::Camera*>(native);
}

}  // namespace

void ManagedCamera::StartSyncCapture(uint32_t numCameras, ManagedCamera* const* ppCameras) {
    std::vector<Orlex::Camera*> natives(numCameras);
    for (uint32_t i = 0; i < numCameras; ++i) {
        // Null results keep their place, so index i means the same camera in both arrays.
        // ppCameras must hold at least numCameras entries.
        natives[i] = NativeForSync(ppCameras[i], i);
    }
    detail::Check(Orlex::Camera::StartSyncCapture(numCameras, natives.data(), nullptr, nullptr));
}

void ManagedCamera::StartSyncCapture(uint32_t numCameras, ManagedCamera* const* ppCameras,
                                     const ImageEventCallback* pCallbackFns,
                                     const void* const* pCallbackDataArray) {
    // Without a callback array, this is the plain synchronised start, and no camera's stored
    // callback changes.
    if (pCallbackFns == nullptr) {
        StartSyncCapture(numCameras, ppCameras);
        return;
    }
    // The library reads the arrays during the call only; they go when it returns.
    std::vector<Orlex::Camera*> natives(numCameras);
    // Both arrays start out null and run parallel to natives. With three cameras and an empty
    // second callback, slots 0 and 2 are filled while slot 1 stays null in both.
    std::vector<Orlex::ImageEventCallback> callbacks(numCameras, nullptr);
    std::vector<const void*> data(numCameras, nullptr);
    for (uint32_t i = 0; i < numCameras; ++i) {
        natives[i] = NativeForSync(ppCameras[i], i);
        if (pCallbackFns[i] && ppCameras[i] != nullptr) {
            // Binding comes before the start below, so the callback is in place when the first
            // image arrives. It is copied into the camera object, and the caller's array need not
            // outlive this call.
            auto [bridge, self] = ppCameras[i]->BindForSyncStart(pCallbackFns[i]);
            callbacks[i] = bridge;
            data[i] = self;
        }
        (void)pCallbackDataArray;  // the bridge finds its camera by its own data pointer
    }
    detail::Check(
        Orlex::Camera::StartSyncCapture(numCameras, natives.data(), callbacks.data(), data.data()));
}

}  // namespace OrlexManaged
