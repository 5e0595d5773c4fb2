/*
 * Runs one camera's connection, its capture and the passage of frames from the stream to the
 * caller, with one mutex and one condition variable shared by the caller's threads and the
 * stream's. Connecting, starting, stopping and changing user buffers claim m_busy through
 * BeginControl, so they stay one at a time even while the mutex is let go for slow session calls.
 * Frames enter through BeginFrame and EndFrame, or through LendFrame, and get a slot of the
 * current pool. DeliverLocked then runs the callback on the stream's thread or queues the slot for
 * RetrieveBuffer. Connect has to succeed before StartCapture, and StartCapture before a retrieval.
 */
#include "native/camera/src/CameraCore.h"

#include <Orlex/GigECamera.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex::detail {

namespace {

using Simulation::Operation;

// More buffers than this are refused rather than tried.
constexpr uint32_t kMaxBuffers = 1024;

const char* OpName(CameraOp op) {
    // There is no default label, so a compiler can warn when a new CameraOp has no text here. A
    // value outside the enumeration ends at the "?" below.
    switch (op) {
        case CameraOp::Connect:
            return "Connect";
        case CameraOp::Disconnect:
            return "Disconnect";
        case CameraOp::SetCallback:
            return "SetCallback";
        case CameraOp::StartCapture:
            return "StartCapture";
        case CameraOp::StopCapture:
            return "StopCapture";
        case CameraOp::RetrieveBuffer:
            return "RetrieveBuffer";
        case CameraOp::WaitForBufferEvent:
            return "WaitForBufferEvent";
        case CameraOp::SetUserBuffers:
            return "SetUserBuffers";
        case CameraOp::GetConfiguration:
            return "GetConfiguration";
        case CameraOp::SetConfiguration:
            return "SetConfiguration";
        case CameraOp::GetCameraInfo:
            return "GetCameraInfo";
        case CameraOp::GetStreamCounters:
            return "GetStreamCounters";
    }
    return "?";
}

const char* InterfaceName(InterfaceType t) {
    switch (t) {
        case InterfaceType::Ieee1394:
            return "IEEE 1394";
        case InterfaceType::Usb2:
            return "USB 2";
        case InterfaceType::Usb3:
            return "USB 3";
        case InterfaceType::GigE:
            return "GigE";
        default:
            return "unknown-interface";
    }
}

Error NullArgument(CameraOp op, const char* argument) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       std::string(OpName(op)) + ": " + argument + " is null");
}

// Tells whether a new frame may push out a waiting one. Everything except BufferFrames counts.
// DefaultConfigLocked sets DropFrames and SetConfiguration replaces Unspecified by the mode in
// force.
bool IsDropMode(GrabMode mode) {
    return mode != GrabMode::BufferFrames;
}

// Pixel storage over a lent frame: the frame goes back to the stream when the last holder of
// the storage (an image, its views) lets go.
struct LoanDeleter {
    FrameRelease loan;
    // The pointer argument is ignored, because the memory belongs to the stream and only the loan
    // can give it back.
    void operator()(unsigned char*) noexcept { loan.Release(); }
};

