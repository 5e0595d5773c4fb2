/*
 * Models a camera as a register map. Write decodes an offset into one live settings struct, m_s,
 * and Read encodes the registers back out of it, with limits and capabilities taken from the
 * m_specs table that the constructor fills. Format, EffectiveFrameRate, Model and EmbeddedWords
 * derive the image layout, pace, pixel tables and embedded words of a frame from the same
 * settings, and AfterFrame feeds measured brightness back into them. Factory and user channels are
 * whole copies of the settings that Restore swaps in. No method here takes a lock, so callers have
 * to serialise access.
 */
#include "native/devices/sim/src/firmware/Firmware.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Orlex::sim::firmware {

using namespace regs;

namespace {

// Feature numbers index m_specs and m_s.features and also fix each feature's register position.
// Numbers from 32 up, here zoom, pan and tilt, are reported by FEATURE_LO_INQ, the lower ones by
// FEATURE_HI_INQ.
constexpr uint32_t kBrightness = 0, kAutoExposure = 1, kSharpness = 2, kGamma = 6, kShutter = 7,
                   kGain = 8, kTemperature = 11, kTriggerDelay = 13, kFrameRate = 15, kZoom = 32,
                   kPan = 33, kTilt = 34;

// The shutter value at which the scene is rendered unchanged, and the white balance value that
// leaves a colour unchanged.
constexpr double kShutterUnity = 10.0;
constexpr double kWhiteBalanceUnity = 512.0;

// The feature starts switched on and without an on/off switch, auto, one-push or absolute control
// unless FeatureSpec's own defaults say otherwise; the constructor adds those flags one by one.
FeatureSpec Manual(uint32_t min, uint32_t max, uint32_t factory) {
    FeatureSpec s;
    s.present = true;
    s.min = min;
    s.max = max;
    s.factory.value = factory;
    s.factory.on = true;
    return s;
}

// Absolute value = offset + scale * register steps. AbsValue applies this and WriteAbsValue
// inverts it, so a scale of 0 must not be given.
FeatureSpec WithAbs(FeatureSpec s, float offset, float scale) {
    s.abs = true;
    s.absOffset = offset;
    s.absScale = scale;
    return s;
}

// The camera clock: the wall clock, as frames are stamped.
TimeStamp ClockNow() {
    // A second has 8000 bus cycles of 125 microseconds, each of 3072 ticks. At 300 microseconds
    // the cycle count is 300 / 125 = 2 and the offset is 50 * 3072 / 125 = 1228.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    TimeStamp ts;
    ts.seconds = us / 1000000;
    ts.microSeconds = static_cast<uint32_t>(us % 1000000);
    ts.cycleSeconds = static_cast<uint32_t>(ts.seconds % 128);
    ts.cycleCount = ts.microSeconds / 125;
    ts.cycleOffset = (ts.microSeconds % 125) * 3072 / 125;
    return ts;
}

// Inquiry registers point to other register blocks by a distance in quadlets from kCsrSpace, not
// by a byte address. The address must not lie below kCsrSpace, or the unsigned subtraction wraps.
uint32_t Quadlet(uint64_t address) {
    return static_cast<uint32_t>((address - kCsrSpace) / 4);
}

}  // namespace

// m_channels has one entry more than there are user channels, so that a channel number indexes it
// directly. Entry 0 stays unused because Restore takes channel 0 from m_factory.
Firmware::Firmware(const Sensor& sensor)
    : m_channels(kUserChannels + 1),
      m_sensor(sensor),
      m_cameraRate(sensor.frameRate),
      m_isColor(sensor.tile != BayerTileFormat::None) {
    const double frameRate = sensor.frameRate;
    auto& f = m_specs;
    // The scale maps the full register range to 0 to 100, so 255 steps read as 100.0.
    f[kBrightness] = WithAbs(Manual(0, 255, 0), 0.0f, 100.0f / 255.0f);
    f[kAutoExposure] = Manual(1, 255, 128);
    f[kAutoExposure].onOff = true;
    f[kAutoExposure].factory.on = false;
    f[kSharpness] = Manual(0, 4095, 1024);
    f[kFeatureWhiteBalance] = Manual(0, 1023, 512);
    f[kFeatureWhiteBalance].factory.value2 = 512;
    f[kFeatureWhiteBalance].onOff = f[kFeatureWhiteBalance].autoMode = true;
    f[kFeatureWhiteBalance].onePush = true;
    // White balance is off from the factory, so Model leaves red and blue alone; its stored 512
    // would also be neutral once switched on.
    f[kFeatureWhiteBalance].factory.on = false;
    f[kGamma] = WithAbs(Manual(50, 300, 100), 0.0f, 0.01f);
    f[kGamma].onOff = true;
    f[kGamma].factory.on = false;
    // One step is 10 microseconds, so the factory value 10 is 100 microseconds and 4095 is 40.95
    // ms. Model and EffectiveFrameRate repeat this 1e-5 as a literal and have to change with it.
    f[kShutter] = WithAbs(Manual(1, 4095, 10), 0.0f, 1e-5f);
    f[kShutter].autoMode = f[kShutter].onePush = true;
    // One step is 0.05 dB, so the top value 480 is 24 dB.
    f[kGain] = WithAbs(Manual(0, 480, 0), 0.0f, 0.05f);
    f[kGain].autoMode = f[kGain].onePush = true;
    f[kTemperature] = WithAbs(Manual(0, 4095, 3132), 0.0f, 0.1f);
    f[kFeatureTrigger].present = true;
    f[kTriggerDelay] = WithAbs(Manual(0, 4095, 0), 0.0f, 1e-6f);
    f[kTriggerDelay].onOff = true;
    f[kTriggerDelay].factory.on = false;
    // The scale depends on the sensor: step 4095 is the camera's full rate. At 30 frames per
    // second, step 2048 stands for about 15.
    f[kFrameRate] = WithAbs(Manual(1, 4095, 4095), 0.0f, static_cast<float>(frameRate / 4095.0));
    f[kFrameRate].onOff = true;
    f[kFrameRate].factory.on = false;
    f[kZoom] = Manual(0, 4095, 0);
    f[kPan] = Manual(0, 4095, 2048);
    f[kTilt] = Manual(0, 4095, 2048);
    // The factory states are collected only now, after the last change to the specs; a feature
    // edited below this loop would start with a stale state.
    for (uint32_t i = 0; i < kFeatureCount; ++i) {
        m_factory.features[i] = f[i].factory;
    }
    // Each table of each bank starts as a ramp, entry v holding v, so switching the lookup table
    // on changes nothing at first. A filled table also tells a saved channel from one never saved,
    // see CUR_MEM_CH.
    m_factory.lut.resize(kLutBanks * kLutChannels * kLutEntries);
    for (size_t i = 0; i < m_factory.lut.size(); ++i) {
        m_factory.lut[i] = static_cast<uint32_t>(i % kLutEntries);
    }
    m_factory.width = sensor.width;
    m_factory.height = sensor.height;
    m_factory.bytesPerPacket = 0;  // set below, once the maximum is known
    m_s = m_factory;
    m_factory.bytesPerPacket = MaxBytesPerPacket();
    // The second copy brings the packet size into the live settings as well.
    m_s = m_factory;
}

