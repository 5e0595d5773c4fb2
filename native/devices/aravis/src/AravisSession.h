#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <Orlex/Transport.h>

#include "native/camera/src/controls/ControlModel.h"
#include "native/devices/aravis/src/AravisTransport.h"
#include "native/devices/aravis/src/MessageChannel.h"

typedef struct _GError GError;
typedef struct _ArvBuffer ArvBuffer;

namespace Orlex::aravis {

// An Error of `type` describing Aravis's `error` (which is freed); `what` says what was tried.
Error FromGError(ErrorType type, const std::string& what, GError* error);

class AravisSession;

// The chunk data a stream reads into each frame's metadata (FeatureControls::StreamChunks).
class ChunkReader;
// The embedded values of `buffer`'s chunks; false when the frame carries none.
bool ReadChunks(const ChunkReader& reader, ArvBuffer* buffer, ImageMetadata* metadata);

// The controls of a GenICam camera by standard feature name (SFNC), in the units of the
// simulated cameras: shutter in seconds (ExposureTime in microseconds), gain in decibels.
// Features the camera lacks read as not present.
class FeatureControls final : public detail::ControlModel, public detail::GigEImageControls {
  public:
    explicit FeatureControls(AravisSession& session) : m_session(session) {}
    detail::GigEImageControls* ImageControls() override { return this; }
    // Width, Height, OffsetX, OffsetY, PixelFormat, BinningHorizontal and BinningVertical.
    // Changes are refused while the stream runs.
    Error GetImageSettingsInfo(GigEImageSettingsInfo* info) override;
    Error GetImageSettings(GigEImageSettings* settings) override;
    Error SetImageSettings(const GigEImageSettings& settings) override;
    Error GetBinning(uint32_t* horizontal, uint32_t* vertical) override;
    Error SetBinning(uint32_t horizontal, uint32_t vertical) override;
    // Mode0 full resolution, Mode1 2 x 2 binning, Mode2 2 x 2 decimation, where the camera can.
    Error QueryImagingMode(Mode mode, bool* supported) override;
    Error GetImagingMode(Mode* mode) override;
    Error SetImagingMode(Mode mode) override;
    Error GetPropertyInfo(PropertyInfo* info) override;
    Error GetProperty(Property* prop) override;
    Error SetProperty(const Property& prop) override;
    Error GetGPIOPinDirection(uint32_t pin, uint32_t* direction) override;
    Error SetGPIOPinDirection(uint32_t pin, uint32_t direction) override;
    Error GetTriggerModeInfo(TriggerModeInfo* info) override;
    Error GetTriggerMode(TriggerMode* mode) override;
    Error SetTriggerMode(const TriggerMode& mode) override;
    Error FireSoftwareTrigger() override;
    Error GetStrobeInfo(StrobeInfo* info) override;
    Error GetStrobe(StrobeControl* strobe) override;
    Error SetStrobe(const StrobeControl& strobe) override;
    Error GetLUTInfo(LUTData* data) override;
    Error GetLUTBankInfo(uint32_t bank, bool* readable, bool* writable) override;
    Error GetActiveLUTBank(uint32_t* bank) override;
    Error SetActiveLUTBank(uint32_t bank) override;
    Error EnableLUT(bool on) override;
    Error GetLUTChannel(uint32_t bank, uint32_t channel, std::span<uint32_t> entries) override;
    Error SetLUTChannel(uint32_t bank, uint32_t channel,
                        std::span<const uint32_t> entries) override;
    Error GetMemoryChannel(uint32_t* channel) override;
    Error SaveToMemoryChannel(uint32_t channel) override;
    Error RestoreFromMemoryChannel(uint32_t channel) override;
    Error GetMemoryChannelInfo(uint32_t* count) override;
    Error GetEmbeddedImageInfo(EmbeddedImageInfo* info) override;
    Error SetEmbeddedImageInfo(const EmbeddedImageInfo& info) override;
    Error GetCycleTime(TimeStamp* stamp) override;
    Error GetStats(CameraStats* stats) override;
    Error ResetStats() override;
    // The chunks the next stream reads into the frames' metadata: null when chunk data is off.
    // Chunk settings are refused while a stream runs, so the reader holds for the stream.
    std::shared_ptr<const ChunkReader> StreamChunks();

  private:
    AravisSession& m_session;
    StreamStats m_statsBase;  // the stream's counters at the last ResetStats
};

// One open camera: an ArvCamera, its stream while one runs, and the controls over its features.
class AravisSession final : public Session {
  public:
    AravisSession(std::shared_ptr<AravisTransport> transport, const DeviceDescription& device,
                  const std::string& deviceId, ArvCamera* camera);
    ~AravisSession() override;

    VelGuid Guid() const override { return m_device.guid; }
    Error Status() override;
    Error ReadRegister(uint64_t address, uint32_t* value) override;
    Error WriteRegister(uint64_t address, uint32_t value) override;
    Error ReadMemory(uint64_t address, std::span<uint8_t> out) override;
    Error WriteMemory(uint64_t address, std::span<const uint8_t> in) override;
    Error GetCameraInfo(CameraInfo* info) override;
    Error GetStreamFormat(StreamFormat* format) override;
    Error StartStream(FrameSink* sink) override;
    void StopStream() override;
    // Frames are lent to the sink in Aravis's buffers.
    bool LendsFrames() const override { return true; }
    detail::ControlModel* FeatureControls() override { return &m_controls; }
    // Whether the GigE stream asks for lost packets again: kept for the next stream and applied
    // to the running one. Aravis's own limits stand in for the per-packet and per-frame words.
    Error SetPacketResend(const GigEConfig& config) override;
    // The test packet of the last firing of the packet size register's fire-test bit: answered
    // from the size Aravis negotiates with the camera (see FireTestPacketLocked).
    Error TakeTestPacket(uint32_t* bytes) override;
    // GigE: the events the camera's description names (EventSelector entries, and event ports
    // with an event id), while the session's message channel is open.
    bool HasEvent(std::string_view name) const override;
    // EventSelector = the event, then EventNotification = On, where the camera has both.
    Error EnableEventNotification(const char* name) override;