// Null when no storage could be made; the frame has then gone back already.
std::shared_ptr<unsigned char> LentStorage(uint8_t* data, FrameRelease loan) {
    // When the shared_ptr constructor cannot allocate its bookkeeping, it calls the deleter itself
    // before throwing. The loan is therefore released on that path too, and data must not be used
    // after a null result.
    try {
        return std::shared_ptr<unsigned char>(data, LoanDeleter{std::move(loan)});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// A session can still be here, for instance when Shutdown left it to a control operation in
// progress. Its stream was started with this object as the sink, so it is stopped in the body,
// before the members are destroyed.
CameraCore::~CameraCore() {
    if (m_session) {
        m_session->StopStream();
    }
}

// m_serial changes only when Connect succeeds, so messages after a disconnect or a loss still name
// the last camera.
std::string CameraCore::Name() const {
    return "camera " + std::to_string(m_serial);
}

// The whole state machine. Every operation asks here first, with the mutex held.
Error CameraCore::Admit(CameraOp op) const {
    const std::string name = OpName(op);
    // Checked before the state, because Shutdown leaves the state at Disconnected, from which
    // Connect would otherwise be admitted.
    if (m_shutdown) {
        return ORLEX_ERROR(ErrorType::NotConnected, name + ": the camera object is destroyed");
    }
    switch (m_state) {
        // The callback and the user buffers may be set before a camera is connected. Connect
        // leaves both alone, so a later StartCapture finds them.
        case CameraState::Disconnected:
            switch (op) {
                case CameraOp::Connect:
                case CameraOp::Disconnect:
                case CameraOp::SetCallback:
                case CameraOp::SetUserBuffers:
                case CameraOp::GetStreamCounters:
                    return {};
                default:
                    return ORLEX_ERROR(ErrorType::NotConnected,
                                       name + ": the camera is not connected; call Connect first");
            }
        case CameraState::Connected:
            switch (op) {
                case CameraOp::StopCapture:
                case CameraOp::RetrieveBuffer:
                case CameraOp::WaitForBufferEvent:
                    return ORLEX_ERROR(ErrorType::IsochNotStarted,
                                       name + ": capture is not started on " + Name() +
                                           "; call StartCapture first");
                // Connect is admitted here and while capturing: it drops the present session
                // before it opens another.
                default:
                    return {};
            }
        case CameraState::Capturing:
            switch (op) {
                case CameraOp::StartCapture:
                    return ORLEX_ERROR(ErrorType::IsochAlreadyStarted,
                                       name + ": capture is already started on " + Name() +
                                           "; call StopCapture first");
                case CameraOp::SetUserBuffers:
                    return ORLEX_ERROR(ErrorType::IsochAlreadyStarted,
                                       name + ": the buffers cannot change while " + Name() +
                                           " captures; call StopCapture first");
                // SetConfiguration is admitted during a capture and itself refuses a change to the
                // two settings the running capture depends on.
                default:
                    return {};
            }
        // Admits only what replaces or drops the dead session, or does not need it. The reason
        // stored by EnterLost goes along as the cause of a refusal, so the caller learns why the
        // camera went.
        case CameraState::Lost:
            switch (op) {
                case CameraOp::Connect:
                case CameraOp::Disconnect:
                case CameraOp::SetCallback:
                case CameraOp::GetStreamCounters:
                    return {};
                default:
                    return ORLEX_ERROR(ErrorType::NotConnected,
                                       name + ": " + Name() +
                                           " has left the bus; call Disconnect, or Connect again",
                                       &m_lostReason);
            }
    }
    // Reached only with a state value outside the four cases, since each of them returns.
    return ORLEX_ERROR(ErrorType::Failed, name + ": the camera is in no known state");
}

// Claims the single control slot. After a success the caller has to reach EndControl on each path;
// until then it may let go of the mutex and no other control operation gets in. After an error
// nothing is claimed. The state is checked after the wait, because the operation waited for may
// have changed it: a StartCapture that waited for a Disconnect is refused.
Error CameraCore::BeginControl(Lock& lock, CameraOp op) {
    while (m_busy) {
        // Waiting here could lock up for good: the busy operation may itself be waiting for this
        // callback to return so that the stream can stop.
        if (InCallbackLocked()) {
            return ORLEX_ERROR(ErrorType::Failed,
                               std::string(OpName(op)) +
                                   ": called from the image callback while another thread "
                                   "connects, starts or stops " +
                                   Name());
        }
        m_cv.wait(lock);
    }
    if (Error e = Admit(op); e != ErrorType::Ok) {
        return e;
    }
    m_busy = true;
    return {};
}

// Called with the mutex held. All waiters are woken, because one condition variable serves control
// operations, retrievals, copies and callback ends; each checks its own condition again.
void CameraCore::EndControl() {
    m_busy = false;
    m_cv.notify_all();
}

// Asks the session for its status before admitting an operation that needs the camera, so a loss
// that no stream call has reported is noticed too. A bad status moves the core to Lost first, and
// Admit then refuses with that status as the cause.
Error CameraCore::CheckPresent(CameraOp op) {
    if (m_session && (m_state == CameraState::Connected || m_state == CameraState::Capturing)) {
        if (Error e = m_session->Status(); e != ErrorType::Ok) {
            EnterLost(e);
        }
    }
    return Admit(op);
}

// The order matters: EndCaptureLocked leaves the state at Connected, so Lost has to be set after
// it. The session object is kept until Connect, Disconnect or Shutdown drops it.
void CameraCore::EnterLost(const Error& reason) {
    m_lostReason = reason;
    if (m_state == CameraState::Capturing) {
        EndCaptureLocked(ORLEX_ERROR(ErrorType::NotConnected,
                                     Name() + " left the bus while an image was awaited", &reason));
    }
    m_state = CameraState::Lost;
}

// Ends the capture on the core's side only; stopping the stream is left to the caller. The reason
// is stored before the wake-up, because sleeping retrievals build their error from it. Callers on
// their way to Disconnected or Lost overwrite the Connected set here under the same lock, so no
// other thread sees it.
void CameraCore::EndCaptureLocked(const Error& why) {
    m_endReason = why;
    m_state = CameraState::Connected;
    // Lent frames still waiting go back to the stream, which may be stopping: nobody can
    // retrieve them any more.
    if (m_pool && m_pool->lent) {
        // Slots with memory of their own need no such return. They may stay queued after the
        // capture, until BuildPoolLocked frees them or replaces the pool.
        while (m_pool->count > 0) {
            ReleaseSlotLocked(m_pool, m_pool->Pop());
        }
    }
    m_cv.notify_all();
}

// Waits until no RetrieveBuffer is copying out of a slot. Copies run without the mutex, so an
// operation after which user buffers may be freed or replaced has to wait here in addition to
// stopping the stream.
void CameraCore::WaitForCopiesLocked(Lock& lock) {
    m_cv.wait(lock, [&] { return m_copying == 0; });
}

// Makes a slot available to TakeSlotLocked again. A lent slot also forgets its address and gives
// its loan back; other slots keep their address, which is fixed for the life of the pool. The slot
// has to be off the ring before the mutex is let go, or a free slot would still be queued for
// retrieval.
void CameraCore::ReleaseSlotLocked(const std::shared_ptr<Pool>& pool, uint32_t slot) {
    Slot& s = pool->slots[slot];
    s.state = Slot::State::Free;
    if (pool->lent) {
        s.data = nullptr;
        s.loan.Release();
    }
}

// Each successful Connect comes here, so settings made for an earlier connection do not survive:
// numBuffers raised to 30 is 10 again after a reconnect. With the infinite time-out, a retrieval
// sleeps until a frame comes or the capture ends.
void CameraCore::DefaultConfigLocked() {
    m_config = OrxConfig();
    m_config.numBuffers = 10;
    m_config.numImageNotifications = 1;
    m_config.minNumImageNotifications = 1;
    m_config.grabTimeout = static_cast<int32_t>(GrabTimeout::Infinite);
    m_config.grabMode = GrabMode::DropFrames;
    m_config.highPerformanceRetrieveBuffer = false;
    BusSpeed speed = BusSpeed::Unknown;
    switch (m_interface) {
        case InterfaceType::Ieee1394:
            speed = BusSpeed::S800;
            break;
        case InterfaceType::Usb2:
            speed = BusSpeed::S480;
            break;
        case InterfaceType::Usb3:
            speed = BusSpeed::S5000;
            break;
        case InterfaceType::GigE:
            speed = BusSpeed::GigE_1000Base_T;
            break;
        default:
            break;
    }
    m_config.isochBusSpeed = speed;
    m_config.asyncBusSpeed = speed;
    m_config.bandwidthAllocation = m_interface == InterfaceType::Ieee1394
                                       ? BandwidthAllocation::On
                                       : BandwidthAllocation::Unsupported;
    m_config.registerTimeoutRetries = 0;
    m_config.registerTimeout = 0;
}

// Drops the old session, searches the transports for the device, then opens it. A failure in the
// search or the opening leaves the core Disconnected, not back on the former camera. Errors are
// gathered in result instead of returned, so that EndControl is reached whatever happens.
Error CameraCore::Connect(const VelGuid* guid) {
    ORLEX_FAULT_POINT(Operation::CameraConnect, guid);
    Lock lock(m_mutex);
    if (Error e = BeginControl(lock, CameraOp::Connect); e != ErrorType::Ok) {
        return e;
    }
    // Whatever happens below, the camera that was connected is disconnected first.
    if (m_state != CameraState::Disconnected) {
        EndCaptureLocked(ORLEX_ERROR(ErrorType::NotConnected,
                                     Name() + " was disconnected while an image was awaited"));
        m_state = CameraState::Disconnected;
        // The session is taken out under the lock but destroyed without it, because ending the
        // stream may have to wait for a sink call and those take the mutex. m_busy keeps other
        // control operations out meanwhile, and a retrieval in progress holds its own reference to
        // the pool.
        std::unique_ptr<Session> old = std::move(m_session);
        m_pool.reset();
        lock.unlock();
        old.reset();  // stops the stream
        lock.lock();
        WaitForCopiesLocked(lock);
    }

    Error result;
    std::shared_ptr<Transport> transport;
    DeviceDescription found;
    bool have = false;
    // The first match wins, in the order of the transports. A transport that cannot enumerate ends
    // the search with an error, even if a later one might have the camera.
    for (const auto& t : TransportRegistry::Transports()) {
        std::vector<DeviceDescription> devices;
        if (Error e = t->EnumerateDevices(&devices); e != ErrorType::Ok) {
            result = ORLEX_ERROR(ErrorType::LowLevelFailure,
                                 "Connect: enumerating the devices of transport '" +
                                     std::string(t->Name()) + "' failed",
                                 &e);
            break;
        }
        for (auto& d : devices) {
            // Without a guid only cameras match. With one, any device matches, so that a device
            // that exists but is no camera gets its own message below.
            if (guid == nullptr ? d.isCamera : d.guid == *guid) {
                found = std::move(d);
                transport = t;
                have = true;
                break;
            }
        }
        if (have) {
            break;
        }
    }
    if (result == ErrorType::Ok) {
        if (!have) {
            result = guid == nullptr
                         ? ORLEX_ERROR(ErrorType::NotFound, "Connect: no camera is attached")
                         : ORLEX_ERROR(ErrorType::NotFound,
                                       "Connect: no camera has the identifier " + GuidText(*guid));
        } else if (!found.isCamera) {
            result =
                ORLEX_ERROR(ErrorType::NotFound,
                            "Connect: the device " + GuidText(found.guid) + " is not a camera");
        } else if (m_gigEOnly && found.interfaceType != InterfaceType::GigE) {
            result = ORLEX_ERROR(ErrorType::InvalidParameter,
                                 "Connect: camera " + std::to_string(found.serialNumber) +
                                     " is a " + InterfaceName(found.interfaceType) +
                                     " camera; a GigECamera connects to GigE cameras only");
        }
    }
    if (result == ErrorType::Ok) {
        std::unique_ptr<Session> session;
        if (Error e = transport->OpenSession(found.guid, &session); e != ErrorType::Ok) {
            result = ORLEX_ERROR(e.GetType(),
                                 "Connect: no session to camera " +
                                     std::to_string(found.serialNumber) + " could be opened",
                                 &e);
        } else {
            m_session = std::move(session);
            m_guid = found.guid;
            m_serial = found.serialNumber;
            m_interface = found.interfaceType;
            m_lostReason = Error();
            // callsWaiting survives the reset, because a retrieval that has not woken yet will
            // still subtract itself. Zeroing the count with one sleeper would take it below zero.
            const uint32_t waiting = m_counters.callsWaiting;
            m_counters = StreamCounters();
            m_counters.callsWaiting = waiting;
            DefaultConfigLocked();
            m_state = CameraState::Connected;
        }
    }
    EndControl();
    return result;
}

// Succeeds without doing anything when the core is already Disconnected. From Lost it works as
// from the other states, which clears the dead session away.
Error CameraCore::Disconnect() {
    const VelGuid guid = CurrentGuid();
    ORLEX_FAULT_POINT(Operation::CameraDisconnect, &guid);
    Lock lock(m_mutex);
    if (Error e = BeginControl(lock, CameraOp::Disconnect); e != ErrorType::Ok) {
        return e;
    }
    if (m_state != CameraState::Disconnected) {
        EndCaptureLocked(ORLEX_ERROR(ErrorType::NotConnected,
                                     Name() + " was disconnected while an image was awaited"));
        m_state = CameraState::Disconnected;
        std::unique_ptr<Session> old = std::move(m_session);
        m_pool.reset();
        lock.unlock();
        old.reset();  // stops the stream; from the stream's own thread it ends after this call
        lock.lock();
        WaitForCopiesLocked(lock);
    }
    EndControl();
    return {};
}

// Final: once m_shutdown is set, Admit refuses each operation. Sleeping retrievals are woken and
// running copies waited for before the session is destroyed outside the lock. A call from the
// image callback does not wait for a busy control operation, since that may be waiting for this
// very callback.
void CameraCore::Shutdown() {
    Lock lock(m_mutex);
    const bool onStream = InCallbackLocked();
    while (m_busy && !onStream) {
        m_cv.wait(lock);
    }
    const Error why = ORLEX_ERROR(ErrorType::NotConnected,
                                  "the camera object was destroyed while an image was awaited");
    if (m_state == CameraState::Capturing) {
        EndCaptureLocked(why);
    }
    m_state = CameraState::Disconnected;
    m_shutdown = true;
    m_cv.notify_all();
    WaitForCopiesLocked(lock);
    // True only for a call from the image callback. Otherwise the loop above has seen m_busy
    // clear, and once m_shutdown is set BeginControl lets nobody claim it again.
    if (m_busy) {
        // Another thread's control operation still uses the session; it goes with this object.
        return;
    }
    std::unique_ptr<Session> old = std::move(m_session);
    m_pool.reset();
    lock.unlock();
    old.reset();
}

// More than a read: CheckPresent asks the session and may move the core to Lost. GetStreamCounters
// is passed because Admit accepts it in each of the four states; the answer is ignored, as only
// the resulting state counts.
bool CameraCore::IsConnected() {
    Lock lock(m_mutex);
    (void)CheckPresent(CameraOp::GetStreamCounters);
    return !m_shutdown && (m_state == CameraState::Connected || m_state == CameraState::Capturing);
}

// Not a control operation, so it can run while StartCapture or StopCapture has let go of the
// mutex. A null callback makes later frames wait for RetrieveBuffer instead.
Error CameraCore::SetCallback(ImageEventCallback callback, const void* data) {
    const VelGuid guid = CurrentGuid();
    ORLEX_FAULT_POINT(Operation::CameraSetCallback, &guid);
    Lock lock(m_mutex);
    if (Error e = Admit(CameraOp::SetCallback); e != ErrorType::Ok) {
        return e;
    }
    m_callback = callback;
    m_callbackData = callback ? data : nullptr;
    // HandsFramesToCallback reads this flag without the mutex, so it has to follow m_callback at
    // each change.
    m_hasCallback = callback != nullptr;
    // Once SetCallback returns, the callback replaced is neither running nor called again,
    // unless SetCallback was called by that callback itself.
    if (m_inCallback && !InCallbackLocked()) {
        // The count is watched rather than m_inCallback, because the next frame may enter the new
        // callback before this thread wakes. With 7 callbacks ended, the end of the 8th lets this
        // call go on even if a 9th is already running.
        const uint64_t ended = m_callbacksEnded;
        m_cv.wait(lock, [&] { return m_callbacksEnded != ended; });
    }
    return {};
}

// Fits the pool to the format, the configuration and the memory in use, before the stream starts.
// Frames go into the user's memory if it is set, else stay in memory the session lends, else go
// into one block allocated here. On an error m_pool stays as it was.
Error CameraCore::BuildPoolLocked(const StreamFormat& format) {
    const uint64_t frameSize = format.FrameSize();
    // The upper bound keeps the size within the 32 bits of the pool's frameSize: 4294967295 bytes
    // still passes, one more does not.
    if (frameSize == 0 || frameSize > 0xffffffffu) {
        return ORLEX_ERROR(ErrorType::InvalidSettings, "StartCapture: " + Name() +
                                                           " reports frames of " +
                                                           std::to_string(frameSize) + " bytes");
    }
    const bool user = m_userMemory != nullptr;
    // Without user buffers, a stream that lends its frames needs no memory of ours.
    const bool lent = !user && m_session->LendsFrames();
    // With user buffers their own count applies and numBuffers is ignored.
    const uint32_t count = user ? m_userCount : m_config.numBuffers;
    if (count == 0) {
        return ORLEX_ERROR(ErrorType::InvalidSettings, "StartCapture: no frame buffer is set");
    }
    // User buffers lie m_userSize apart, which may be more than a frame needs. With buffers of
    // 1000 bytes and frames of 900, slot 2 starts at byte 2000 and the last 100 bytes of each
    // buffer stay unused.
    const uint64_t spacing = user ? m_userSize : frameSize;
    if (user && m_userSize < frameSize) {
        return ORLEX_ERROR(ErrorType::BufferTooSmall,
                           "StartCapture: the user buffers hold " + std::to_string(m_userSize) +
                               " bytes each; a frame of " + Name() + " (" +
                               std::to_string(format.cols) + " x " + std::to_string(format.rows) +
                               ", stride " + std::to_string(format.stride) + ") needs " +
                               std::to_string(frameSize));
    }
    // Reuses the pool when a new one would be the same. For user memory, the distance between the
    // first two slots shows the buffer size the pool was built with; a single buffer has no such
    // distance. A use count above 1 means that a retrieval or a frame being filled still holds the
    // pool, so its slots must not be reset.
    if (m_pool && m_pool->slots.size() == count && m_pool->frameSize == frameSize &&
        m_pool->format.rows == format.rows && m_pool->format.cols == format.cols &&
        m_pool->format.stride == format.stride &&
        m_pool->format.pixelFormat == format.pixelFormat &&
        m_pool->format.bayerTileFormat == format.bayerTileFormat && m_pool->lent == lent &&
        (user ? !m_pool->owned && !m_pool->lent && m_pool->slots[0].data == m_userMemory &&
                    (count < 2 || static_cast<uint64_t>(m_pool->slots[1].data -
                                                        m_pool->slots[0].data) == spacing)
              : lent || m_pool->owned != nullptr) &&
        m_pool.use_count() == 1) {
        // Frames left unretrieved by the last run are given up here. The ring is emptied along
        // with the slots, so that it does not name slots that are now free.
        for (uint32_t i = 0; i < count; ++i) {
            ReleaseSlotLocked(m_pool, i);
        }
        m_pool->head = 0;
        m_pool->count = 0;
        m_pool->lastTaken = count - 1;
        m_frameCapacity = lent ? count : 0;
        return {};
    }
    auto pool = std::make_shared<Pool>();
    pool->format = format;
    pool->frameSize = static_cast<uint32_t>(frameSize);
    pool->lent = lent;
    uint8_t* base = m_userMemory;
    if (!user && !lent) {
        // The nothrow form turns exhausted memory into an error return instead of an exception.
        // frameSize is 64 bits wide, so the product does not wrap at 32 bits.
        pool->owned.reset(new (std::nothrow) uint8_t[count * frameSize]);
        if (!pool->owned) {
            return ORLEX_ERROR(ErrorType::MemoryAllocationFailed,
                               "StartCapture: " + std::to_string(count) + " buffers of " +
                                   std::to_string(frameSize) + " bytes could not be allocated");
        }
        base = pool->owned.get();
    }
    pool->slots.resize(count);
    pool->ring.resize(count);
    pool->lastTaken = count - 1;  // the first frame goes into the first buffer
    for (uint32_t i = 0; i < count; ++i) {
        Slot& s = pool->slots[i];
        if (lent) {
            s.image = std::make_unique<Image>();  // takes each frame's memory in turn
            continue;
        }
        s.data = base + i * spacing;
        s.image =
            std::make_unique<Image>(format.rows, format.cols, format.stride, s.data,
                                    pool->frameSize, format.pixelFormat, format.bayerTileFormat);
    }
    m_pool = std::move(pool);
    // FrameCapacity reports this: the number of slots when frames are lent, zero when they are
    // copied into buffers.
    m_frameCapacity = lent ? count : 0;
    return {};
}

// Checks the camera, builds the pool, binds the callback and only then starts the stream. A null
// callback keeps the one bound earlier by SetCallback.
Error CameraCore::StartCapture(ImageEventCallback callback, const void* data) {
    const VelGuid guid = CurrentGuid();
    ORLEX_FAULT_POINT(Operation::CameraStartCapture, &guid);
    Lock lock(m_mutex);
    if (Error e = BeginControl(lock, CameraOp::StartCapture); e != ErrorType::Ok) {
        return e;
    }
    Error result = CheckPresent(CameraOp::StartCapture);
    StreamFormat format;
    if (result == ErrorType::Ok) {
        if (Error e = m_session->GetStreamFormat(&format); e != ErrorType::Ok) {
            result = ORLEX_ERROR(ErrorType::IsochStartFailed,
                                 "StartCapture: " + Name() + " reports no image format", &e);
        }
    }
    if (result == ErrorType::Ok) {
        RefreshEmbeddedLocked();
        result = BuildPoolLocked(format);
    }
    if (result == ErrorType::Ok) {
        const ImageEventCallback previousCallback = m_callback;
        const void* const previousData = m_callbackData;
        if (callback != nullptr) {
            m_callback = callback;
            m_callbackData = data;
            m_hasCallback = true;
        }
        const uint32_t waiting = m_counters.callsWaiting;
        // The counters start over with each run, apart from callsWaiting, which sleeping
        // retrievals still have to count down.
        m_counters = StreamCounters();
        m_counters.callsWaiting = waiting;
        // Lets a sleeping retrieval tell this run from the one it began in. If run 4 stops and run
        // 5 starts before it wakes, the state is Capturing again but the number differs.
        ++m_captureRun;
        // Set before StartStream, because the first frame may arrive before that call returns, and
        // BeginFrame and LendFrame turn frames away in any other state.
        m_state = CameraState::Capturing;
        Session* session = m_session.get();
        const uint64_t run = m_captureRun;
        // Sink calls take the mutex, so it has to be free while the stream starts. The raw session
        // pointer stays valid, because Connect, Disconnect and Shutdown do not take m_session away
        // while m_busy is set by another operation.
        lock.unlock();
        Error e = session->StartStream(this);
        lock.lock();
        if (e != ErrorType::Ok) {
            // StreamEnded or LoseControl may have moved the core to Lost meanwhile, and
            // EndCaptureLocked would turn that back into Connected.
            if (m_state == CameraState::Capturing && m_captureRun == run) {
                EndCaptureLocked(
                    ORLEX_ERROR(ErrorType::IsochStartFailed, "capture did not start", &e));
            }
            // A failed start binds no callback, unless SetCallback bound one meanwhile.
            if (callback != nullptr && m_callback == callback && m_callbackData == data) {
                m_callback = previousCallback;
                m_callbackData = previousData;
                m_hasCallback = previousCallback != nullptr;
            }
            result = ORLEX_ERROR(ErrorType::IsochStartFailed,
                                 "StartCapture: the stream of " + Name() + " did not start", &e);
        }
    }
    EndControl();
    return result;
}

// The run is ended before the stream is stopped, so that sleeping retrievals return at once and
// frames still arriving are turned away. Session and pool stay, and the next StartCapture may
// reuse both.
Error CameraCore::StopCapture() {
    const VelGuid guid = CurrentGuid();
    ORLEX_FAULT_POINT(Operation::CameraStopCapture, &guid);
    Lock lock(m_mutex);
    if (Error e = BeginControl(lock, CameraOp::StopCapture); e != ErrorType::Ok) {
        return e;
    }
    EndCaptureLocked(
        ORLEX_ERROR(ErrorType::IsochNotStarted,
                    "capture of " + Name() + " was stopped while an image was awaited"));
    Session* session = m_session.get();
    lock.unlock();
    session->StopStream();
    lock.lock();
    WaitForCopiesLocked(lock);
    EndControl();
    return {};
}

// Waits for a frame, then either hands a lent frame's memory to the image or copies the frame into
// it. op selects the rule in Admit and the name in messages, since WaitForBufferEvent ends here
// too.
Error CameraCore::RetrieveBuffer(Image* image, CameraOp op) {
    if (image == nullptr) {
        return NullArgument(op, "pImage");
    }
    const VelGuid guid = CurrentGuid();
    ORLEX_FAULT_POINT(op == CameraOp::RetrieveBuffer ? Operation::CameraRetrieveBuffer
                                                     : Operation::CameraWaitForBufferEvent,
                      &guid);
    Lock lock(m_mutex);
    if (Error e = Admit(op); e != ErrorType::Ok) {
        return e;
    }
    if (m_callback != nullptr) {
        return ORLEX_ERROR(ErrorType::IsochRetrieveBufferFailed,
                           std::string(OpName(op)) + ": " + Name() +
                               " delivers its images to the image callback; remove it with "
                               "SetCallback(null) to retrieve them");
    }
    // These three are fixed before the mutex can be let go: the run to compare with later, the
    // time-out so that a SetConfiguration during the wait does not alter it, and the pool so that
    // its slots outlive a Disconnect.
    const uint64_t run = m_captureRun;
    const int32_t timeout = m_config.grabTimeout;
    std::shared_ptr<Pool> pool = m_pool;
    // Also true once waiting has become pointless, so that a stop, a loss or a shutdown releases
    // the caller instead of leaving it asleep.
    auto ready = [&] {
        return pool->count > 0 || m_captureRun != run || m_state != CameraState::Capturing ||
               m_shutdown;
    };
    // Tested before any wait, so a frame already queued is returned even with time-out None. A
    // time-out of 500 waits up to 500 ms; a negative one waits without limit, and Infinite is the
    // only negative value SetConfiguration stores.
    bool woke = ready();
    if (!woke && timeout != static_cast<int32_t>(GrabTimeout::None)) {
        ++m_counters.callsWaiting;
        if (timeout > 0) {
            woke = m_cv.wait_for(lock, std::chrono::milliseconds(timeout), ready);
        } else {
            m_cv.wait(lock, ready);
            woke = true;
        }
        --m_counters.callsWaiting;
    }
    if (!woke) {
        return timeout == 0 ? ORLEX_ERROR(ErrorType::Timeout,
                                          std::string(OpName(op)) + ": no image of " + Name() +
                                              " is waiting (grab time-out None)")
                            : ORLEX_ERROR(ErrorType::Timeout,
                                          std::string(OpName(op)) + ": no image of " + Name() +
                                              " within " + std::to_string(timeout) + " ms");
    }
    // Checked even when the ring holds a frame, because frames of an ended run may still be queued
    // and must not be handed out. Several retrievals can share one m_endReason, so each builds its
    // own error from it with its own operation's name.
    if (m_captureRun != run || m_state != CameraState::Capturing || m_shutdown) {
        const Error cause = m_endReason.GetCause();
        return ORLEX_ERROR(m_endReason.GetType(),
                           std::string(OpName(op)) + ": " + m_endReason.GetDescription(),
                           m_endReason.HasCause() ? &cause : nullptr);
    }
    const uint32_t index = pool->Pop();
    Slot& slot = pool->slots[index];
    const FrameInfo info = slot.info;
    const StreamFormat format = pool->format;
    // Counted ahead of the hand-over; the failure paths here and in TakeLentFrame take it back.
    ++m_counters.framesDelivered;
    if (pool->lent && image->GetData() == nullptr) {
        // An image without memory takes the lent frame's: no copy. The slot is free at once.
        uint8_t* const data = slot.data;
        // What TakeLentFrame needs is moved or copied out first: once the mutex is free, the
        // stream may put its next frame into this slot.
        FrameRelease loan = std::move(slot.loan);
        const ImageMetadata metadata = slot.metadata;
        ReleaseSlotLocked(pool, index);
        lock.unlock();
        return TakeLentFrame(image, op, data, std::move(loan), format, info, metadata);
    }
    // The Taken state keeps TakeSlotLocked from reusing the buffer while it is copied without the
    // mutex, and m_copying lets control operations wait for the copy to end.
    slot.state = Slot::State::Taken;
    ++m_copying;
    lock.unlock();

    // Outside the lock: the stream goes on filling the other buffers meanwhile.
    Error e = image->SetDimensions(format.rows, format.cols, format.stride, format.pixelFormat,
                                   format.bayerTileFormat);
    if (e == ErrorType::Ok) {
        // The whole frame size is copied, not just the bytes received. A frame that came in short
        // leaves its true length in the image through SetReceivedDataSize.
        std::memcpy(image->GetData(), slot.data, pool->frameSize);
        (void)image->SetBlockId(info.blockId);
        image->SetTimeStamp(info.timeStamp);
        image->SetMetadata(slot.metadata);
        e = image->SetReceivedDataSize(info.receivedSize);
    }

    lock.lock();
    if (--m_copying == 0) {
        m_cv.notify_all();
    }
    if (e != ErrorType::Ok) {
        // The frame is not lost: it waits again, unless a newer one has replaced it meanwhile.
        --m_counters.framesDelivered;
        if (pool == m_pool && m_state == CameraState::Capturing && m_captureRun == run &&
            (!IsDropMode(m_config.grabMode) || pool->count == 0)) {
            slot.state = Slot::State::Ready;
            // Goes to the front, since the frames in the ring arrived after it. Under
            // BufferFrames, with frames 6 and 7 queued and frame 5 refused, the next retrieval
            // gets 5.
            pool->PushFront(index);
        } else {
            ReleaseSlotLocked(pool, index);
            ++m_counters.framesDropped;
        }
        return ORLEX_ERROR(e.GetType(),
                           std::string(OpName(op)) + ": the image cannot take a frame of " +
                               std::to_string(format.cols) + " x " + std::to_string(format.rows) +
                               " (" + std::to_string(pool->frameSize) + " bytes)",
                           &e);
    }
    ReleaseSlotLocked(pool, index);
    return {};
}

// Turns the loan into shared storage and gives that to the image, so no pixel is copied. It works
// on values taken out of the slot, which is already free for the next frame. The caller must not
// hold the mutex, because the failure path takes it.
Error CameraCore::TakeLentFrame(Image* image, CameraOp op, uint8_t* data, FrameRelease loan,
                                const StreamFormat& format, const FrameInfo& info,
                                const ImageMetadata& metadata) {
    const uint32_t frameSize = static_cast<uint32_t>(format.FrameSize());
    std::shared_ptr<unsigned char> storage = LentStorage(data, std::move(loan));
    Error e = storage == nullptr
                  ? ORLEX_ERROR(ErrorType::MemoryAllocationFailed, "no memory for a frame's owner")
                  : image->TakeStorage(std::move(storage), frameSize);
    if (e == ErrorType::Ok) {
        e = image->SetDimensions(format.rows, format.cols, format.stride, format.pixelFormat,
                                 format.bayerTileFormat);
    }
    if (e == ErrorType::Ok) {
        (void)image->SetBlockId(info.blockId);
        image->SetTimeStamp(info.timeStamp);
        image->SetMetadata(metadata);
        e = image->SetReceivedDataSize(info.receivedSize);
    }
    if (e == ErrorType::Ok) {
        return {};
    }
    // The frame has gone back to the stream with the image's memory.
    (void)image->ReleaseBuffer();
    // A refused lent frame is not queued again as a copied one can be: its slot and its loan are
    // already given up, so it moves from delivered to dropped.
    Lock lock(m_mutex);
    --m_counters.framesDelivered;
    ++m_counters.framesDropped;
    return ORLEX_ERROR(e.GetType(),
                       std::string(OpName(op)) + ": the image cannot take a frame of " +
                           std::to_string(format.cols) + " x " + std::to_string(format.rows) +
                           " (" + std::to_string(frameSize) + " bytes)",
                       &e);
}

// Checks the event number, then waits for a whole frame; the number has no further effect. With
// numImageNotifications at 4, events 0 to 3 pass and 4 is refused. A setting of 0 is treated as 1.
Error CameraCore::WaitForBufferEvent(Image* image, unsigned int eventNumber) {
    {
        // The inner scope frees the mutex before RetrieveBuffer takes it and checks the state
        // anew.
        Lock lock(m_mutex);
        if (Error e = Admit(CameraOp::WaitForBufferEvent); e != ErrorType::Ok) {
            return e;
        }
        const uint32_t events = std::max(1u, m_config.numImageNotifications);
        if (eventNumber >= events) {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "WaitForBufferEvent: event number " + std::to_string(eventNumber) +
                                   " is not below the " + std::to_string(events) +
                                   " image notification(s) per frame");
        }
    }
    return RetrieveBuffer(image, CameraOp::WaitForBufferEvent);
}

// Takes either memory with a positive size and count, or null with both zero, which ends the use
// of user buffers. size is the size of one buffer, so 10 buffers of 1000 bytes need a block of
// 10000. Whether a frame fits is checked at StartCapture, when the format is known.
Error CameraCore::SetUserBuffers(unsigned char* memory, int size, int count) {
    const VelGuid guid = CurrentGuid();
    ORLEX_FAULT_POINT(Operation::CameraSetUserBuffers, &guid);
    const std::string args =
        "(size " + std::to_string(size) + ", nNumBuffers " + std::to_string(count) + ")";
    if (size < 0 || count < 0) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetUserBuffers: a negative size or count " + args);
    }
    if (memory == nullptr && (size != 0 || count != 0)) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetUserBuffers: pMemBuffers is null but buffers are given " + args);
    }
    if (memory != nullptr && (size == 0 || count == 0)) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetUserBuffers: no buffer in the memory given " + args);
    }
    // Negative counts were refused above, so the cast keeps the value.
    if (static_cast<uint32_t>(count) > kMaxBuffers) {
        return ORLEX_ERROR(
            ErrorType::InvalidParameter,
            "SetUserBuffers: more than " + std::to_string(kMaxBuffers) + " buffers " + args);
    }
    // A control operation: it waits for a StopCapture still stopping the stream, so that the
    // stream never writes into buffers the caller may free once this returns.
    Lock lock(m_mutex);
    if (Error e = BeginControl(lock, CameraOp::SetUserBuffers); e != ErrorType::Ok) {
        return e;
    }
    // Nor does a retrieval still copy out of them.
    WaitForCopiesLocked(lock);
    m_userMemory = memory;
    m_userSize = static_cast<uint32_t>(size);
    m_userCount = static_cast<uint32_t>(count);
    // Drops a pool whose slots point into the former user memory, and any pool at all when new
    // memory is given. A pool over an allocated block or lent frames is kept when null is passed,
    // as StartCapture may reuse it.
    if (m_pool && ((m_pool->owned == nullptr && !m_pool->lent) || memory != nullptr)) {
        m_pool.reset();
    }
    EndControl();
    return {};
}

