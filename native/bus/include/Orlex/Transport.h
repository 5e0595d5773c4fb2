#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Export.h>
#include <Orlex/Records.h>
#include <Orlex/TopologyNode.h>
#include <Orlex/VelGuid.h>

// The interface between the device model and the buses it reaches. A transport finds devices and
// opens sessions to them; BusManager and the camera classes reach devices only through it. The
// simulated bus is always registered; other transports (GigE Vision, ...) add themselves.
namespace Orlex {

namespace detail {
class ControlModel;
}

// What a transport reports about one device it found.
struct DeviceDescription {
    VelGuid guid;
    bool isCamera = false;
    InterfaceType interfaceType = InterfaceType::Unknown;
    uint32_t serialNumber = 0;  // 0 for devices that are not cameras
    std::string modelName;
    std::string vendorName;
    std::string sensorInfo;
    std::string sensorResolution;
    std::string firmwareVersion;
    std::string firmwareBuildTime;
    bool isColorCamera = false;
    BayerTileFormat bayerTileFormat = BayerTileFormat::None;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    // GigE only; zero elsewhere.
    std::array<uint8_t, 6> macAddress{};
    std::array<uint8_t, 4> ipAddress{};
    std::array<uint8_t, 4> subnetMask{};
    std::array<uint8_t, 4> defaultGateway{};
};

struct CameraInfo;

// Geometry and pixel format of the frames a session's stream produces. Fixed while it runs.
struct StreamFormat {
    uint32_t rows = 0;
    uint32_t cols = 0;
    uint32_t stride = 0;  // bytes from one row to the next
    PixelFormat pixelFormat = PixelFormat::PixelFormatMono8;
    BayerTileFormat bayerTileFormat = BayerTileFormat::None;
    // Bytes of one frame.
    uint64_t FrameSize() const { return static_cast<uint64_t>(rows) * stride; }
};

// What a stream reports with each completed frame.
struct FrameInfo {
    uint32_t blockId = 0;  // the device's frame counter: 1 for the first frame, +1 per frame
    TimeStamp timeStamp;
    uint32_t receivedSize = 0;  // bytes written; short of FrameSize() when packets were lost
    // The frame's embedded values, when the stream parsed them itself (from chunk data);
    // otherwise the camera object reads them from the frame's first bytes.
    bool hasMetadata = false;
    ImageMetadata metadata;
};

// GigE: what the receiving side of a packetised stream counted since the session opened.
struct PacketCounters {
    uint64_t resendRequested = 0;   // packets asked again from the camera
    uint64_t resendReceived = 0;    // of those, packets that then arrived
    uint64_t lost = 0;              // packets missing from the frames delivered
    uint64_t framesIncomplete = 0;  // frames delivered with packets missing
};

// Gives a lent frame's memory back to the stream that lent it (FrameSink::LendFrame). Runs its
// hook exactly once: when Release is called or, failing that, when the handle is destroyed.
// The hook may run on any thread and must not call into the sink. Move-only.
class ORLEX_API FrameRelease {
  public:
    using Hook = void (*)(void* owner, void* frame) noexcept;
    FrameRelease() = default;
    FrameRelease(Hook hook, void* owner, void* frame)
        : m_hook(hook), m_owner(owner), m_frame(frame) {}
    FrameRelease(FrameRelease&& other) noexcept
        : m_hook(other.m_hook), m_owner(other.m_owner), m_frame(other.m_frame) {
        other.m_hook = nullptr;
    }
    FrameRelease& operator=(FrameRelease&& other) noexcept {
        if (this != &other) {
            Release();
            m_hook = other.m_hook;
            m_owner = other.m_owner;
            m_frame = other.m_frame;
            other.m_hook = nullptr;
        }
        return *this;
    }
    FrameRelease(const FrameRelease&) = delete;
    FrameRelease& operator=(const FrameRelease&) = delete;
    ~FrameRelease() { Release(); }
    // Whether the hook is still to run.
    explicit operator bool() const { return m_hook != nullptr; }
    void Release() noexcept {
        if (const Hook hook = m_hook) {
            m_hook = nullptr;
            hook(m_owner, m_frame);
        }
    }