// Format7 units: a colour camera's region is whole Bayer tiles in size, at any pixel offset.
uint32_t Firmware::MaxBytesPerPacket() const {
    // Enough for the full frame at the camera's rate, in whole units, within 16 bits.
    const double bytes =
        static_cast<double>(m_sensor.width) * m_sensor.height * m_cameraRate / kPacketsPerSecond;
    // Rounds up to whole units so that a full frame still fits into the packets of one frame
    // period. The upper clamp is the largest multiple of the unit that 16 bits hold, since the
    // registers carry this size in a half quadlet.
    const auto units = static_cast<uint64_t>(std::ceil(bytes / kPacketUnit));
    return static_cast<uint32_t>(std::clamp<uint64_t>(units, 1, 0xffff / kPacketUnit)) *
           kPacketUnit;
}

uint32_t Firmware::PacketsPerFrame() const {
    // A pixel is one byte in both codings, Raw8 and Mono8, so the pixel count is the byte count.
    // Widening before the multiplication avoids a 32-bit overflow.
    const uint64_t bytes = static_cast<uint64_t>(m_s.width) * m_s.height;
    // Keeps the divisor from being 0 if the settings hold no packet size.
    const uint32_t packet = std::max<uint32_t>(m_s.bytesPerPacket, kPacketUnit);
    // A last, partly filled packet counts in full: 1,000,000 bytes in packets of 4096 take 245.
    return static_cast<uint32_t>((bytes + packet - 1) / packet);
}

bool Firmware::Format7Valid(uint32_t left, uint32_t top, uint32_t width, uint32_t height) const {
    const uint32_t unit = m_isColor ? 2 : 1;
    // The offsets are compared with the sensor size before being subtracted from it; otherwise the
    // unsigned difference would wrap and let a region outside the sensor through. On a sensor 640
    // wide, left 600 with width 100 fails because only 40 columns remain.
    return width > 0 && height > 0 && width % unit == 0 && height % unit == 0 &&
           left <= m_sensor.width && top <= m_sensor.height && width <= m_sensor.width - left &&
           height <= m_sensor.height - top;
}

// Null stands for Format7, and also for a fixed selection that the camera does not support.
// Callers treat both alike and fall back to the region in m_s.
const FixedVideoMode* Firmware::Fixed() const {
    if (m_s.videoFormat == 7) {
        return nullptr;
    }
    for (const FixedVideoMode& m : kFixedVideoModes) {
        if (m.format == m_s.videoFormat && m.mode == m_s.videoMode) {
            return FixedSupported(m.format, m.mode, m_s.videoRate) ? &m : nullptr;
        }
    }
    return nullptr;
}

bool Firmware::FixedSupported(uint32_t format, uint32_t mode, uint32_t rate) const {
    // The range check comes first so that FixedFrameRate is asked only for rates 0 to 7. The
    // inquiry registers pass rate 0, the slowest, to learn whether a mode works at all.
    if (rate > 7 || FixedFrameRate(rate) > m_cameraRate) {
        return false;
    }
    for (const FixedVideoMode& m : kFixedVideoModes) {
        if (m.format == format && m.mode == mode) {
            // Just the modes with an 8-bit mono form count, because Format delivers fixed modes as
            // Mono8.
            return m.y8 && m.width <= m_sensor.width && m.height <= m_sensor.height;
        }
    }
    return false;
}

// A fixed mode shows the centre of the sensor, at even offsets.
uint32_t Firmware::Left() const {
    const FixedVideoMode* f = Fixed();
    // Clearing the lowest bit keeps the offset even: a 640 wide mode on a sensor of 1282 columns
    // gives 321, then 320. With even offsets ModelTile returns the sensor's own tile.
    return f ? ((m_sensor.width - f->width) / 2) & ~1u : m_s.left;
}

uint32_t Firmware::Top() const {
    const FixedVideoMode* f = Fixed();
    return f ? ((m_sensor.height - f->height) / 2) & ~1u : m_s.top;
}