// The caller gets a copy made under the mutex. The camera's presence is checked first, so after a
// loss the call fails instead of returning settings that no longer apply.
Error CameraCore::GetConfiguration(OrxConfig* config) {
    if (config == nullptr) {
        return NullArgument(CameraOp::GetConfiguration, "pConfig");
    }
    const VelGuid guid = CurrentGuid();
    ORLEX_FAULT_POINT(Operation::CameraGetConfiguration, &guid);
    Lock lock(m_mutex);
    if (Error e = CheckPresent(CameraOp::GetConfiguration); e != ErrorType::Ok) {
        return e;
    }
    *config = m_config;
    return {};
}

// Merges the caller's settings into m_config, where several fields have a value that means "keep
// the current one". All refusals come before the first write, so a rejected call changes nothing.
Error CameraCore::SetConfiguration(const OrxConfig* config) {
    if (config == nullptr) {
        return NullArgument(CameraOp::SetConfiguration, "pConfig");
    }
    const VelGuid guid = CurrentGuid();
    ORLEX_FAULT_POINT(Operation::CameraSetConfiguration, &guid);
    // The checks and the writes use this one copy, so what is stored is what was checked, even if
    // the caller's structure changes meanwhile.
    const OrxConfig in = *config;
    if (in.grabTimeout < static_cast<int32_t>(GrabTimeout::Unspecified)) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetConfiguration: grabTimeout " + std::to_string(in.grabTimeout) +
                               " is neither milliseconds (0 and up) nor Infinite (-1) or "
                               "Unspecified (-2)");
    }
    // An enumeration variable can hold a number that names no mode, so the number itself is
    // checked.
    const auto mode = static_cast<int32_t>(in.grabMode);
    if (mode < 0 || mode > 2) {
        return ORLEX_ERROR(
            ErrorType::InvalidParameter,
            "SetConfiguration: grabMode " + std::to_string(mode) + " names no grab mode");
    }
    if (in.numBuffers > kMaxBuffers) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetConfiguration: numBuffers " + std::to_string(in.numBuffers) +
                               " is above the " + std::to_string(kMaxBuffers) + " allowed");
    }
    Lock lock(m_mutex);
    if (Error e = CheckPresent(CameraOp::SetConfiguration); e != ErrorType::Ok) {
        return e;
    }
    // Zero keeps the buffer count and Unspecified keeps the mode. Both are resolved before the
    // capture check, so that the time-out alone can be changed during a capture: numBuffers 0 with
    // 10 in force gives 10, which is no change.
    const uint32_t numBuffers = in.numBuffers != 0 ? in.numBuffers : m_config.numBuffers;
    const GrabMode grabMode =
        in.grabMode != GrabMode::Unspecified ? in.grabMode : m_config.grabMode;
    // The running capture's pool was built for this number of buffers, and the mode decides how
    // its ring is filled and emptied.
    if (m_state == CameraState::Capturing &&
        (numBuffers != m_config.numBuffers || grabMode != m_config.grabMode)) {
        return ORLEX_ERROR(ErrorType::IsochAlreadyStarted,
                           "SetConfiguration: numBuffers and grabMode cannot change while " +
                               Name() + " captures; call StopCapture first");
    }
    m_config.numBuffers = numBuffers;
    m_config.grabMode = grabMode;
    if (in.grabTimeout != static_cast<int32_t>(GrabTimeout::Unspecified)) {
        m_config.grabTimeout = in.grabTimeout;
    }
    if (in.numImageNotifications != 0) {
        m_config.numImageNotifications = in.numImageNotifications;
    }
    if (in.minNumImageNotifications != 0) {
        m_config.minNumImageNotifications = in.minNumImageNotifications;
    }
    // This field has no value that means "keep", so it is stored as given; the same goes for the
    // two register settings below.
    m_config.highPerformanceRetrieveBuffer = in.highPerformanceRetrieveBuffer;
    if (in.isochBusSpeed != BusSpeed::Any) {
        m_config.isochBusSpeed = in.isochBusSpeed;
    }
    if (in.asyncBusSpeed != BusSpeed::Any) {
        m_config.asyncBusSpeed = in.asyncBusSpeed;
    }
    if (in.bandwidthAllocation != BandwidthAllocation::Unspecified) {
        m_config.bandwidthAllocation = in.bandwidthAllocation;
    }
    m_config.registerTimeoutRetries = in.registerTimeoutRetries;
    m_config.registerTimeout = in.registerTimeout;
    return {};
}

