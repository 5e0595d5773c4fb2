#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <Orlex/CameraBase.h>
#include <Orlex/Transport.h>

namespace Orlex::detail {

// The states of one camera; the transitions are checked in CameraCore::Admit alone.
enum class CameraState {
    Disconnected,  // no session
    Connected,     // a session, no stream
    Capturing,     // a session and its stream
    Lost,          // the device left while connected; only Disconnect and Connect help
};

// The operations Admit judges.
enum class CameraOp {
    Connect,
    Disconnect,
    SetCallback,
    StartCapture,
    StopCapture,
    RetrieveBuffer,
    WaitForBufferEvent,
    SetUserBuffers,
    GetConfiguration,
    SetConfiguration,
    GetCameraInfo,
    GetStreamCounters,
};

// One frame buffer of the pool.
struct Slot {
    // Taken: handed to a retrieval or to the image callback.
    enum class State { Free, Filling, Ready, Taken };
    // The frame: in the pool's memory, in the user's buffer, or in memory the stream lent.
    uint8_t* data = nullptr;
    // Gives a lent frame back to the stream; empty for frames in the pool's or the user's memory.
    FrameRelease loan;
    State state = State::Free;
    FrameInfo info;
    ImageMetadata metadata;  // the embedded image information read from the frame
    // The camera's view of `data` handed to image callbacks; rebuilt when a callback changed it.
    std::unique_ptr<Image> image;
};

// The frame buffers of one capture and the queue of frames waiting to be retrieved: a ring of
// slot indices, oldest first. Replaced as a whole when the format or the buffers change; a
// retrieval or a callback that holds a slot keeps its pool alive. A lent pool's slots hold the
// frames the stream lends (FrameSink::LendFrame) instead of memory of their own: a slot holds
// its frame from its arrival until it is retrieved, dropped or the pool goes.
struct Pool {
    StreamFormat format;
    uint32_t frameSize = 0;
    std::unique_ptr<uint8_t[]> owned;  // the camera's own memory; null with user buffers or lent
    bool lent = false;
    std::vector<Slot> slots;
    std::vector<uint32_t> ring;  // capacity slots.size()
    size_t head = 0;
    size_t count = 0;
    size_t lastTaken = 0;  // the slot the stream took last

    void Push(uint32_t slot) {
        ring[(head + count) % ring.size()] = slot;
        ++count;
    }
    void PushFront(uint32_t slot) {
        head = (head + ring.size() - 1) % ring.size();
        ring[head] = slot;
        ++count;
    }
    uint32_t Pop() {
        const uint32_t slot = ring[head];
        head = (head + 1) % ring.size();
        --count;
        return slot;
    }
};

// The shared state of one camera object: session, state machine, configuration, buffer pool
// and the frame sink its stream writes into. Held by shared pointer so that a call blocked in
// RetrieveBuffer, or a callback running on the stream thread, keeps it alive while the camera
// object is destroyed.
//
// Locking: `m_mutex` guards every field. Operations that start, stop or replace the stream
// (the control operations) also take the `m_busy` flag for their whole run, and drop the mutex
// while the stream starts or stops, since the stream thread takes the mutex in the sink calls.
class CameraCore final : public FrameSink, public std::enable_shared_from_this<CameraCore> {
  public:
    explicit CameraCore(bool gigEOnly) : m_gigEOnly(gigEOnly) {}
    ~CameraCore() override;

    Error Connect(const VelGuid* guid);
    Error Disconnect();
    bool IsConnected();
    Error SetCallback(ImageEventCallback callback, const void* data);
    Error StartCapture(ImageEventCallback callback, const void* data);
    Error StopCapture();
    Error RetrieveBuffer(Image* image, CameraOp op);
    Error WaitForBufferEvent(Image* image, unsigned int eventNumber);
    Error SetUserBuffers(unsigned char* memory, int size, int count);
    Error GetConfiguration(OrxConfig* config);
    Error SetConfiguration(const OrxConfig* config);
    Error GetCameraInfo(CameraInfo* info);
    Error GetStreamCounters(StreamCounters* counters);
    // Runs `body` with the session of the connected camera, under the camera's lock (defined
    // with the controls, native/camera/src/controls/). `operation` names the caller in errors.
    Error WithSession(const char* operation, const std::function<Error(Session&)>& body);
    // Register reads and writes of the controls that failed since the camera object was made
    // or since ResetStats.
    struct RegisterFailures {
        uint32_t reads = 0;
        uint32_t writes = 0;
    };
    RegisterFailures& FailuresLocked() { return m_regFailures; }
    uint64_t FramesDroppedLocked() const { return m_counters.framesDropped; }
    // The connected camera no longer takes this object's commands (a GigE camera dropped its
    // control privilege): from now on every call fails with `why` until Disconnect or Connect.
    // False when not connected.
    bool LoseControl(const Error& why);
    // Whether the connected camera is a GigE Vision camera.
    bool IsGigELocked() const { return m_interface == InterfaceType::GigE; }
    // Reads which embedded values the camera stamps (controls module).
    void RefreshEmbeddedLocked();
    // The camera object is going: disconnect and wake every waiting call.
    void Shutdown();
    // The identifier of the connected device; zero when none.
    VelGuid ConnectedGuid() const { return CurrentGuid(); }
    // Ok when the connected camera reports events named `name` (null: events without a
    // name); NotConnected or NotFound otherwise.
    Error CheckEventName(const char* name);
    // Switches on the connected device's notification of the events named `name` (all its
    // events when null), where the device has such a switch.
    Error EnableEventNotification(const char* name);

