/*
 * Implements the base camera class as a thin layer over a shared core object, plus the constructor
 * and destructor of the camera type that accepts any interface. Connection, capture, buffer and
 * configuration calls copy the core pointer, forward their arguments and return the core's error
 * unchanged. Camera events take a second path: the core checks and enables them, while the
 * process-wide event loop stores the registrations, keyed by the core's address. Connect and
 * Disconnect therefore update both, the core first and then the loop.
 */
#include <Orlex/Camera.h>
#include <Orlex/CameraBase.h>
#include <Orlex/GigECamera.h>

#include <optional>
#include <string>

#include "native/bus/src/EventLoop.h"
#include "native/camera/src/CameraCore.h"
#include "native/camera/src/controls/Controls.h"
#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex {

// Each operation holds its own reference to the core, so that a call still running (a
// RetrieveBuffer woken by the destructor) keeps it alive after the camera object is gone.

CameraBase::CameraBase(bool gigEOnly) : m_core(std::make_shared<detail::CameraCore>(gigEOnly)) {
    // Stands in the body because it needs the finished core, which the initializer list has built
    // by now.
    detail::RegisterCamera(m_core);
}

CameraBase::~CameraBase() {
    // Ends the event registrations first: no event callback runs once the camera has gone.
    detail::EventLoop::Instance().RemoveOwner(m_core.get(), true);
    m_core->Shutdown();
}

// Event registrations follow the camera object to the device it is connected to.
Error CameraBase::Connect(const VelGuid* pGuid) {
    auto core = m_core;
    Error e = core->Connect(pGuid);
    // Runs after a failed Connect too, since the attempt may already have dropped the previous
    // camera. The GUID is read back from the core because `pGuid` may be null, meaning the first
    // camera found.
    detail::EventLoop::Instance().Attach(core.get(), core->ConnectedGuid());
    return e;
}

Error CameraBase::Disconnect() {
    auto core = m_core;
    Error e = core->Disconnect();
    detail::EventLoop::Instance().Attach(core.get(), core->ConnectedGuid());
    return e;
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

namespace {

// Callers come here only when the record or its callback is null, so one test of `opts` picks the
// text: a null record given to RegisterEvent yields "RegisterEvent: pOpts is null".
Error NullOptions(const char* operation, const EventOptions* opts) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       std::string(operation) +
                           (opts == nullptr ? ": pOpts is null" : ": the event callback is null"));
}

// Copies the name, so nothing points into the caller's record afterwards. A null name becomes an
// empty optional, which stays distinct from a zero-length string.
std::optional<std::string> NameOf(const EventOptions& opts) {
    return opts.EventName != nullptr ? std::optional<std::string>(opts.EventName) : std::nullopt;
}

}  // namespace

Error CameraBase::RegisterEvent(EventOptions* pOpts) {
    auto core = m_core;
    const VelGuid guid = core->ConnectedGuid();
    ORLEX_FAULT_POINT(Simulation::Operation::CameraRegisterEvent, &guid);
    if (pOpts == nullptr || pOpts->EventCallbackFcn == nullptr) {
        return NullOptions("RegisterEvent", pOpts);
    }
    // Called for a null name as well, so that registering for unnamed events still goes through
    // the core's check.
    if (Error e = core->CheckEventName(pOpts->EventName); e != ErrorType::Ok) {
        return e;
    }
    // RegisterAllEvents makes this same call with null, so a registration for unnamed events must
    // not reach it.
    if (pOpts->EventName != nullptr) {
        if (Error e = core->EnableEventNotification(pOpts->EventName); e != ErrorType::Ok) {
            return e;
        }
    }
    // Comes last, so a refused name or a failed enable leaves no registration behind. The final
    // false keeps an empty name meaning unnamed events only; RegisterAllEvents passes the same
    // empty name with true.
    detail::EventLoop::Instance().RegisterCamera(core.get(), guid, pOpts->EventCallbackFcn,
                                                 NameOf(*pOpts), false);
    return {};
}

Error CameraBase::DeregisterEvent(EventOptions* pOpts) {
    auto core = m_core;
    const VelGuid guid = core->ConnectedGuid();
    ORLEX_FAULT_POINT(Simulation::Operation::CameraDeregisterEvent, &guid);
    if (pOpts == nullptr || pOpts->EventCallbackFcn == nullptr) {
        return NullOptions("DeregisterEvent", pOpts);
    }
    auto& loop = detail::EventLoop::Instance();
    const auto name = NameOf(*pOpts);
    const uint64_t id = loop.FindCamera(core.get(), pOpts->EventCallbackFcn, name);
    // Finding and removing are two separate calls. If another thread removes the registration in
    // between, Unregister returns false and this caller gets NotFound, just as when the id is 0.
    if (id == 0 || !loop.Unregister(core.get(), id)) {
        return ORLEX_ERROR(
            ErrorType::NotFound,
            "DeregisterEvent: no registration of this callback for " +
                (name ? "the event '" + *name + "'" : std::string("unnamed events")));
    }
    return {};
}

Error CameraBase::RegisterAllEvents(EventOptions* pOpts) {
    auto core = m_core;
    const VelGuid guid = core->ConnectedGuid();
    ORLEX_FAULT_POINT(Simulation::Operation::CameraRegisterAllEvents, &guid);
    if (pOpts == nullptr || pOpts->EventCallbackFcn == nullptr) {
        return NullOptions("RegisterAllEvents", pOpts);
    }
    // Null replaces the caller's EventName, so a name left in the record cannot make the call
    // fail.
    if (Error e = core->CheckEventName(nullptr); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = core->EnableEventNotification(nullptr); e != ErrorType::Ok) {
        return e;
    }
    detail::EventLoop::Instance().RegisterCamera(core.get(), guid, pOpts->EventCallbackFcn,
                                                 std::nullopt, true);
    return {};
}

Error CameraBase::DeregisterAllEvents() {
    auto core = m_core;
    const VelGuid guid = core->ConnectedGuid();
    ORLEX_FAULT_POINT(Simulation::Operation::CameraDeregisterAllEvents, &guid);
    // Needs no options and reports success even when nothing was registered. The core stays in
    // place, so new registrations can follow.
    detail::EventLoop::Instance().RemoveOwner(core.get(), true);
    return {};
}

// False lifts the restriction to GigE Vision devices.
Camera::Camera() : CameraBase(false) {}
Camera::~Camera() = default;

}  // namespace Orlex
