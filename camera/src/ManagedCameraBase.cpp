/*
 * Wraps a native Orlex camera and passes lifetime, capture and image callback calls to it, with
 * error returns turned into exceptions by Check. Operations reach the camera through Native, which
 * refuses while none is held. Frames travel the other way: the library calls a static trampoline
 * with this object as its data, and OnNativeCallback hands a copy of the image to the stored
 * application callback. m_delegateMutex guards that callback and the first exception raised while
 * delivering an image, which StopCapture or Disconnect later throws on the caller's own thread.
 */
#include <OrlexManaged/ManagedCameraBase.h>

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <Orlex/CameraBase.h>
#include <Orlex/Error.h>
#include <Orlex/Image.h>
#include <Orlex/Records.h>
#include <OrlexManaged/CameraInfo.h>
#include <OrlexManaged/FormatRecords.h>
#include <OrlexManaged/ManagedImage.h>
#include <OrlexManaged/ManagedVelGuid.h>

#include "camera/src/CameraAccess.h"
#include "core/src/Check.h"
#include "image/src/ImageAccess.h"
#include "records/src/Translate.h"

namespace OrlexManaged {

namespace {

// True when the running executable's full path contains "KovalTool3".
bool RunningInKovalTool3() {
    char path[PATH_MAX + 1];
    // readlink writes no terminator. Reading at most PATH_MAX bytes into a buffer one byte longer
    // keeps path[n] in range even for a full-length result.
    const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
    // If the path can't be read, the answer is false, so GetCameraInfo reports its error as usual.
    if (n <= 0) {
        return false;
    }
    path[n] = '\0';
    return detail::CameraAccess::IgnoresCameraInfoFailure(path);
}

}  // namespace

namespace detail {

Orlex::CameraBase* CameraAccess::GetNativeCamera(const ManagedCameraBase& camera) {
    return camera.GetNativeCamera();
}

// Searches the whole path, case-sensitively, not just the file name: "/opt/KovalTool3/bin/view"
// matches, "/opt/kovaltool3/view" does not.
bool CameraAccess::IgnoresCameraInfoFailure(const char* path) {
    return path != nullptr && std::strstr(path, "KovalTool3") != nullptr;
}

}  // namespace detail

ManagedCameraBase::ManagedCameraBase() : m_pCopyPool(std::make_unique<Orlex::ImageCopyPool>()) {}

ManagedCameraBase::~ManagedCameraBase() {
    // The concrete classes release in their destructors; this catches a release step that
    // did not run.
    ReleaseNativeCamera();
}

// Turns an absent camera into a NotConnected error that names the calling operation. The
// dereference at the end relies on Check leaving by exception. Only the pointer is tested here,
// not whether the native camera is connected.
Orlex::CameraBase& ManagedCameraBase::Native(const char* operation) const {
    if (m_pNativeCamBase == nullptr) {
        detail::Check(ORLEX_ERROR(
            Orlex::ErrorType::NotConnected,
            std::string(operation) + ": the camera object holds no camera; call Connect first"));
    }
    return *m_pNativeCamBase;
}

// m_isLocal marks ownership. A borrowed camera is neither deleted nor forgotten here, and a second
// call after a deletion does nothing because the pointer is null by then.
void ManagedCameraBase::ReleaseNativeCamera() {
    if (m_pNativeCamBase != nullptr && m_isLocal) {
        // The native destructor stops capture and waits for a running callback to return.
        delete m_pNativeCamBase;
        m_pNativeCamBase = nullptr;
        m_isLocal = false;
    }
}

void ManagedCameraBase::Connect(const ManagedVelGuid&) {}

void ManagedCameraBase::Disconnect() {
    detail::Check(Native("Disconnect").Disconnect());
    // Reached only if the native call succeeded; after a failure the stored callback exception
    // stays for the next StopCapture or Disconnect.
    RethrowCallbackException();
}

// Tests the pointer itself instead of using Native, so an object without a camera answers false
// rather than throwing.
bool ManagedCameraBase::IsConnected() {
    return m_pNativeCamBase != nullptr && m_pNativeCamBase->IsConnected();
}

template <typename Bind>
void ManagedCameraBase::BindCallback(const char* operation, ImageEventCallback callback,
                                     Bind bind) {
    // Resolved first, so that an object without a camera throws before any callback state changes.
    Orlex::CameraBase& native = Native(operation);
    m_internalDelegate = &ManagedCameraBase::OnNativeCallbackTrampoline;
    auto shared = std::make_shared<const ImageEventCallback>(std::move(callback));
    {
        // The callback is stored before bind runs, because the stream thread may deliver an image
        // as soon as the library knows the function.
        std::lock_guard lock(m_delegateMutex);
        m_externalDelegate = std::move(shared);
    }
    // The bridge finds this object through the callback data.
    detail::Check(bind(native, m_internalDelegate, static_cast<const void*>(this)));
}

void ManagedCameraBase::SetCallback(ImageEventCallback hCallbackDelegate) {
    if (!hCallbackDelegate) {
        detail::Check(Native("SetCallback").SetCallback(nullptr, nullptr));
        return;
    }
    BindCallback("SetCallback", std::move(hCallbackDelegate),
                 [](Orlex::CameraBase& c, ImageCallbackDelegate fn, const void* data) {
                     return c.SetCallback(fn, data);
                 });
}

void ManagedCameraBase::StartCapture(ImageEventCallback hCallbackDelegate) {
    if (!hCallbackDelegate) {
        StartCapture();
        return;
    }
    BindCallback("StartCapture", std::move(hCallbackDelegate),
                 [](Orlex::CameraBase& c, ImageCallbackDelegate fn, const void* data) {
                     return c.StartCapture(fn, data);
                 });
}

void ManagedCameraBase::StartCapture() {
    detail::Check(Native("StartCapture").StartCapture(nullptr, nullptr));
}

void ManagedCameraBase::StopCapture() {
    detail::Check(Native("StopCapture").StopCapture());
    RethrowCallbackException();
}

void ManagedCameraBase::RetrieveBuffer(ManagedImage& image) {
    Orlex::Image* native = detail::GetNativeImage(image);
    detail::Check(Native("RetrieveBuffer").RetrieveBuffer(native));
}

void ManagedCameraBase::WaitForBufferEvent(ManagedImage& image, uint32_t eventNumber) {
    Orlex::Image* native = detail::GetNativeImage(image);
    detail::Check(Native("WaitForBufferEvent").WaitForBufferEvent(native, eventNumber));
}

// The pointer goes straight to the library. Nothing is copied or recorded here, so the memory
// remains the caller's to manage.
void ManagedCameraBase::SetUserBuffers(uint8_t* pMemBuffers, int32_t size, int32_t numBuffers) {
    detail::Check(Native("SetUserBuffers").SetUserBuffers(pMemBuffers, size, numBuffers));
}

OrxConfig ManagedCameraBase::GetConfiguration() {
    Orlex::OrxConfig native;
    detail::Check(Native("GetConfiguration").GetConfiguration(&native));
    OrxConfig config;
    Translate::ToMgd(&native, config);
    return config;
}

void ManagedCameraBase::SetConfiguration(const OrxConfig& config) {
    Orlex::OrxConfig native;
    Translate::ToNative(config, &native);
    detail::Check(Native("SetConfiguration").SetConfiguration(&native));
}

CameraInfo ManagedCameraBase::GetCameraInfo() {
    Orlex::CameraInfo native;
    const Orlex::Error error = Native("GetCameraInfo").GetCameraInfo(&native);
    // The process path is looked up only after a failure. When the error is ignored, the caller
    // gets a translation of whatever the native record holds at that point.
    if (error != Orlex::ErrorType::Ok && !RunningInKovalTool3()) {
        detail::Check(error);
    }
    CameraInfo info;
    Translate::ToMgd(&native, info);
    return info;
}

void ManagedCameraBase::SetCamera(Orlex::CameraBase* otherCamera) {
    // A native camera this object created would be lost: it goes first.
    if (otherCamera != m_pNativeCamBase) {
        ReleaseNativeCamera();
    }
    m_pNativeCamBase = otherCamera;
    // From here the pointer is borrowed: ReleaseNativeCamera will leave it alone, and its owner
    // must keep it alive while this object uses it.
    m_isLocal = false;
}

void ManagedCameraBase::Dispose() {
    if (!m_released) {
        // Set before the call, so a nested or repeated Dispose does nothing.
        m_released = true;
        Dispose(true);
    }
}

void ManagedCameraBase::Dispose(bool) {}

void ManagedCameraBase::OnNativeCallbackTrampoline(Orlex::Image* image, const void* data) {
    // The data is the object pointer given out by BindCallback or BindForSyncStart; the cast only
    // removes the const that the callback signature imposes.
    auto* self = static_cast<ManagedCameraBase*>(const_cast<void*>(data));
    if (self != nullptr && image != nullptr) {
        self->OnNativeCallback(image);
    }
}

// Runs on the stream thread. Nothing thrown here may leave: the caller is the device library.
void ManagedCameraBase::OnNativeCallback(Orlex::Image* image) {
    std::shared_ptr<const ImageEventCallback> callback;
    {
        // Taking a shared reference keeps the callback alive if another one replaces it meanwhile,
        // and lets it run without the lock, so it may itself call SetCallback.
        std::lock_guard lock(m_delegateMutex);
        callback = m_externalDelegate;
    }
    if (!callback || !*callback) {
        return;
    }
    std::shared_ptr<ManagedImage> copy;
    try {
        copy = detail::ImageAccess::CallbackCopy(*image, *m_pCopyPool);
        (*callback)(copy);
    } catch (...) {
        std::lock_guard lock(m_delegateMutex);
        // Only the first exception is kept until it is collected; later ones are dropped. A
        // failure to make the copy lands here too, with copy still null.
        if (!m_callbackException) {
            m_callbackException = std::current_exception();
        }
    }
    // Released when the callback returns, also when it threw: a reference the application
    // kept finds the image released.
    if (copy) {
        detail::ImageAccess::ReleaseAfterCallback(*copy);
    }
}

void ManagedCameraBase::RethrowCallbackException() {
    std::exception_ptr pending;
    {
        std::lock_guard lock(m_delegateMutex);
        // Taken and cleared in one step under the lock, so each stored exception is thrown once.
        pending = std::exchange(m_callbackException, nullptr);
    }
    if (pending) {
        std::rethrow_exception(pending);
    }
}

}  // namespace OrlexManaged
