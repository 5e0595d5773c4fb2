#pragma once

// The firmware of a simulated IIDC camera: its control and status register file, and the frame
// model that applies those settings to the scene. The layout is regs:: (RegisterMap.h); the
// model is described in docs/controls.md. Not thread-safe: the device's mutex guards it.

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include <Orlex/Enumerations.h>
#include <Orlex/Error.h>
#include <Orlex/Records.h>
#include <Orlex/Transport.h>

#include "native/camera/src/controls/RegisterMap.h"

namespace Orlex::sim::firmware {

// One feature's state as its status and control register holds it.
struct FeatureState {
    bool absControl = false;
    bool onePush = false;
    bool on = false;
    bool autoMode = false;
    uint32_t value = 0;   // bits 20-31
    uint32_t value2 = 0;  // bits 8-19 (white balance U/B)
};

// What the camera can do with one feature, and its factory setting.
struct FeatureSpec {
    bool present = false;
    bool abs = false, onePush = false, readOut = true, onOff = false, autoMode = false,
         manual = true;
    uint32_t min = 0, max = 0;
    FeatureState factory;
    float absOffset = 0.0f;  // absolute value = absOffset + absScale * value
    float absScale = 0.0f;
};

// Everything the camera keeps, and what a memory channel stores.
struct Settings {
    std::array<FeatureState, regs::kFeatureCount> features{};
    // Trigger mode register fields.
    bool triggerOn = false;
    uint32_t triggerPolarity = 0, triggerSource = 0, triggerMode = 0, triggerParameter = 0;
    struct Strobe {
        bool on = false;
        uint32_t polarity = 0, delay = 0, duration = 0;
    };
    std::array<Strobe, regs::kStrobeOutputs> strobes{};
    uint32_t gpioDirection = 0;  // GPIO_DIRECTION
    bool lutOn = false;
    uint32_t lutBank = 0;
    std::vector<uint32_t> lut;  // kLutBanks * kLutChannels * kLutEntries
    uint32_t embedded = 0;      // EMBEDDED_CTRL
    // Format7 mode 0: the region of the sensor and the packet size.
    uint32_t left = 0, top = 0, width = 0, height = 0;
    uint32_t bytesPerPacket = 0;
    // CUR_V_FORMAT, CUR_V_MODE, CUR_V_FRM_RATE: Format7 mode 0 unless a fixed mode is chosen.
    uint32_t videoFormat = 7, videoMode = 0, videoRate = 0;
};

// The per-frame transfer the stream applies: out = table[channel][raw scene value].
struct FrameModel {
    bool identity = true;
    std::array<std::array<uint8_t, 256>, 4> table{};  // red, green, blue, grey
};

// The sensor of a camera.
struct Sensor {
    uint32_t width = 0, height = 0;
    BayerTileFormat tile = BayerTileFormat::None;  // None: mono
    double frameRate = 30.0;
};

class Firmware {
  public:
    explicit Firmware(const Sensor& sensor);

    // Register access at offsets from the command base. Unknown offsets read 0 and ignore
    // writes. Returns false from Write when the write needs the stream woken (a trigger).
    uint32_t Read(uint32_t offset) const;
    void Write(uint32_t offset, uint32_t value);

    // The saved memory channels, 1..kUserChannels; kept across unplug and replug.
    static constexpr uint32_t kUserChannels = 2;
    std::vector<Settings>& Channels() { return m_channels; }

    // The format of the frames now: the Format7 region, 8 bits per pixel, and the Bayer tile
    // seen from its offset.
    StreamFormat Format() const;
    // The region of the sensor the frames show now: the Format7 region, or a fixed mode's
    // centred one.
    uint32_t Left() const;
    uint32_t Top() const;
    // The Bayer tile the frame model applies by: the sensor's seen from the region (also in a
    // fixed Y8 mode, whose frames are labelled Mono8).
    BayerTileFormat ModelTile() const;
    // Whether the camera supports fixed mode `mode` of `format` at rate `rate`.
    bool FixedSupported(uint32_t format, uint32_t mode, uint32_t rate) const;
    BayerTileFormat SensorTile() const { return m_sensor.tile; }