// The mutex is held across the session call, so no other thread can take the session away during
// it. Whatever the session reports as an error keeps its type and becomes the cause.
Error CameraCore::GetCameraInfo(CameraInfo* info) {
    if (info == nullptr) {
        return NullArgument(CameraOp::GetCameraInfo, "pCameraInfo");
    }
    const VelGuid guid = CurrentGuid();
    ORLEX_FAULT_POINT(Operation::CameraGetCameraInfo, &guid);
    Lock lock(m_mutex);
    if (Error e = CheckPresent(CameraOp::GetCameraInfo); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = m_session->GetCameraInfo(info); e != ErrorType::Ok) {
        return ORLEX_ERROR(e.GetType(), "GetCameraInfo: " + Name() + " gave no description", &e);
    }
    return {};
}

// The state is not checked, so the counters can still be read after a stop, a loss or a
// disconnect. They last until Connect opens a session or StartCapture gets as far as starting the
// stream.
Error CameraCore::GetStreamCounters(StreamCounters* counters) {
    if (counters == nullptr) {
        return NullArgument(CameraOp::GetStreamCounters, "pCounters");
    }
    Lock lock(m_mutex);
    *counters = m_counters;
    return {};
}

// Counts a frame as produced and finds it a slot, a free one if possible. With none free, a
// dropping mode gives up the oldest waiting frame, while BufferFrames gives up the new one: with
// 10 buffers and nothing retrieved, frames 1 to 10 are kept and the 11th is dropped. The signed
// 64-bit result keeps -1 apart from an index. The caller sets the slot's new state.
int64_t CameraCore::TakeSlotLocked(Pool& pool, uint32_t blockId) {
    ++m_counters.framesProduced;
    m_counters.lastBlockId = blockId;
    // Buffers are taken in turn, starting after the one taken last.
    const size_t n = pool.slots.size();
    // Starting at k = 1 tries the slot used last at the very end: with 4 slots and lastTaken 2 the
    // order is 3, 0, 1, 2.
    for (size_t k = 1; k <= n; ++k) {
        const size_t i = (pool.lastTaken + k) % n;
        if (pool.slots[i].state == Slot::State::Free) {
            pool.lastTaken = i;
            return static_cast<int64_t>(i);
        }
    }
    if (IsDropMode(m_config.grabMode) && pool.count > 0) {
        // DropFrames: the oldest waiting frame is overwritten.
        const uint32_t index = pool.Pop();
        ++m_counters.framesDropped;
        // The old loan goes back now, because the caller puts the new frame's address and loan
        // into the same slot.
        if (pool.lent) {
            pool.slots[index].data = nullptr;
            pool.slots[index].loan.Release();
        }
        return index;
    }
    ++m_counters.framesDropped;
    return -1;
}