BayerTileFormat Firmware::ModelTile() const {
    if (!m_isColor) {
        return BayerTileFormat::None;
    }
    // kTiles[r][c]: the tile whose red sites have row parity r and column parity c.
    static constexpr BayerTileFormat kTiles[2][2] = {
        {BayerTileFormat::RGGB, BayerTileFormat::GRBG},
        {BayerTileFormat::GBRG, BayerTileFormat::BGGR}};
    // Finds the row and column parity of red by looking the sensor's tile up in the table that
    // also gives the answer.
    uint32_t r0 = 0, c0 = 0;  // the parity of the sensor's red sites
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 2; ++c) {
            if (kTiles[r][c] == m_sensor.tile) {
                r0 = r;
                c0 = c;
            }
        }
    }
    // The parity of the red sites counted from the region's top left pixel.
    return kTiles[(r0 + Top()) & 1][(c0 + Left()) & 1];
}

StreamFormat Firmware::Format() const {
    StreamFormat f;
    // A fixed mode reports Mono8 without a tile even on a colour camera, whereas ModelTile still
    // gives the real mosaic. The stride equals the width because pixels are one byte and rows are
    // not padded.
    if (const FixedVideoMode* fixed = Fixed()) {
        f.rows = fixed->height;
        f.cols = fixed->width;
        f.stride = fixed->width;
        f.pixelFormat = PixelFormat::PixelFormatMono8;
        f.bayerTileFormat = BayerTileFormat::None;
        return f;
    }
    f.rows = m_s.height;
    f.cols = m_s.width;
    f.stride = m_s.width;
    f.pixelFormat = m_isColor ? PixelFormat::PixelFormatRaw8 : PixelFormat::PixelFormatMono8;
    f.bayerTileFormat = ModelTile();
    return f;
}

uint32_t Firmware::Clamp(uint32_t feature, uint32_t value) const {
    return std::clamp(value, m_specs[feature].min, m_specs[feature].max);
}

float Firmware::AbsValue(uint32_t feature) const {
    const FeatureSpec& s = m_specs[feature];
    return s.absOffset + s.absScale * static_cast<float>(m_s.features[feature].value);
}

uint32_t Firmware::FeatureCsrValue(uint32_t feature) const {
    const FeatureSpec& spec = m_specs[feature];
    if (!spec.present) {
        return 0;
    }
    // The trigger keeps its state in separate members of the settings, not in m_s.features, and
    // has its own field layout.
    if (feature == kFeatureTrigger) {
        uint32_t q = kCsrPresence;
        q |= m_s.triggerOn ? kCsrOnOff : 0u;
        q = SetField(q, 7, 7, m_s.triggerPolarity);
        q = SetField(q, 8, 10, m_s.triggerSource);
        q = SetField(q, 12, 15, m_s.triggerMode);
        return SetField(q, 20, 31, m_s.triggerParameter);
    }
    const FeatureState& st = m_s.features[feature];
    uint32_t q = kCsrPresence;
    q |= st.absControl ? kCsrAbs : 0u;
    q |= st.onePush ? kCsrOnePush : 0u;
    // A feature that cannot be switched off reads as on, whatever its stored state.
    q |= (st.on || !spec.onOff) ? kCsrOnOff : 0u;
    q |= st.autoMode ? kCsrAuto : 0u;
    // Only white balance has a second value, its blue gain; the low field holds the red one.
    q = SetField(q, 8, 19, st.value2);
    return SetField(q, 20, 31, st.value);
}

void Firmware::WriteFeatureCsr(uint32_t feature, uint32_t q) {
    const FeatureSpec& spec = m_specs[feature];
    if (!spec.present) {
        return;
    }
    if (feature == kFeatureTrigger) {
        m_s.triggerOn = (q & kCsrOnOff) != 0;
        m_s.triggerPolarity = GetField(q, 7, 7);
        const uint32_t source = GetField(q, 8, 10);
        // An unknown source leaves the old one in place while the other fields of the same write
        // still take effect. The accepted sources and modes must match the bits that the trigger's
        // inquiry register announces in Read.
        if (source <= 3 || source == kTriggerSoftwareSource) {
            m_s.triggerSource = source;
        }
        const uint32_t mode = GetField(q, 12, 15);
        if (mode == 0 || mode == 1 || mode == 15) {
            m_s.triggerMode = mode;
        }
        // Stored in every mode, but FramesPerTrigger uses it only in mode 15.
        m_s.triggerParameter = GetField(q, 20, 31);
        return;
    }
    FeatureState& st = m_s.features[feature];
    // A control bit sticks only if the spec offers that control, so a host reads back 0 for one
    // the camera lacks.
    st.absControl = spec.abs && (q & kCsrAbs) != 0;
    st.onePush = spec.onePush && (q & kCsrOnePush) != 0;
    if (spec.onOff) {
        st.on = (q & kCsrOnOff) != 0;
    }
    st.autoMode = spec.autoMode && (q & kCsrAuto) != 0;
    // With absolute control the value fields are ignored: the absolute CSR sets the value.
    if (!st.absControl) {
        // Out-of-range values are pulled to the nearest limit, not refused. For the shutter this
        // keeps the value at 1 or more, which EffectiveFrameRate relies on when it divides by the
        // exposure time.
        st.value = Clamp(feature, GetField(q, 20, 31));
        if (feature == kFeatureWhiteBalance) {
            st.value2 = Clamp(feature, GetField(q, 8, 19));
        }
    }
}