    // Calls on the camera's features, one at a time. Null when the device is gone.
    ArvCamera* Camera() const { return m_camera; }
    std::mutex& CameraMutex() { return m_cameraMutex; }
    // Ok, or the error that says the device is gone.
    Error Gone();
    StreamStats Stats();
    // Whether an acquisition runs (started and not yet stopped).
    bool Streaming();
    uint32_t Serial() const { return m_device.serialNumber; }

  private:
    // One run of the stream: what its delivery, its watcher and the buffers it lent touch, so
    // that it may end after the session, and outlive both while the sink (an image, a view)
    // holds a buffer. Frames reach the sink on Aravis's own stream thread (its stream callback),
    // with no thread between, except those for an image callback: the stream's thread lends
    // those, and notices a lost device.
    struct StreamRun {
        std::atomic<bool> stop{false};
        ArvStream* stream = nullptr;  // the session's, while `open`
        FrameSink* sink = nullptr;
        uint64_t frameSize = 0;  // the bytes of a frame in the format it started with
        size_t bufferSize = 0;   // the bytes of a buffer: the camera's payload
        std::shared_ptr<const ChunkReader> chunks;  // null without chunk data
        // Held while a frame is handed to the sink: once `stop` is set, taking it waits for the
        // frame in hand, after which the sink is called no more.
        std::mutex deliver;
        // The frames for the image callback, lent from the stream's own thread so that a slow
        // callback does not hold up Aravis's receiver; `handing` while it lends one. Guarded by
        // watchMutex, which also wakes that thread for a frame or a stop.
        std::mutex watchMutex;
        std::condition_variable wake;
        std::deque<ArvBuffer*> queued;
        bool handing = false;
        std::mutex mutex;  // guards the fields below
        // Buffers given back go into the stream while it is open; once it stopped (and the
        // session's reference to the stream may be gone) they are freed.
        bool open = true;
        unsigned total = 0;  // buffers of this run not yet freed
        unsigned lent = 0;   // of those, lent to the sink now
        unsigned keep = 0;   // buffers kept when the sink holds none
        // The run itself while buffers are lent: the last one given back lets go.
        std::shared_ptr<StreamRun> self;
    };
    // Aravis's stream callback, on its stream thread: each finished frame goes to the sink.
    static void OnStreamEvent(void* run, ArvStreamCallbackType type, ArvBuffer* buffer);
    // The stream's hold on its run, let go of when the stream goes.
    static void FreeRun(gpointer run);
    // Lends the whole frame in `buffer`, at `data`, to the sink.
    static void Deliver(StreamRun& run, ArvBuffer* buffer, uint8_t* data);
    // Under the run's mutex while the stream is open: takes the buffers out of Aravis's output
    // queue; those lent stay parked until given back, the others go back into the stream.
    static void CollectLocked(StreamRun& run);
    // Under the run's mutex: a buffer of ours goes back into the stream, or is freed when the
    // stream is closed or has more than it keeps.
    static void RecycleLocked(StreamRun& run, ArvBuffer* buffer);
    // The stream's thread: lends the queued frames, and ends the stream with the link's reason
    // once the device is lost.
    static void Watch(std::shared_ptr<StreamRun> run, std::shared_ptr<LinkState> link);
    // Sets `stop` and wakes the stream's thread.
    static void Halt(StreamRun& run);
    // Whether this thread is inside a sink call of `run`.
    static bool InDelivery(const StreamRun* run);
    // FrameRelease hook of a lent buffer: back into the stream, or freed.
    static void ReturnBuffer(void* run, void* buffer) noexcept;
    void EndStreamLocked();
    void ReadStatsLocked();
    Error FireTestPacketLocked(uint32_t size);
    // Reads the event names and ids from the camera's description, opens the message channel
    // and points the camera's first message channel at it. Without one (the camera has no
    // message channel, or it cannot be set up) the session simply receives no events.
    void OpenMessageChannel();
    void CloseMessageChannel();

    std::shared_ptr<AravisTransport> m_transport;
    const DeviceDescription m_device;
    const std::string m_deviceId;
    ArvCamera* m_camera = nullptr;
    std::shared_ptr<LinkState> m_link;
    unsigned long m_lostHandler = 0;
    std::mutex m_cameraMutex;
    // A packet size search, guarded by m_cameraMutex: the largest size Aravis found to pass
    // (0 when no search runs) and the test packet fired last.
    uint32_t m_largestPacket = 0;
    uint32_t m_testPacket = 0;
    bool m_testFired = false;
    aravis::FeatureControls m_controls{*this};

    // Camera events, fixed once the session is made.
    std::set<std::string, std::less<>> m_eventNames;
    std::vector<std::string> m_selectorEntries;  // EventSelector's entries
    bool m_notificationSwitch = false;           // EventSelector and EventNotification exist
    std::unique_ptr<MessageChannel> m_channel;

    // The stream, guarded by m_streamMutex.
    std::mutex m_streamMutex;
    ArvStream* m_stream = nullptr;
    std::thread m_thread;
    std::shared_ptr<StreamRun> m_run;
    StreamStats m_stats;    // of the streams that ended
    bool m_resend = false;  // GigEConfig.enablePacketResend
    StreamStats m_running;  // of the stream running now
};

}  // namespace Orlex::aravis