// First half of taking in a frame by copy: the stream writes to the address returned, then calls
// EndFrame. Null means there is no room for the frame. Outside a capture it is not even counted.
uint8_t* CameraCore::BeginFrame(uint32_t blockId) {
    Lock lock(m_mutex);
    m_streamThread = std::this_thread::get_id();
    if (m_state != CameraState::Capturing || !m_pool) {
        return nullptr;
    }
    if (m_pool->lent) {
        // A lent pool has no memory to write into.
        ++m_counters.framesProduced;
        ++m_counters.framesDropped;
        return nullptr;
    }
    const int64_t index = TakeSlotLocked(*m_pool, blockId);
    if (index < 0) {
        return nullptr;
    }
    m_pool->slots[index].state = Slot::State::Filling;
    // EndFrame finds the slot again through these two members, so only one frame can be in the
    // making at a time. The reference keeps the pool alive if Disconnect resets m_pool while the
    // stream is still writing.
    m_filling = index;
    m_fillingPool = m_pool;
    return m_pool->slots[index].data;
}

// Second half of BeginFrame. The filled slot goes on to DeliverLocked, unless the capture ended or
// another pool took over while the frame was being written; then the frame is dropped.
void CameraCore::EndFrame(uint8_t* buffer, const FrameInfo& info) {
    // Declared before the lock: when this is the last reference (the camera object was
    // destroyed from the callback), the core goes after the lock is released.
    std::shared_ptr<CameraCore> self;
    std::shared_ptr<Pool> pool;
    Lock lock(m_mutex);
    // Moved, not copied: a reference left in the member would keep BuildPoolLocked from reusing
    // the pool.
    pool = std::move(m_fillingPool);
    if (m_filling < 0 || !pool) {
        return;
    }
    const auto index = static_cast<uint32_t>(m_filling);
    m_filling = -1;
    Slot& slot = pool->slots[index];
    if (slot.data != buffer) {
        return;
    }
    if (m_state != CameraState::Capturing || pool != m_pool) {
        ReleaseSlotLocked(pool, index);
        ++m_counters.framesDropped;
        return;
    }
    DeliverLocked(lock, pool, index, info, self);
}