void Firmware::WriteAbsValue(uint32_t feature, float value) {
    const FeatureSpec& spec = m_specs[feature];
    // Infinity and NaN are dropped here, since NaN would survive the clamp and could not be
    // converted to an integer.
    if (!spec.abs || !std::isfinite(value)) {
        return;
    }
    // Inverts AbsValue to the nearest step: 0.00012 s at the shutter's 1e-5 per step gives 12. The
    // clamp happens in double because converting a negative or too large double to uint32_t is
    // undefined.
    const double steps = std::round((static_cast<double>(value) - spec.absOffset) / spec.absScale);
    const double clamped =
        std::clamp(steps, static_cast<double>(spec.min), static_cast<double>(spec.max));
    m_s.features[feature].value = static_cast<uint32_t>(clamped);
}

// Decodes block by block and answers 0 for an offset that nothing matches. Although const, a read
// of the clock's first register stores a latch that later reads depend on.
uint32_t Firmware::Read(uint32_t offset) const {
    if (offset >= kFormat7Block && offset < kFormat7Block + 0x80) {
        const uint64_t bytes = static_cast<uint64_t>(m_s.width) * m_s.height;
        const uint32_t unit = m_isColor ? 2 : 1;
        switch (offset - kFormat7Block) {
            case F7_MAX_IMAGE_SIZE_INQ:
                return m_sensor.width << 16 | (m_sensor.height & 0xffff);
            case F7_UNIT_SIZE_INQ:
                return unit << 16 | unit;
            case F7_IMAGE_POSITION:
                return m_s.left << 16 | m_s.top;
            case F7_IMAGE_SIZE:
                return m_s.width << 16 | m_s.height;
            case F7_COLOR_CODING_ID:
                return SetField(0, 0, 7, m_isColor ? kColorCodingRaw8 : kColorCodingMono8);
            case F7_COLOR_CODING_INQ:
                return Bit(m_isColor ? kColorCodingRaw8 : kColorCodingMono8);
            case F7_PIXEL_NUMBER_INQ:
                return static_cast<uint32_t>(bytes);
            case F7_TOTAL_BYTES_HI_INQ:
                // The byte count is split over two registers; the shift needs the 64-bit value
                // computed above.
                return static_cast<uint32_t>(bytes >> 32);
            case F7_TOTAL_BYTES_LO_INQ:
                return static_cast<uint32_t>(bytes);
            case F7_PACKET_PARA_INQ:
                return kPacketUnit << 16 | MaxBytesPerPacket();
            case F7_BYTE_PER_PACKET:
                return m_s.bytesPerPacket << 16 | MaxBytesPerPacket();
            case F7_PACKET_PER_FRAME_INQ:
                return PacketsPerFrame();
            case F7_UNIT_POSITION_INQ:
                return 1u << 16 | 1u;
            case F7_VALUE_SETTING:
                // The error flag tells the outcome of the last Format7 write that Write
                // recognised; a later accepted one clears it.
                return Bit(0) | (m_format7Error ? Bit(8) : 0u);
            default:
                return 0;
        }
    }
    if (offset >= VRateInq(0, 0) && offset < VRateInq(3, 0)) {
        // Eight modes of 4 bytes make 32 bytes per format: 0x24 past the first register is format
        // 1, mode 1.
        const uint32_t format = (offset - VRateInq(0, 0)) / 32;
        const uint32_t mode = (offset - VRateInq(0, 0)) % 32 / 4;
        uint32_t q = 0;
        for (uint32_t r = 0; r < 8; ++r) {
            q |= FixedSupported(format, mode, r) ? Bit(r) : 0u;
        }
        return q;
    }
    switch (offset) {
        case V_FORMAT_INQ: {
            // Format7 is offered regardless of the sensor. A fixed format is offered as soon as
            // one of its modes is supported.
            uint32_t q = Bit(7);
            for (const FixedVideoMode& m : kFixedVideoModes) {
                q |= FixedSupported(m.format, m.mode, 0) ? Bit(m.format) : 0u;
            }
            return q;
        }
        case VModeInq(0):
        case VModeInq(1):
        case VModeInq(2): {
            uint32_t q = 0;
            for (const FixedVideoMode& m : kFixedVideoModes) {
                if (VModeInq(m.format) == offset && FixedSupported(m.format, m.mode, 0)) {
                    q |= Bit(m.mode);
                }
            }
            return q;
        }
        case V_MODE_INQ_7:
            return Bit(0);
        case V_CSR_INQ_7_0:
            return Quadlet(kCommandBase + kFormat7Block);
        case CUR_V_FORMAT:
            return SetField(0, 0, 2, m_s.videoFormat);
        case CUR_V_MODE:
            return SetField(0, 0, 2, m_s.videoMode);
        case CUR_V_FRM_RATE:
            return SetField(0, 0, 2, m_s.videoRate);
        default:
            break;
    }
    if (offset == BASIC_FUNC_INQ) {
        return SetField(0, 28, 31, kUserChannels);
    }
    if (offset == FEATURE_HI_INQ || offset == FEATURE_LO_INQ) {
        const uint32_t first = offset == FEATURE_HI_INQ ? 0 : 32;
        uint32_t q = 0;
        for (uint32_t i = 0; i < 32 && first + i < kFeatureCount; ++i) {
            q |= m_specs[first + i].present ? Bit(i) : 0u;
        }
        return q;
    }
    if (offset == STROBE_OUTPUT_CSR_INQ) {
        return Quadlet(kCommandBase + kStrobeBlock);
    }
    if (offset >= FeatureInq(0) && offset < FeatureInq(kFeatureCount)) {
        const uint32_t i = (offset - FeatureInq(0)) / 4;
        const FeatureSpec& s = m_specs[i];
        if (!s.present) {
            return 0;
        }
        // The trigger's inquiry register lists sources and modes as single bits in place of the
        // minimum and maximum of other features.
        if (i == kFeatureTrigger) {
            uint32_t q = kInqPresence | kInqReadOut | kInqOnOff | Bit(6) | Bit(7);
            q |= Bit(8) | Bit(9) | Bit(10) | Bit(11) | Bit(15);  // sources 0-3, software
            return q | Bit(16) | Bit(17) | Bit(31);              // modes 0, 1, 15
        }
        uint32_t q = kInqPresence;
        q |= s.abs ? kInqAbs : 0u;
        q |= s.onePush ? kInqOnePush : 0u;
        q |= s.readOut ? kInqReadOut : 0u;
        q |= s.onOff ? kInqOnOff : 0u;
        q |= s.autoMode ? kInqAuto : 0u;
        q |= s.manual ? kInqManual : 0u;
        q = SetField(q, 8, 19, s.min);
        return SetField(q, 20, 31, s.max);
    }
    if (offset >= AbsCsrInq(0) && offset < AbsCsrInq(kFeatureCount)) {
        const uint32_t i = (offset - AbsCsrInq(0)) / 4;
        // A 0 tells the host that the feature has no absolute value block; otherwise this points
        // to the block decoded further down.
        return m_specs[i].abs ? Quadlet(kCommandBase + AbsBlock(i)) : 0u;
    }
    if (offset >= FeatureCsr(0) && offset < FeatureCsr(kFeatureCount)) {
        return FeatureCsrValue((offset - FeatureCsr(0)) / 4);
    }
    if (offset >= AbsBlock(0) && offset < AbsBlock(kFeatureCount)) {
        // Each feature owns 16 bytes holding minimum, maximum and current value as IEEE 754 single
        // floats; the remaining quadlet reads 0.
        const uint32_t i = (offset - AbsBlock(0)) / 16;
        const FeatureSpec& s = m_specs[i];
        if (!s.abs) {
            return 0;
        }
        float v = 0.0f;
        switch ((offset - AbsBlock(0)) % 16) {
            case kAbsMin:
                v = s.absOffset + s.absScale * static_cast<float>(s.min);
                break;
            case kAbsMax:
                v = s.absOffset + s.absScale * static_cast<float>(s.max);
                break;
            case kAbsValue:
                v = AbsValue(i);
                break;
            default:
                return 0;
        }
        return std::bit_cast<uint32_t>(v);
    }
    switch (offset) {
        case MEM_SAVE_CH:
            return SetField(0, 0, 3, m_memSaveChannel);
        case CUR_MEM_CH:
            return SetField(0, 0, 3, m_currentChannel);
        case kStrobeBlock:
            return Bit(0) | Bit(1) | Bit(2) | Bit(3);
        case GPIO_DIRECTION:
            return m_s.gpioDirection;
        case LUT_INQ: {
            uint32_t q = kInqPresence;
            q = SetField(q, 8, 11, kLutBanks);
            q = SetField(q, 12, 15, kLutChannels);
            q = SetField(q, 16, 23, 8);
            return SetField(q, 24, 31, 8);
        }
        case LUT_CTRL:
            return kCsrPresence | (m_s.lutOn ? kCsrOnOff : 0u) | SetField(0, 28, 31, m_s.lutBank);
        case LUT_BANK_INQ:
            return FieldMask(0, 2 * kLutBanks - 1);
        case EMBEDDED_INQ:
            return FieldMask(0, kEmbeddedValues - 1);
        case STATS_BASE + 0x00:
            return m_dropped;
        case CURRENT_FRAME_RATE:
            return std::bit_cast<uint32_t>(static_cast<float>(EffectiveFrameRate()));
        case SYNC_EPOCH_HI:
            return static_cast<uint32_t>(m_syncEpoch >> 32);
        case SYNC_EPOCH_LO:
            return static_cast<uint32_t>(m_syncEpoch);
        case STATS_BASE + 0x04:
        case STATS_BASE + 0x08:
            return 0;  // the simulated link neither corrupts nor loses frames
        case STATS_BASE + 0x0C:
            return Bit(0);
        case STATS_BASE + 0x10:
            return m_s.features[kTemperature].value;
        case STATS_BASE + 0x14:
            return std::bit_cast<uint32_t>(5.0f);
        case STATS_BASE + 0x18:
            return std::bit_cast<uint32_t>(0.45f);
        case STATS_BASE + 0x1C:
            return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::steady_clock::now() - m_poweredUp)
                                             .count());
        // Reading the seconds latches the whole time, and the next two registers return parts of
        // that latch. A host must read this one first; sampling the clock anew for each would mix
        // two moments, for instance across a change of second.
        case CLOCK_BASE + 0x0: {
            m_clockLatch = ClockNow();
            return static_cast<uint32_t>(m_clockLatch.seconds);
        }
        case CLOCK_BASE + 0x4:
            return m_clockLatch.microSeconds;
        case CLOCK_BASE + 0x8:
            // The layout of the IEEE 1394 cycle time register: 7 bits of seconds, 13 of cycle
            // count and 12 of offset. The largest count, 7999, and offset, 3071, fit their fields.
            return (m_clockLatch.cycleSeconds & 0x7f) << 25 |
                   (m_clockLatch.cycleCount & 0x1fff) << 12 | (m_clockLatch.cycleOffset & 0xfff);
        case EMBEDDED_CTRL:
            return m_s.embedded;
        default:
            break;
    }
    for (uint32_t n = 0; n < kStrobeOutputs; ++n) {
        if (offset == StrobeInq(n)) {
            uint32_t q = kInqPresence | kInqReadOut | kInqOnOff | Bit(6);
            return SetField(q, 20, 31, 4095);
        }
        if (offset == StrobeCnt(n)) {
            const auto& st = m_s.strobes[n];
            uint32_t q = kCsrPresence | (st.on ? kCsrOnOff : 0u);
            q = SetField(q, 7, 7, st.polarity);
            q = SetField(q, 8, 19, st.delay);
            return SetField(q, 20, 31, st.duration);
        }
    }
    // The tables lie in one run, ordered by bank, then channel, then entry, which is the index
    // that Model computes.
    if (offset >= LUT_DATA && offset < LUT_DATA + 4 * m_s.lut.size()) {
        return m_s.lut[(offset - LUT_DATA) / 4];
    }
    return 0;
}