  private:
    Hook m_hook = nullptr;
    void* m_owner = nullptr;
    void* m_frame = nullptr;
};

// Where a session's stream delivers frames. Frame calls come one at a time, from a thread of
// the stream's (not always the same one: a stream may lend frames for an image callback from
// another thread than its receiver's). A frame comes either written into the sink's memory
// (BeginFrame, then EndFrame when BeginFrame gave memory) or lent in the stream's own memory
// (LendFrame).
class ORLEX_API FrameSink {
  public:
    virtual ~FrameSink();
    // Memory for frame `blockId`, at least FrameSize() bytes, or null when the sink has none
    // free: the stream then skips the frame (the sink counts it as dropped).
    virtual uint8_t* BeginFrame(uint32_t blockId) = 0;
    // The frame begun last is written.
    virtual void EndFrame(uint8_t* buffer, const FrameInfo& info) = 0;
    // A complete frame of `size` bytes (FrameSize() of the stream's format) at `data`, in memory
    // the stream owns. The sink reads it, may hand it on without a copy (into an image, whose
    // readers may also write it), and gives it back with `release` once nothing uses it any
    // more, which may be long after this call and after the stream has stopped or the session is
    // gone; until then the stream does not touch that memory. The default copies the frame
    // through BeginFrame and EndFrame and releases it at once.
    virtual void LendFrame(uint8_t* data, uint32_t size, const FrameInfo& info,
                           FrameRelease release);
    // How many frames the sink may hold at once (its buffers), so that a stream that lends
    // frames keeps more than that and goes on receiving while the sink holds them. Asked by
    // StartStream on its caller's thread, and answered without taking the sink's locks. The
    // default holds none beyond the call.
    virtual uint32_t FrameCapacity();
    // Whether the sink hands its frames to an application callback now, which may take long:
    // a stream whose receiver must not wait then lends the frames from a thread of its own.
    // Read on the stream's thread for each frame, without the sink's locks. Default: no.
    virtual bool HandsFramesToCallback();
    // The stream stopped by itself and calls nothing more (frames it lent may still come back
    // later); `reason` says why (the device left).
    virtual void StreamEnded(const Error& reason) = 0;
};

// One open connection to a device: register and memory access at the device's own addresses,
// the camera description and one image stream. A session whose device has gone answers every
// call with an error whose cause says so, and its running stream ends (StreamEnded).
// Sessions are used by one camera object. Calls may come from several threads at once, but
// StartStream, StopStream and the session's destruction never overlap one another.
class ORLEX_API Session {
  public:
    virtual ~Session();
    virtual VelGuid Guid() const = 0;
    // Ok while the device can be reached; afterwards the error that says it is gone.
    virtual Error Status() = 0;
    virtual Error ReadRegister(uint64_t address, uint32_t* value) = 0;
    virtual Error WriteRegister(uint64_t address, uint32_t value) = 0;
    virtual Error ReadMemory(uint64_t address, std::span<uint8_t> out) = 0;
    virtual Error WriteMemory(uint64_t address, std::span<const uint8_t> in) = 0;
    // Fills the camera description; `info` holds its defaults on entry.
    virtual Error GetCameraInfo(CameraInfo* info) = 0;
    // The format the stream produces now.
    virtual Error GetStreamFormat(StreamFormat* format) = 0;
    // Starts the stream: from now on the stream's thread delivers frames to `sink` until
    // StopStream or until the device leaves. IsochAlreadyStarted when a stream of this device
    // runs already.
    virtual Error StartStream(FrameSink* sink) = 0;
    // Whether the stream delivers its frames lent (FrameSink::LendFrame) rather than written
    // into the sink's memory, so that the sink needs no frame memory of its own. The default
    // writes into the sink's memory.
    virtual bool LendsFrames() const;
    // Stops the stream. When it returns the sink is called no more, except when it is called
    // from inside a sink call on the stream's own thread: the stream then ends as soon as that
    // call returns. Stopping a stream that does not run does nothing.
    virtual void StopStream() = 0;
    // Whether the device's firmware reports events named `name`; its events are posted to the
    // event queue (Orlex/Events.h) under the device's identifier. The default has none.
    virtual bool HasEvent(std::string_view name) const;
    // Switches on the device's notification of the events named `name`, or of all its events
    // when `name` is null, where the device has such a switch; called when such events are
    // registered. The default has none and answers Ok.
    virtual Error EnableEventNotification(const char* name);
    // GigE: the size in bytes of the stream channel's test packet (fired by writing its packet
    // size register with the fire-test bit) if it reached the host since the last firing; 0 when
    // it was lost on the way. The default has no stream channel and answers NotSupported.
    virtual Error TakeTestPacket(uint32_t* bytes);
    // GigE: how the stream's receiver treats lost packets (GigEConfig: whether it asks them
    // again, how often per packet at most, how many per frame at most), and what it counted.
    // Takes effect from the next frame. The defaults have no packetised stream and answer
    // NotSupported.
    virtual Error SetPacketResend(const GigEConfig& config);
    virtual Error GetPacketCounters(PacketCounters* counters);
    // The controls of a device whose firmware names features rather than offering the IIDC
    // registers, owned by the session; null (the default) for register-based devices.
    virtual detail::ControlModel* FeatureControls();
};

// A bus, or a family of devices reached the same way. Implementations are called from any
// thread and must guard their own state.
class ORLEX_API Transport {
  public:
    virtual ~Transport();
    // A short name for messages ("sim", "gige").
    virtual std::string_view Name() const = 0;
    // Appends every device present now, cameras and other nodes, in a stable order.
    virtual Error EnumerateDevices(std::vector<DeviceDescription>* devices) = 0;
    // Opens a session to a device of this transport; NotFound when it has no such device.
    virtual Error OpenSession(const VelGuid& guid, std::unique_ptr<Session>* session) = 0;
    // Whether the host lets this transport reach `device` as it should: Ok, or
    // IncompatibleDriver with a description of the setting to change. Only reads host
    // settings. The default has nothing to check and answers Ok.
    virtual Error CheckDriver(const DeviceDescription& device);
    // What serves `device` on the host (a network interface, a device node); the default is the
    // transport's Name().
    virtual Error GetDriverDeviceName(const DeviceDescription& device, std::string* name);
    // Resets the bus of device `guid` and posts its bus reset event (Orlex/Events.h); NotFound
    // when the transport has no such device. The default has no buses to reset.
    virtual Error ResetBus(const VelGuid& guid);
    // Resets every bus of the transport, posting one bus reset per bus, and announces the
    // devices that came or went without notice. The default does nothing.
    virtual Error Rescan();
    // Appends the transport's buses, with the devices below them, to the computer node.
    // The default appends nothing.
    virtual Error AppendTopology(TopologyNode* computer);
    // Link and port queries of device `guid`: NotFound when the transport has no such device,
    // NotSupported when the device is not on a bus of that kind. The defaults answer
    // NotSupported. PHY registers: addresses 0-7 are the base registers, 8-15 the page `page`
    // of port `port`; values are 8 bits.
    virtual Error ReadPhyRegister(const VelGuid& guid, unsigned int page, unsigned int port,
                                  unsigned int address, unsigned int* value);
    virtual Error WritePhyRegister(const VelGuid& guid, unsigned int page, unsigned int port,
                                   unsigned int address, unsigned int value);
    virtual Error GetUsbLinkInfo(const VelGuid& guid, unsigned int* value);
    virtual Error GetUsbPortStatus(const VelGuid& guid, unsigned int* value);
    // Whether this process may control camera `guid` (false while another application does).
    // The default answers true.
    virtual Error IsCameraControlable(const VelGuid& guid, bool* controlable);
    // Gives the GigE camera with MAC address `mac` the current address `ip`, `mask` and
    // `gateway` (GigE Vision FORCEIP). NotFound when the transport has no such camera, which
    // is also the default's answer.
    virtual Error ForceIPAddress(const std::array<uint8_t, 6>& mac,
                                 const std::array<uint8_t, 4>& ip,
                                 const std::array<uint8_t, 4>& mask,
                                 const std::array<uint8_t, 4>& gateway);
};

// The process-wide list of transports that BusManager asks, in registration order; the
// simulated bus is always first. Thread-safe.
class ORLEX_API TransportRegistry {
  public:
    static void Register(std::shared_ptr<Transport> transport);
    static void Unregister(const Transport* transport);
    static std::vector<std::shared_ptr<Transport>> Transports();
    // The transport that reports device `guid`, and (when `description` is not null) what it
    // reports: NotFound when no transport does, LowLevelFailure when one cannot enumerate.
    static Error Find(const VelGuid& guid, std::shared_ptr<Transport>* transport,
                      DeviceDescription* description = nullptr);
};

// Switches the optional transports on or off: `list` is a comma-separated list of transport
// names ("sim", "aravis"); those named are on, the others off. The simulated bus is always on.
// InvalidParameter for an unknown name, NotSupported for a transport this build lacks. Without a
// call the list is the environment variable ORLEX_TRANSPORTS, read once; unset, only the
// simulated bus is on.
ORLEX_API Error EnableTransports(std::string_view list);

}  // namespace Orlex