// Takes in a frame that stays in the stream's memory: the slot stores the address and the loan,
// and no pixel is copied unless user buffers are set. Frames arriving outside a capture go back
// uncounted.
void CameraCore::LendFrame(uint8_t* data, uint32_t size, const FrameInfo& info,
                           FrameRelease release) {
    // Declared before the lock, as in EndFrame; `release` goes back after the lock, at return.
    std::shared_ptr<CameraCore> self;
    std::shared_ptr<Pool> pool;
    Lock lock(m_mutex);
    m_streamThread = std::this_thread::get_id();
    if (m_state != CameraState::Capturing || !m_pool) {
        return;
    }
    if (size != m_pool->frameSize) {
        // Not a frame of the format the pool was made for.
        ++m_counters.framesProduced;
        ++m_counters.framesDropped;
        return;
    }
    if (!m_pool->lent) {
        // User buffers: the frame is copied into one at once.
        lock.unlock();
        FrameSink::LendFrame(data, size, info, std::move(release));
        return;
    }
    pool = m_pool;
    const int64_t index = TakeSlotLocked(*pool, info.blockId);
    if (index < 0) {
        return;
    }
    Slot& slot = pool->slots[index];
    slot.data = data;
    slot.loan = std::move(release);
    DeliverLocked(lock, pool, static_cast<uint32_t>(index), info, self);
}