// Replaces all settings at once, including region, trigger, strobes and lookup tables. State
// outside m_s stays, such as the Format7 error flag, the sync epoch and the software trigger
// count. The caller must have checked that the channel exists and was saved.
void Firmware::Restore(uint32_t channel) {
    m_s = channel == 0 ? m_factory : m_channels[channel];
    m_currentChannel = channel;
}

void Firmware::Write(uint32_t offset, uint32_t value) {
    // Rises on every write, even one that is ignored, and in AfterFrame, so an equal count means
    // neither has run in between.
    ++m_generation;
    if (offset >= kFormat7Block && offset < kFormat7Block + 0x80) {
        // A write the camera cannot take changes nothing and raises the error flag.
        bool ok = true;
        switch (offset - kFormat7Block) {
            case F7_IMAGE_POSITION:
                // Position and size are each checked against the other's present value, so the
                // order of writes matters. Going from the full 1280 columns to the right half, the
                // width 640 must be written before left 640, as 640 + 1280 would not fit.
                ok = Format7Valid(value >> 16, value & 0xffff, m_s.width, m_s.height);
                if (ok) {
                    m_s.left = value >> 16;
                    m_s.top = value & 0xffff;
                }
                break;
            case F7_IMAGE_SIZE:
                ok = Format7Valid(m_s.left, m_s.top, value >> 16, value & 0xffff);
                if (ok) {
                    m_s.width = value >> 16;
                    m_s.height = value & 0xffff;
                }
                break;
            case F7_COLOR_CODING_ID:
                // The camera has a single coding, so a write of it succeeds without storing
                // anything and any other raises the error flag.
                ok = GetField(value, 0, 7) == (m_isColor ? kColorCodingRaw8 : kColorCodingMono8);
                break;
            case F7_BYTE_PER_PACKET: {
                // The size is in the upper half; the lower half, which reads as the maximum, is
                // ignored here.
                const uint32_t bytes = value >> 16;
                ok = bytes > 0 && bytes % kPacketUnit == 0 && bytes <= MaxBytesPerPacket();
                if (ok) {
                    m_s.bytesPerPacket = bytes;
                }
                break;
            }
            default:
                // Leaves without touching the error flag, so writing a read-only register does not
                // hide an earlier failure.
                return;
        }
        m_format7Error = !ok;
        return;
    }
    if (offset >= FeatureCsr(0) && offset < FeatureCsr(kFeatureCount)) {
        WriteFeatureCsr((offset - FeatureCsr(0)) / 4, value);
        return;
    }
    if (offset >= AbsBlock(0) && offset < AbsBlock(kFeatureCount)) {
        // The minimum and maximum in the block are fixed by the spec, so writes to them are
        // ignored.
        if ((offset - AbsBlock(0)) % 16 == kAbsValue) {
            WriteAbsValue((offset - AbsBlock(0)) / 16, std::bit_cast<float>(value));
        }
        return;
    }
    switch (offset) {
        case INITIALIZE:
            if (value & Bit(0)) {
                Restore(0);
            }
            return;
        case MEM_SAVE_CH:
            m_memSaveChannel = GetField(value, 0, 3);
            return;
        case MEMORY_SAVE:
            // Channel 0 is the factory setting and cannot be overwritten. The channel is chosen
            // beforehand through MEM_SAVE_CH, and saving also makes it the current one.
            if ((value & Bit(0)) && m_memSaveChannel >= 1 && m_memSaveChannel <= kUserChannels) {
                m_channels[m_memSaveChannel] = m_s;
                m_currentChannel = m_memSaveChannel;
            }
            return;
        case CUR_MEM_CH: {
            const uint32_t channel = GetField(value, 0, 3);
            // An empty lookup table marks a channel that was never saved. Loading it would leave
            // m_s without the tables that Model indexes, so the request is ignored.
            if (channel <= kUserChannels && (channel == 0 || !m_channels[channel].lut.empty())) {
                Restore(channel);
            }
            return;
        }
        case SOFTWARE_TRIGGER:
            // A software trigger counts only while the trigger is on and set to the software
            // source; otherwise it is lost, not kept for later.
            if ((value & Bit(0)) && m_s.triggerOn && m_s.triggerSource == kTriggerSoftwareSource) {
                ++m_softwareTriggers;
            }
            return;
        case GPIO_DIRECTION:
            m_s.gpioDirection = value & FieldMask(0, kGpioPins - 1);
            return;
        case EMBEDDED_CTRL:
            m_s.embedded = value & FieldMask(0, kEmbeddedValues - 1);
            return;
        case STATS_BASE:
            m_dropped = 0;
            return;
        case CUR_V_FORMAT:
            m_s.videoFormat = GetField(value, 0, 2);
            return;
        case CUR_V_MODE:
            m_s.videoMode = GetField(value, 0, 2);
            return;
        case CUR_V_FRM_RATE:
            m_s.videoRate = GetField(value, 0, 2);
            return;
        case SYNC_EPOCH_HI:
            // Each half is replaced on its own, so between the two writes the epoch mixes old and
            // new bits.
            m_syncEpoch = (m_syncEpoch & 0xffffffffu) | static_cast<uint64_t>(value) << 32;
            return;
        case SYNC_EPOCH_LO:
            m_syncEpoch = (m_syncEpoch & ~uint64_t{0xffffffffu}) | value;
            return;
        case LUT_CTRL:
            m_s.lutOn = (value & kCsrOnOff) != 0;
            // A bank out of range keeps the old bank, though the on/off bit has already been
            // applied. Model uses the bank as an index without checking it again.
            if (GetField(value, 28, 31) < kLutBanks) {
                m_s.lutBank = GetField(value, 28, 31);
            }
            return;
        default:
            break;
    }
    for (uint32_t n = 0; n < kStrobeOutputs; ++n) {
        if (offset == StrobeCnt(n)) {
            auto& st = m_s.strobes[n];
            st.on = (value & kCsrOnOff) != 0;
            st.polarity = GetField(value, 7, 7);
            st.delay = GetField(value, 8, 19);
            st.duration = GetField(value, 20, 31);
            return;
        }
    }
    if (offset >= LUT_DATA && offset < LUT_DATA + 4 * m_s.lut.size()) {
        // Entries are cut to 8 bits, so what Model looks up fits a pixel byte.
        m_s.lut[(offset - LUT_DATA) / 4] = value & 0xff;
    }
}

