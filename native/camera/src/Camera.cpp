#include <Orlex/Camera.h>
#include <Orlex/CameraBase.h>
#include <Orlex/GigECamera.h>

#include "native/camera/src/CameraCore.h"
#include "native/camera/src/controls/Controls.h"

namespace Orlex {

// Each operation holds its own reference to the core, so that a call still running (a
// RetrieveBuffer woken by the destructor) keeps it alive after the camera object is gone.

CameraBase::CameraBase(bool gigEOnly) : m_core(std::make_shared<detail::CameraCore>(gigEOnly)) {
    detail::RegisterCamera(m_core);
}

CameraBase::~CameraBase() {
    m_core->Shutdown();
}

Error CameraBase::Connect(const VelGuid* pGuid) {
    auto core = m_core;
    return core->Connect(pGuid);
}

Error CameraBase::Disconnect() {
    auto core = m_core;
    return core->Disconnect();
}

bool CameraBase::IsConnected() {
    auto core = m_core;
    return core->IsConnected();
}

Error CameraBase::SetCallback(ImageEventCallback callbackFn, const void* pCallbackData) {
    auto core = m_core;
    return core->SetCallback(callbackFn, pCallbackData);
}

Error CameraBase::StartCapture(ImageEventCallback callbackFn, const void* pCallbackData) {
    auto core = m_core;
    return core->StartCapture(callbackFn, pCallbackData);
}

Error CameraBase::StopCapture() {
    auto core = m_core;
    return core->StopCapture();
}

Error CameraBase::RetrieveBuffer(Image* pImage) {
    auto core = m_core;
    return core->RetrieveBuffer(pImage, detail::CameraOp::RetrieveBuffer);
}

Error CameraBase::WaitForBufferEvent(Image* pImage, unsigned int eventNumber) {
    auto core = m_core;
    return core->WaitForBufferEvent(pImage, eventNumber);
}

Error CameraBase::SetUserBuffers(unsigned char* pMemBuffers, int size, int nNumBuffers) {
    auto core = m_core;
    return core->SetUserBuffers(pMemBuffers, size, nNumBuffers);
}

Error CameraBase::GetConfiguration(OrxConfig* pConfig) {
    auto core = m_core;
    return core->GetConfiguration(pConfig);
}

Error CameraBase::SetConfiguration(const OrxConfig* pConfig) {
    auto core = m_core;
    return core->SetConfiguration(pConfig);
}

Error CameraBase::GetCameraInfo(CameraInfo* pCameraInfo) {
    auto core = m_core;
    return core->GetCameraInfo(pCameraInfo);
}

Error CameraBase::GetStreamCounters(StreamCounters* pCounters) {
    auto core = m_core;
    return core->GetStreamCounters(pCounters);
}

Camera::Camera() : CameraBase(false) {}
Camera::~Camera() = default;

GigECamera::GigECamera() : CameraBase(true) {}
GigECamera::~GigECamera() = default;

}  // namespace Orlex