// Read without the mutex. Relaxed order is enough, as the number stands alone and announces no
// other data.
uint32_t CameraCore::FrameCapacity() {
    return m_frameCapacity.load(std::memory_order_relaxed);
}

// Also read without the mutex, so the answer can be out of date by the time a frame arrives.
// DeliverLocked decides by m_callback itself, under the mutex.
bool CameraCore::HandsFramesToCallback() {
    return m_hasCallback.load(std::memory_order_relaxed);
}

// Takes a filled slot to the callback or into the ring. The mutex may be held or free on return,
// so callers must touch no guarded state afterwards. self is the caller's variable, declared ahead
// of its lock, so that the core is not destroyed while its own mutex is held.
void CameraCore::DeliverLocked(Lock& lock, const std::shared_ptr<Pool>& pool, uint32_t index,
                               const FrameInfo& info, std::shared_ptr<CameraCore>& self) {
    Slot& slot = pool->slots[index];
    slot.info = info;
    // Metadata that came with the frame is preferred. Otherwise it is parsed from the pixel bytes,
    // here, while the slot still holds their address.
    slot.metadata = info.hasMetadata ? info.metadata
                                     : ParseEmbedded(slot.data, pool->frameSize, m_embeddedMask);
    if (m_callback != nullptr) {
        // Keeps the core alive through the callback, which may destroy the camera object. The
        // result is null once the last owner has let go, and then no callback is started.
        self = weak_from_this().lock();
        if (!self) {
            ReleaseSlotLocked(pool, index);
            ++m_counters.framesDropped;
            return;
        }
        // Copied, because SetCallback may replace both members while the mutex is free.
        const ImageEventCallback callback = m_callback;
        const void* const data = m_callbackData;
        slot.state = Slot::State::Taken;
        ++m_counters.framesDelivered;
        const StreamFormat& f = pool->format;
        Image* image = slot.image.get();
        if (pool->lent) {
            // The callback sees the lent frame in place; it goes back once the image and every
            // holder of its storage let go.
            if (std::shared_ptr<unsigned char> storage =
                    LentStorage(slot.data, std::move(slot.loan));
                storage == nullptr ||
                image->TakeStorage(std::move(storage), pool->frameSize) != ErrorType::Ok) {
                ReleaseSlotLocked(pool, index);
                --m_counters.framesDelivered;
                ++m_counters.framesDropped;
                return;
            }
            (void)image->SetDimensions(f.rows, f.cols, f.stride, f.pixelFormat, f.bayerTileFormat);
        } else {
            // A callback may have changed the camera's image; it is made whole again.
            unsigned int rows = 0, cols = 0, stride = 0;
            PixelFormat pf{};
            BayerTileFormat bt{};
            image->GetDimensions(&rows, &cols, &stride, &pf, &bt);
            if (image->GetData() != slot.data || rows != f.rows || cols != f.cols ||
                stride != f.stride || pf != f.pixelFormat || bt != f.bayerTileFormat) {
                slot.image =
                    std::make_unique<Image>(f.rows, f.cols, f.stride, slot.data, pool->frameSize,
                                            f.pixelFormat, f.bayerTileFormat);
                image = slot.image.get();
            }
        }
        (void)image->SetBlockId(info.blockId);
        image->SetTimeStamp(info.timeStamp);
        image->SetMetadata(slot.metadata);
        (void)image->SetReceivedDataSize(info.receivedSize);
        // Set before the mutex is let go, so that a SetCallback entering from now on knows it has
        // to wait for this callback to end.
        m_inCallback = true;
        lock.unlock();
        // Runs without the mutex, so the callback can call back into the core. It also holds up
        // the stream's thread until it returns.
        callback(image, data);
        if (pool->lent) {
            (void)image->ReleaseBuffer();
        }
        lock.lock();
        m_inCallback = false;
        ++m_callbacksEnded;
        m_cv.notify_all();
        // m_pool may be another pool by now; the local reference keeps this one valid. Below, with
        // 4 slots and index 0, lastTaken becomes 3 and the next search starts at 0. Adding the
        // size before subtracting 1 keeps the unsigned sum from wrapping below zero.
        ReleaseSlotLocked(pool, index);
        // The next frame goes into this buffer again: it is warm in this thread's cache. (A
        // buffer released by a retrieval on another core is better left cold.)
        pool->lastTaken = (index + pool->slots.size() - 1) % pool->slots.size();
        return;
    }
    // As a result at most one frame waits in a dropping mode, while under BufferFrames each slot
    // can hold one.
    if (IsDropMode(m_config.grabMode)) {
        // DropFrames hands out the newest frame only: every older one waiting is dropped.
        while (pool->count > 0) {
            ReleaseSlotLocked(pool, pool->Pop());
            ++m_counters.framesDropped;
        }
    }
    slot.state = Slot::State::Ready;
    pool->Push(index);
    // Woken after the lock is let go of, so that a waiting retrieval does not wake only to
    // wait for the lock. The core outlives this: the stream's sink calls end before it goes.
    lock.unlock();
    m_cv.notify_all();
}