// Precomputes the output for each of the 256 scene values in four tables, in SiteChannel's order
// of red, green, blue and grey. The steps run as in a camera: exposure and white balance,
// brightness, clamp, gamma, lookup table.
FrameModel Firmware::Model(double exposureSeconds) const {
    FrameModel m;
    const auto& f = m_s.features;
    const double gainDb = m_specs[kGain].absScale * static_cast<double>(f[kGain].value);
    const double shutter =
        exposureSeconds > 0.0 ? exposureSeconds / 1e-5 : static_cast<double>(f[kShutter].value);
    // Gain is an amplitude ratio, 20 dB being a factor of 10. Shutter 20 at 0 dB gives 20 / 10 =
    // 2, so a scene value of 100 becomes 200 and one of 130 saturates at 255.
    const double exposure = shutter / kShutterUnity * std::pow(10.0, gainDb / 20.0);
    const double brightness = static_cast<double>(f[kBrightness].value);
    const auto& wb = f[kFeatureWhiteBalance];
    const double wbRed = wb.on ? wb.value / kWhiteBalanceUnity : 1.0;
    const double wbBlue = wb.on ? wb.value2 / kWhiteBalanceUnity : 1.0;
    const bool gammaOn = f[kGamma].on;
    const double gamma = static_cast<double>(f[kGamma].value) / 100.0;
    // The exact comparison of doubles works for the neutral setting: shutter 10 at 0 dB gives
    // precisely 1.0, and a white balance of 512 / 512 does too.
    m.identity = exposure == 1.0 && brightness == 0.0 && wbRed == 1.0 && wbBlue == 1.0 &&
                 (!gammaOn || f[kGamma].value == 100);
    // LUT channel of each table: red, green, blue, grey (a mono camera uses channel 0).
    const uint32_t lutChannel[4] = {0, 1, 2, 0};
    bool lutIdentity = true;
    for (uint32_t c = 0; c < 4; ++c) {
        const double factor = c == 0 ? wbRed : c == 2 ? wbBlue : 1.0;
        const uint32_t* lut =
            m_s.lut.data() + (m_s.lutBank * kLutChannels + lutChannel[c]) * kLutEntries;
        for (uint32_t v = 0; v < 256; ++v) {
            // Adding 0.5 before the floor rounds to the nearest level. The clamp must precede
            // gamma, because a negative base would make pow return NaN.
            double x = std::floor(static_cast<double>(v) * exposure * factor + brightness + 0.5);
            x = std::clamp(x, 0.0, 255.0);
            if (gammaOn) {
                // With gamma 2, level 64 becomes 255 * (64 / 255)^(1/2), about 127.7, which rounds
                // to 128.
                x = std::floor(255.0 * std::pow(x / 255.0, 1.0 / gamma) + 0.5);
            }
            uint32_t y = static_cast<uint32_t>(x);
            if (m_s.lutOn) {
                y = lut[y] & 0xff;
                // Checks the table's own entry v, not the value looked up, so that all 256 entries
                // are examined even when exposure skips some levels.
                lutIdentity = lutIdentity && lut[v] == v;
            }
            m.table[c][v] = static_cast<uint8_t>(y);
        }
    }
    m.identity = m.identity && (!m_s.lutOn || lutIdentity);
    return m;
}

