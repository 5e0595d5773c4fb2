#pragma once

// The register layout of our IIDC cameras, shared by the camera's controls (the driver side) and
// the simulated firmware (the device side). Offsets are from the command register base. Bits are
// numbered as the IIDC standard numbers them: bit 0 is the most significant bit of a quadlet.

#include <cstdint>
#include <span>

namespace Orlex::regs {

// The usual command register base, and the base that quadlet offsets (ABS_CSR_INQ,
// STROBE_OUTPUT_CSR_INQ, ...) count from.
constexpr uint64_t kCommandBase = 0xFFFFF0F00000ull;
constexpr uint64_t kCsrSpace = 0xFFFFF0000000ull;

// Mask of the IIDC bit field `first`..`last` (inclusive, bit 0 the most significant).
constexpr uint32_t FieldMask(uint32_t first, uint32_t last) {
    const uint32_t width = last - first + 1;
    return (width >= 32 ? 0xffffffffu : ((1u << width) - 1u)) << (31 - last);
}
constexpr uint32_t Bit(uint32_t n) {
    return 1u << (31 - n);
}
constexpr uint32_t GetField(uint32_t quadlet, uint32_t first, uint32_t last) {
    return (quadlet & FieldMask(first, last)) >> (31 - last);
}
constexpr uint32_t SetField(uint32_t quadlet, uint32_t first, uint32_t last, uint32_t value) {
    return (quadlet & ~FieldMask(first, last)) | ((value << (31 - last)) & FieldMask(first, last));
}

// IIDC 1.31 registers.
constexpr uint32_t INITIALIZE = 0x000;
constexpr uint32_t V_FORMAT_INQ = 0x100;
constexpr uint32_t BASIC_FUNC_INQ = 0x400;
constexpr uint32_t FEATURE_HI_INQ = 0x404;
constexpr uint32_t FEATURE_LO_INQ = 0x408;
constexpr uint32_t ADVANCED_FEATURE_INQ = 0x480;
constexpr uint32_t STROBE_OUTPUT_CSR_INQ = 0x48C;
constexpr uint32_t CUR_V_FRM_RATE = 0x600;
constexpr uint32_t CUR_V_MODE = 0x604;
constexpr uint32_t CUR_V_FORMAT = 0x608;
constexpr uint32_t ISO_EN = 0x614;
constexpr uint32_t MEMORY_SAVE = 0x618;
constexpr uint32_t MEM_SAVE_CH = 0x620;
constexpr uint32_t CUR_MEM_CH = 0x624;
constexpr uint32_t SOFTWARE_TRIGGER = 0x62C;

// Video formats: the fixed IIDC formats 0-2 (our cameras offer their Y8 modes that fit the
// sensor) and Format7 (mode 0).
constexpr uint32_t VModeInq(uint32_t format) {
    return 0x180 + 4 * format;
}
constexpr uint32_t VRateInq(uint32_t format, uint32_t mode) {
    return 0x200 + 32 * format + 4 * mode;
}
constexpr uint32_t V_MODE_INQ_7 = 0x180 + 4 * 7;
// The fixed video modes, indexed by VideoMode value: IIDC format and mode, size, and whether
// it is an 8-bit monochrome (Y8) mode.
struct FixedVideoMode {
    uint32_t format, mode, width, height;
    bool y8;
};
constexpr FixedVideoMode kFixedVideoModes[] = {
    {0, 0, 160, 120, false},  {0, 1, 320, 240, false},   {0, 2, 640, 480, false},
    {0, 3, 640, 480, false},  {0, 4, 640, 480, false},   {0, 5, 640, 480, true},
    {0, 6, 640, 480, false},  {1, 0, 800, 600, false},   {1, 1, 800, 600, false},
    {1, 2, 800, 600, true},   {1, 6, 800, 600, false},   {1, 3, 1024, 768, false},
    {1, 4, 1024, 768, false}, {1, 5, 1024, 768, true},   {1, 7, 1024, 768, false},
    {2, 0, 1280, 960, false}, {2, 1, 1280, 960, false},  {2, 2, 1280, 960, true},
    {2, 6, 1280, 960, false}, {2, 3, 1600, 1200, false}, {2, 4, 1600, 1200, false},
    {2, 5, 1600, 1200, true}, {2, 7, 1600, 1200, false},
};
// Frame rate r of the fixed formats: 1.875 * 2^r frames per second (r 0-7).
constexpr double FixedFrameRate(uint32_t r) {
    return 1.875 * static_cast<double>(1u << r);
}
constexpr uint32_t V_CSR_INQ_7_0 = 0x2E0;
// The Format7 mode 0 CSR block, at this offset from the command base (V_CSR_INQ_7_0 gives it as
// a quadlet offset). Registers at offsets within the block:
constexpr uint32_t kFormat7Block = 0x3000;
constexpr uint32_t F7_MAX_IMAGE_SIZE_INQ = 0x000;  // width << 16 | height
constexpr uint32_t F7_UNIT_SIZE_INQ = 0x004;       // width unit << 16 | height unit
constexpr uint32_t F7_IMAGE_POSITION = 0x008;      // left << 16 | top
constexpr uint32_t F7_IMAGE_SIZE = 0x00C;          // width << 16 | height
constexpr uint32_t F7_COLOR_CODING_ID = 0x010;     // bits 0-7: 0 MONO8, 9 RAW8
constexpr uint32_t F7_COLOR_CODING_INQ = 0x014;    // bit n: coding n
constexpr uint32_t F7_PIXEL_NUMBER_INQ = 0x034;
constexpr uint32_t F7_TOTAL_BYTES_HI_INQ = 0x038;
constexpr uint32_t F7_TOTAL_BYTES_LO_INQ = 0x03C;
constexpr uint32_t F7_PACKET_PARA_INQ = 0x040;  // unit bytes << 16 | max bytes
constexpr uint32_t F7_BYTE_PER_PACKET = 0x044;  // bytes << 16 | recommended bytes
constexpr uint32_t F7_PACKET_PER_FRAME_INQ = 0x048;
constexpr uint32_t F7_UNIT_POSITION_INQ = 0x04C;  // left unit << 16 | top unit
constexpr uint32_t F7_VALUE_SETTING = 0x07C;      // 0 presence, 8 error: the last write refused
constexpr uint32_t kColorCodingMono8 = 0, kColorCodingRaw8 = 9;
// IEEE 1394b isochronous cycles per second: one packet each.
constexpr uint32_t kPacketsPerSecond = 8000;

// Feature indices that are not plain features.
constexpr uint32_t kFeatureWhiteBalance = 3;
constexpr uint32_t kFeatureTrigger = 12;
constexpr uint32_t kFeatureCount = 36;  // indices 0..35; 16..31 are reserved

constexpr uint32_t FeatureInq(uint32_t feature) {
    return 0x500 + 4 * feature;
}
constexpr uint32_t AbsCsrInq(uint32_t feature) {
    return 0x700 + 4 * feature;
}
constexpr uint32_t FeatureCsr(uint32_t feature) {
    return 0x800 + 4 * feature;
}

// Feature inquiry bits (0x500 + 4i).
constexpr uint32_t kInqPresence = Bit(0), kInqAbs = Bit(1), kInqOnePush = Bit(3),
                   kInqReadOut = Bit(4), kInqOnOff = Bit(5), kInqAuto = Bit(6), kInqManual = Bit(7);
// Feature status and control bits (0x800 + 4i). Value fields: bits 8-19 (second value, white
// balance U/B) and 20-31 (value, white balance V/R).
constexpr uint32_t kCsrPresence = Bit(0), kCsrAbs = Bit(1), kCsrOnePush = Bit(5),
                   kCsrOnOff = Bit(6), kCsrAuto = Bit(7);

// Trigger mode (0x830): 6 on/off, 7 polarity, 8-10 source, 11 raw trigger value, 12-15 mode,
// 20-31 parameter. Its inquiry (0x530): 4 read-out, 5 on/off, 6 polarity, 7 value read-out,
// 8-11 sources 0-3, 15 software source, 16-31 modes 0-15.
constexpr uint32_t kTriggerSoftwareSource = 7;

// Where our cameras put the blocks that IIDC locates through quadlet offsets. Offsets from the
// command base.
constexpr uint32_t kAbsBlockBase = 0x1000;  // feature i's absolute CSRs at kAbsBlockBase + 16i
constexpr uint32_t kAbsMin = 0x0, kAbsMax = 0x4, kAbsValue = 0x8;
constexpr uint32_t AbsBlock(uint32_t feature) {
    return kAbsBlockBase + 16 * feature;
}
// The strobe output block: +0x000 Strobe_CTRL_Inq (bit n: strobe n present), +0x100 + 4n
// Strobe_n_Inq (0 presence, 4 read-out, 5 on/off, 6 polarity, 8-19 min, 20-31 max value),
// +0x200 + 4n Strobe_n_Cnt (0 presence, 6 on/off, 7 polarity, 8-19 delay, 20-31 duration).
constexpr uint32_t kStrobeBlock = 0x1400;
constexpr uint32_t StrobeInq(uint32_t n) {
    return kStrobeBlock + 0x100 + 4 * n;
}
constexpr uint32_t StrobeCnt(uint32_t n) {
    return kStrobeBlock + 0x200 + 4 * n;
}

// Our vendor blocks: GPIO, look-up table, statistics and the camera clock. IIDC leaves these to
// the vendor; this table is the one definition, docs/registers.md describes each register.
struct VendorRegister {
    uint32_t offset;  // the first register, from the command base
    uint32_t count;   // quadlets
    const char* name;
};

constexpr uint32_t GPIO_DIRECTION = 0x1800;  // bit n: pin n is an output
constexpr uint32_t kGpioPins = 4;
constexpr uint32_t kStrobeOutputs = 4;  // strobe n drives GPIO pin n

constexpr uint32_t LUT_INQ = 0x1900;       // 0 presence, 8-11 banks, 12-15 channels, 16-23
                                           // input bits, 24-31 output bits
constexpr uint32_t LUT_CTRL = 0x1904;      // 6 on/off, 28-31 active bank
constexpr uint32_t LUT_BANK_INQ = 0x1908;  // bits 2n / 2n+1: bank n readable / writable
constexpr uint32_t LUT_DATA = 0x2000;      // bank b, channel c at LUT_DATA + 4 * 256 * (b * 3 + c)
constexpr uint32_t kLutBanks = 2, kLutChannels = 3, kLutEntries = 256;

// Embedded image information: bit n (n = 0 time stamp, 1 gain, 2 shutter, 3 brightness,
// 4 exposure, 5 white balance, 6 frame counter, 7 strobe pattern, 8 GPIO pin state, 9 ROI
// position) of EMBEDDED_INQ says the camera can stamp the value, of EMBEDDED_CTRL that it does.
constexpr uint32_t EMBEDDED_INQ = 0x1910;
constexpr uint32_t EMBEDDED_CTRL = 0x1914;
constexpr uint32_t kEmbeddedValues = 10;

// Statistics: +0x00 images dropped (no free host buffer), +0x04 images corrupt, +0x08 transmit
// failures, +0x0C power (bit 0: powered up), +0x10 temperature (0.1 K), +0x14 voltage (V) and
// +0x18 current (A) as IEEE 754 single, +0x1C seconds since power-up. A write to STATS_BASE
// clears the three counters.
constexpr uint32_t STATS_BASE = 0x1A00;
constexpr uint32_t STATS_COUNT = 8;
// The camera clock, the one frames are stamped with: +0 seconds, +4 microseconds, +8 the IEEE
// 1394 cycle time (7 bits seconds, 13 cycles, 12 offset). Reading +0 latches the other two.
constexpr uint32_t CLOCK_BASE = 0x1A40;
constexpr uint32_t CLOCK_COUNT = 3;
// The frame rate the camera runs at now (IEEE 754 single, frames per second), and the epoch its
// next stream stamps frames from: microseconds since 1970, high and low quadlet, 0 for "when
// the stream starts". The next stream start uses the epoch and clears it.
constexpr uint32_t CURRENT_FRAME_RATE = 0x1A50;
constexpr uint32_t SYNC_EPOCH_HI = 0x1A54;
constexpr uint32_t SYNC_EPOCH_LO = 0x1A58;

constexpr VendorRegister kVendorRegisters[] = {
    {GPIO_DIRECTION, 1, "GPIO_DIRECTION"},
    {LUT_INQ, 1, "LUT_INQ"},
    {LUT_CTRL, 1, "LUT_CTRL"},
    {LUT_BANK_INQ, 1, "LUT_BANK_INQ"},
    {EMBEDDED_INQ, 1, "EMBEDDED_INQ"},
    {EMBEDDED_CTRL, 1, "EMBEDDED_CTRL"},
    {STATS_BASE + 0x00, 1, "STATS_IMAGES_DROPPED"},
    {STATS_BASE + 0x04, 1, "STATS_IMAGES_CORRUPT"},
    {STATS_BASE + 0x08, 1, "STATS_XMIT_FAILED"},
    {STATS_BASE + 0x0C, 1, "STATS_POWER"},
    {STATS_BASE + 0x10, 1, "STATS_TEMPERATURE"},
    {STATS_BASE + 0x14, 1, "STATS_VOLTAGE"},
    {STATS_BASE + 0x18, 1, "STATS_CURRENT"},
    {STATS_BASE + 0x1C, 1, "STATS_UPTIME"},
    {CLOCK_BASE + 0x0, 1, "CLOCK_SECONDS"},
    {CLOCK_BASE + 0x4, 1, "CLOCK_MICROSECONDS"},
    {CLOCK_BASE + 0x8, 1, "CLOCK_CYCLE_TIME"},
    {CURRENT_FRAME_RATE, 1, "CURRENT_FRAME_RATE"},
    {SYNC_EPOCH_HI, 1, "SYNC_EPOCH_HI"},
    {SYNC_EPOCH_LO, 1, "SYNC_EPOCH_LO"},
    {LUT_DATA, kLutBanks* kLutChannels* kLutEntries, "LUT_DATA"},
};

// The name of the register at `offset` ("SHUTTER", "TRIGGER_MODE_INQ", "ABS_VALUE_GAIN" ...),
// or null when it is none of ours.
const char* RegisterName(uint32_t offset);

}  // namespace Orlex::regs