// The stream's report that it has ended for good. In Disconnected or Lost it is ignored, so the
// first reason is kept and a late report does not undo a disconnect.
void CameraCore::StreamEnded(const Error& reason) {
    Lock lock(m_mutex);
    if (m_state == CameraState::Capturing || m_state == CameraState::Connected) {
        EnterLost(reason);
    }
}

// Returns true only to the call that made the change to Lost. Of two calls in a row the second
// gets false, so a caller can tell whether the loss was already known.
bool CameraCore::LoseControl(const Error& why) {
    Lock lock(m_mutex);
    if (m_state != CameraState::Connected && m_state != CameraState::Capturing) {
        return false;
    }
    EnterLost(why);
    return true;
}

// Tells whether an event name can be registered, without registering it. A null name passes as
// soon as the camera is connected.
Error CameraCore::CheckEventName(const char* name) {
    Lock lock(m_mutex);
    if (m_state != CameraState::Connected && m_state != CameraState::Capturing) {
        return ORLEX_ERROR(ErrorType::NotConnected,
                           "event registration: the camera object is not connected");
    }
    // A GigE camera object reports its heartbeat lapse itself.
    const bool driverEvent = name != nullptr && IsGigELocked() &&
                             std::string_view(name) == GigECamera::kHeartbeatLapseEvent;
    // The GigE heartbeat event is accepted without asking the session. The session pointer can be
    // used here, because both states admitted above have one.
    if (name != nullptr && !driverEvent && !m_session->HasEvent(name)) {
        return ORLEX_ERROR(ErrorType::NotFound,
                           "event registration: " + Name() + " has no event named '" + name + "'");
    }
    return {};
}

// Only the connection is checked here; whether the name exists is CheckEventName's question. The
// mutex is held across the call, so the session cannot be taken away during it.
Error CameraCore::EnableEventNotification(const char* name) {
    Lock lock(m_mutex);
    if (m_state != CameraState::Connected && m_state != CameraState::Capturing) {
        return ORLEX_ERROR(ErrorType::NotConnected,
                           "event registration: the camera object is not connected");
    }
    return m_session->EnableEventNotification(name);
}

}  // namespace Orlex::detail