// The slowest of several limits wins: the mode's or camera's rate, the frame rate feature if on,
// the exposure time and the packet bandwidth. A shutter of 4095 lasts 40.95 ms and holds a 30 Hz
// camera to about 24.4. The small floor keeps the result above 0 for callers that divide by it.
double Firmware::EffectiveFrameRate() const {
    const FixedVideoMode* fixed = Fixed();
    double rate = fixed ? FixedFrameRate(m_s.videoRate) : m_cameraRate;
    if (m_s.features[kFrameRate].on) {
        rate = std::min(rate, static_cast<double>(AbsValue(kFrameRate)));
    }
    const double shutter = static_cast<double>(m_s.features[kShutter].value) * 1e-5;
    // In Format7 the bus carries one packet per isochronous cycle.
    const double bandwidth =
        fixed ? rate : static_cast<double>(kPacketsPerSecond) / PacketsPerFrame();
    return std::max(std::min({rate, 1.0 / shutter, bandwidth}), 1e-6);
}

uint32_t Firmware::FramesPerTrigger() const {
    // Mode 15 takes several frames per trigger; a count of 0 is treated as 1 so that a trigger
    // yields at least one frame.
    return m_s.triggerMode == 15 ? std::max<uint32_t>(1, m_s.triggerParameter) : 1;
}