    // FrameSink, called on the stream thread.
    uint8_t* BeginFrame(uint32_t blockId) override;
    void EndFrame(uint8_t* buffer, const FrameInfo& info) override;
    // A lent frame takes a slot of a lent pool as BeginFrame would; with user buffers it is
    // copied into one at once.
    void LendFrame(uint8_t* data, uint32_t size, const FrameInfo& info,
                   FrameRelease release) override;
    uint32_t FrameCapacity() override;
    bool HandsFramesToCallback() override;
    void StreamEnded(const Error& reason) override;

  private:
    using Lock = std::unique_lock<std::mutex>;

    // The identifier of the connected device (zero when none), read under the lock; fault
    // points are checked before the lock is taken for the operation itself.
    VelGuid CurrentGuid() const {
        Lock lock(m_mutex);
        return m_guid;
    }

    // Whether the caller is the image callback, on the stream thread. Only while the callback
    // runs: the identifier of a stream thread that has ended may be given to another thread.
    bool InCallbackLocked() const {
        return m_inCallback && std::this_thread::get_id() == m_streamThread;
    }
    // The state machine: whether `op` may run in the current state, and the error if not.
    Error Admit(CameraOp op) const;
    // Waits until no other control operation runs, then marks one running. Refused on the
    // stream thread while another control operation runs, since that one may be waiting for
    // the stream thread.
    Error BeginControl(Lock& lock, CameraOp op);
    void EndControl();
    // Checks that the device is still there; moves to Lost when it is not.
    Error CheckPresent(CameraOp op);
    void EnterLost(const Error& reason);
    // Ends capture: wakes waiters with `why`, and detaches the stream from the session, which
    // the caller stops with the lock released.
    void EndCaptureLocked(const Error& why);
    // Waits until no RetrieveBuffer copies out of a buffer, so that the application may reuse
    // its own buffers once the stop, disconnect or destruction returns.
    void WaitForCopiesLocked(Lock& lock);
    // Frees a slot; a lent frame in it goes back to the stream.
    void ReleaseSlotLocked(const std::shared_ptr<Pool>& pool, uint32_t slot);
    // RetrieveBuffer into an image without memory: the image takes the lent frame's memory.
    // Called without the lock; on failure the frame goes back to the stream, counted as dropped.
    Error TakeLentFrame(Image* image, CameraOp op, uint8_t* data, FrameRelease loan,
                        const StreamFormat& format, const FrameInfo& info,
                        const ImageMetadata& metadata);
    // Counts frame `blockId` and picks the slot it goes into: a free one, else in DropFrames the
    // oldest waiting frame's; -1 (the frame dropped) when there is none.
    int64_t TakeSlotLocked(Pool& pool, uint32_t blockId);
    // Hands the frame in slot `index` on: to the image callback, or into the queue of frames
    // waiting to be retrieved. `self` keeps the core alive past the callback; the caller
    // declares it before its lock, and does nothing after this, which may let go of the lock.
    void DeliverLocked(Lock& lock, const std::shared_ptr<Pool>& pool, uint32_t index,
                       const FrameInfo& info, std::shared_ptr<CameraCore>& self);
    Error BuildPoolLocked(const StreamFormat& format);
    void DefaultConfigLocked();
    std::string Name() const;

    const bool m_gigEOnly;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;  // frames arrived, capture ended, control operation done
    CameraState m_state = CameraState::Disconnected;
    bool m_busy = false;
    bool m_shutdown = false;
    Error m_lostReason;  // why the camera is Lost
    std::unique_ptr<Session> m_session;
    VelGuid m_guid;
    uint32_t m_serial = 0;
    InterfaceType m_interface = InterfaceType::Unknown;
    OrxConfig m_config;

    ImageEventCallback m_callback = nullptr;
    const void* m_callbackData = nullptr;
    bool m_inCallback = false;      // the stream thread runs the image callback now
    uint64_t m_callbacksEnded = 0;  // image callback calls that have returned

    unsigned char* m_userMemory = nullptr;
    uint32_t m_userSize = 0;
    uint32_t m_userCount = 0;

    std::shared_ptr<Pool> m_pool;
    // The slots of the pool last built when it is lent, else 0: FrameCapacity, which sessions
    // ask while they hold locks of their own, so it takes no lock.
    std::atomic<uint32_t> m_frameCapacity{0};
    // Whether an image callback is bound (m_callback not null), for HandsFramesToCallback.
    std::atomic<bool> m_hasCallback{false};
    // The slot the stream writes into and its pool, kept from BeginFrame to EndFrame so that
    // the memory stays while the stream writes, whatever happens to m_pool meanwhile.
    std::shared_ptr<Pool> m_fillingPool;
    uint32_t m_copying = 0;  // RetrieveBuffer calls copying out of a buffer now
    int64_t m_filling = -1;
    uint64_t m_captureRun = 0;  // counts StartCapture; a waiter whose run ended stops waiting
    // Why the last capture ended, for the waiters it woke. Kept through the next StartCapture:
    // a waiter may wake only after it.
    Error m_endReason;
    std::thread::id m_streamThread;
    StreamCounters m_counters;
    uint32_t m_embeddedMask = 0;  // EMBEDDED_CTRL as last read: which values frames carry
    RegisterFailures m_regFailures;
};

// The embedded image information stamped from byte 0 of `frame` (`mask` as EMBEDDED_CTRL says
// which values are there); a value not stamped is 0.
ImageMetadata ParseEmbedded(const uint8_t* frame, uint32_t size, uint32_t mask);

}  // namespace Orlex::detail
