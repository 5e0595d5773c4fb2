#include <OrlexManaged/ManagedCamera.h>
#include <OrlexManaged/ManagedGigECamera.h>

#include <Orlex/Camera.h>
#include <Orlex/GigECamera.h>
#include <OrlexManaged/ManagedVelGuid.h>

#include "bus/src/GuidConversion.h"
#include "core/src/Check.h"

namespace OrlexManaged {

namespace {

// Connect of both concrete classes: the owned native camera goes, a borrowed one is only
// replaced; the new native camera is held and owned before it connects.
template <typename NativeCamera>
void ConnectNew(Orlex::CameraBase*& native, bool& isLocal, const ManagedVelGuid& mgdVelGuid) {
    if (native != nullptr && isLocal) {
        delete native;
        native = nullptr;
    }
    native = new NativeCamera();
    isLocal = true;
    Orlex::VelGuid guid{};
    detail::ConvertToNativeGuid(&mgdVelGuid, &guid);
    detail::Check(native->Connect(&guid));
}

}  // namespace

ManagedCamera::ManagedCamera() = default;

ManagedCamera::~ManagedCamera() {
    Dispose(false);
}

void ManagedCamera::Connect(const ManagedVelGuid& mgdVelGuid) {
    ConnectNew<Orlex::Camera>(m_pNativeCamBase, m_isLocal, mgdVelGuid);
}

void ManagedCamera::Dispose(bool disposing) {
    ReleaseNativeCamera();
    ManagedCameraBase::Dispose(disposing);
}

ManagedGigECamera::ManagedGigECamera() = default;

ManagedGigECamera::~ManagedGigECamera() {
    Dispose(false);
}

void ManagedGigECamera::Connect(const ManagedVelGuid& mgdVelGuid) {
    ConnectNew<Orlex::GigECamera>(m_pNativeCamBase, m_isLocal, mgdVelGuid);
}

void ManagedGigECamera::Dispose(bool disposing) {
    ReleaseNativeCamera();
    ManagedCameraBase::Dispose(disposing);
}

}  // namespace OrlexManaged