// Tells whether AfterFrame would have anything to adjust, which lets a caller skip measuring the
// means.
bool Firmware::WantsMeans() const {
    const auto& f = m_s.features;
    for (uint32_t i : {kShutter, kGain, kFeatureWhiteBalance}) {
        if (f[i].autoMode || f[i].onePush) {
            return true;
        }
    }
    return false;
}

void Firmware::AfterFrame(double meanRed, double meanGreen, double meanBlue, double meanAll) {
    ++m_generation;
    auto& f = m_s.features;
    const double target = static_cast<double>(f[kAutoExposure].value);
    // The shutter has priority: while it adjusts, gain stays put even if its own auto mode is on,
    // so the two do not correct the same error twice.
    const bool shutterAdjusts = f[kShutter].autoMode || f[kShutter].onePush;
    if (shutterAdjusts && meanAll > 0.0) {
        // Brightness is taken as proportional to exposure: shutter 10 with mean 64 and target 128
        // becomes 20. A black frame gives no ratio and changes nothing.
        const double next = std::round(f[kShutter].value * target / meanAll);
        f[kShutter].value = Clamp(kShutter, static_cast<uint32_t>(std::clamp(next, 0.0, 4095.0)));
    } else if ((f[kGain].autoMode || f[kGain].onePush) && meanAll > 0.0) {
        // The same correction in decibels: going from mean 64 to 128 adds 6.02 dB, about 120
        // steps. The target is at least 1 by its spec, so the logarithm is defined.
        const double db =
            m_specs[kGain].absScale * f[kGain].value + 20.0 * std::log10(target / meanAll);
        const double next = std::round(db / m_specs[kGain].absScale);
        f[kGain].value = Clamp(kGain, static_cast<uint32_t>(std::clamp(next, 0.0, 4095.0)));
    }
    // One push lasts for a single frame, even if that frame was black and led to no adjustment.
    f[kShutter].onePush = false;
    f[kGain].onePush = false;
    auto& wb = f[kFeatureWhiteBalance];
    if ((wb.autoMode || wb.onePush) && m_isColor && meanRed > 0.0 && meanBlue > 0.0) {
        // Scales red and blue towards green, which stays the reference: a red value of 512 with
        // green 100 and red 80 becomes 640.
        const double red = std::round(wb.value * meanGreen / meanRed);
        const double blue = std::round(wb.value2 * meanGreen / meanBlue);
        wb.value = Clamp(kFeatureWhiteBalance, static_cast<uint32_t>(std::clamp(red, 0.0, 4095.0)));
        wb.value2 =
            Clamp(kFeatureWhiteBalance, static_cast<uint32_t>(std::clamp(blue, 0.0, 4095.0)));
    }
    wb.onePush = false;
}

uint32_t Firmware::StrobesFiring() const {
    uint32_t mask = 0;
    for (uint32_t n = 0; n < kStrobeOutputs; ++n) {
        // Output n is bit n counted from the least significant end, the form in which
        // EmbeddedWords shifts the mask.
        mask |= m_s.strobes[n].on ? 1u << n : 0u;
    }
    return mask;
}

uint32_t Firmware::EmbeddedWords(uint32_t blockId, const TimeStamp& stamp,
                                 std::array<uint32_t, kEmbeddedValues>& words) const {
    const uint32_t strobes = StrobesFiring();
    // A pin is high while it is an output whose strobe fires with this exposure.
    uint32_t pins = 0;
    for (uint32_t n = 0; n < kGpioPins; ++n) {
        pins |= ((m_s.gpioDirection & Bit(n)) && ((strobes >> n) & 1u)) ? 1u << n : 0u;
    }
    // The order is fixed: entry i is switched by Bit(i) of the embedded control register, so a new
    // value belongs at the end with kEmbeddedValues raised.
    const uint32_t all[kEmbeddedValues] = {
        (stamp.cycleSeconds & 0x7f) << 25 | (stamp.cycleCount & 0x1fff) << 12 |
            (stamp.cycleOffset & 0xfff),
        FeatureCsrValue(8),
        FeatureCsrValue(7),
        FeatureCsrValue(0),
        FeatureCsrValue(1),
        FeatureCsrValue(kFeatureWhiteBalance),
        blockId,
        strobes,
        pins,
        Left() << 16 | Top(),
    };
    uint32_t n = 0;
    for (uint32_t i = 0; i < kEmbeddedValues; ++i) {
        if (m_s.embedded & Bit(i)) {
            // Enabled values are packed without gaps, so a word's place depends on those before
            // it. With only entries 0 and 6 enabled, words[0] is the cycle time, words[1] the
            // block id and the result is 2; the rest of the array is left untouched.
            words[n++] = all[i];
        }
    }
    return n;
}

}  // namespace Orlex::sim::firmware