    // For the stream thread.
    // `exposureSeconds` above 0 replaces the shutter time (trigger mode 1).
    FrameModel Model(double exposureSeconds = 0.0) const;
    // Frames per second now: the lowest of the FrameRate property (when on), the camera's rate
    // and 1 / shutter.
    double EffectiveFrameRate() const;
    bool TriggerOn() const { return m_s.triggerOn; }
    // Frames one trigger makes: the parameter in mode 15 (at least 1), otherwise 1.
    uint32_t FramesPerTrigger() const;
    // Software triggers fired since the last call.
    uint32_t TakeSoftwareTriggers() {
        const uint32_t n = m_softwareTriggers;
        m_softwareTriggers = 0;
        return n;
    }
    uint32_t TriggerSource() const { return m_s.triggerSource; }
    // Whether the next frame's pixel means are wanted (auto or one-push running).
    bool WantsMeans() const;
    // Auto and one-push: adjusts the settings after a frame whose site means these are.
    void AfterFrame(double meanRed, double meanGreen, double meanBlue, double meanAll);
    // Strobe outputs that are on: bit n for strobe n.
    uint32_t StrobesFiring() const;
    // The embedded image information of a frame: the enabled words in order, the value of each
    // as docs/controls.md gives it. Returns their number.
    uint32_t EmbeddedWords(uint32_t blockId, const TimeStamp& stamp,
                           std::array<uint32_t, regs::kEmbeddedValues>& words) const;

    // Changes whenever a setting that the frame model uses may have changed.
    uint64_t Generation() const { return m_generation; }

    // The epoch (microseconds since 1970) the stream starting now stamps from, 0 for its start;
    // cleared by the call.
    uint64_t TakeSyncEpoch() {
        const uint64_t e = m_syncEpoch;
        m_syncEpoch = 0;
        return e;
    }
    // A frame the camera made but could not send: no free buffer.
    void CountDropped() { ++m_dropped; }

    const Settings& Current() const { return m_s; }
    const FeatureSpec& Spec(uint32_t feature) const { return m_specs[feature]; }
    float AbsValue(uint32_t feature) const;

  private:
    uint32_t FeatureCsrValue(uint32_t feature) const;
    void WriteFeatureCsr(uint32_t feature, uint32_t value);
    void WriteAbsValue(uint32_t feature, float value);
    uint32_t Clamp(uint32_t feature, uint32_t value) const;
    void Restore(uint32_t channel);

    std::array<FeatureSpec, regs::kFeatureCount> m_specs{};
    Settings m_factory;
    Settings m_s;
    std::vector<Settings> m_channels;  // index 0 unused
    uint32_t m_memSaveChannel = 0;
    uint32_t m_currentChannel = 0;
    static constexpr uint32_t kPacketUnit = 4;
    uint32_t m_softwareTriggers = 0;
    uint64_t m_generation = 1;
    uint32_t m_dropped = 0;
    uint64_t m_syncEpoch = 0;
    std::chrono::steady_clock::time_point m_poweredUp = std::chrono::steady_clock::now();
    mutable TimeStamp m_clockLatch;  // CLOCK_BASE read last
    bool Format7Valid(uint32_t left, uint32_t top, uint32_t width, uint32_t height) const;
    // The fixed mode in use, or null in Format7.
    const regs::FixedVideoMode* Fixed() const;
    uint32_t MaxBytesPerPacket() const;
    uint32_t PacketsPerFrame() const;

    Sensor m_sensor;
    double m_cameraRate;
    bool m_isColor;
    bool m_format7Error = false;
};

}  // namespace Orlex::sim::firmware
