// Format7 of our IIDC cameras: the mode's CSR block, located through V_CSR_INQ_7_m, read and
// written through the session's registers.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include <Orlex/Camera.h>

#include "native/camera/src/CameraCore.h"
#include "native/camera/src/controls/ControlModel.h"
#include "native/camera/src/controls/Controls.h"
#include "native/camera/src/controls/RegisterMap.h"
#include "native/camera/src/controls/SessionRegisters.h"
#include "native/devices/sim/src/FaultPoint.h"

namespace Orlex {

namespace {

using namespace regs;
using detail::RegisterAccess;

// What a mode's block says, read once per operation.
struct Mode7 {
    // Stays false when the camera does not offer the mode. The fields below then keep their
    // defaults, so code that needs a real block tests this first, as Valid does.
    bool supported = false;
    uint32_t block = 0;  // offset of the CSR block from the command base
    // Sizes and positions are in pixels and fit 16 bits, because ReadMode takes each from one half
    // of a register. The units start at 1, so taking a remainder by them is defined even for a
    // mode that was never filled in.
    uint32_t maxWidth = 0, maxHeight = 0, widthUnit = 1, heightUnit = 1, leftUnit = 1, topUnit = 1;
    uint32_t pixelFormats = 0;  // PixelFormat values or'ed
    // Packet sizes in bytes: the step, which also serves as the smallest size, then the largest,
    // then the one set now. Unlike the image units, the step may be 0 here, and SetFormat7 tests
    // for that before dividing by it.
    uint32_t packetUnit = 0, maxPacket = 0, packet = 0;
};

// Maps a colour coding to its PixelFormat bit. Codings other than the two listed give 0, which
// adds nothing when or'ed into a bit field, so a coding the camera offers but this table lacks is
// not reported to callers.
uint32_t PixelFormatOfCoding(uint32_t coding) {
    switch (coding) {
        case kColorCodingMono8:
            return static_cast<uint32_t>(PixelFormat::PixelFormatMono8);
        case kColorCodingRaw8:
            return static_cast<uint32_t>(PixelFormat::PixelFormatRaw8);
        default:
            return 0;
    }
}

// Walks the inquiry chain from format to mode to block address, then reads the block. A mode the
// camera lacks is no error: the result is Ok with `supported` false. After a failed read `out` may
// be half filled with `supported` already true, so the returned error has to be checked before the
// fields are used.
Error ReadMode(RegisterAccess& r, Mode mode, Mode7* out) {
    const auto m = static_cast<uint32_t>(mode);
    *out = Mode7();
    // Keeps the mode within 0 to 7 before it picks a bit or is scaled into a register offset. A
    // negative enum value becomes a huge unsigned number in the cast and is turned away here too.
    if (m >= 8) {
        return {};
    }
    uint32_t q = 0;
    if (Error e = r.Read(V_FORMAT_INQ, &q); e != ErrorType::Ok) {
        return e;
    }
    // Format 7 as a whole must be present before its mode inquiry register means anything.
    if ((q & Bit(7)) == 0) {
        return {};
    }
    if (Error e = r.Read(V_MODE_INQ_7, &q); e != ErrorType::Ok) {
        return e;
    }
    if ((q & Bit(m)) == 0) {
        return {};
    }
    // The block pointers are consecutive four-byte registers, one for each mode: mode 2 is read at
    // V_CSR_INQ_7_0 + 8.
    if (Error e = r.Read(V_CSR_INQ_7_0 + 4 * m, &q); e != ErrorType::Ok) {
        return e;
    }
    out->supported = true;
    // The register holds the block's place as a count of four-byte words from kCsrSpace, while
    // RegisterAccess takes byte offsets from the command base. Hence the multiplication by 4 and
    // the change of base; a value of 0x1000, for instance, lies 0x4000 bytes into that space. The
    // `4ull` makes the sum 64 bits wide, so it cannot wrap before the base is subtracted.
    out->block = static_cast<uint32_t>(kCsrSpace + 4ull * q - kCommandBase);
    uint32_t size = 0, unit = 0, pos = 0, codings = 0, para = 0, bpp = 0;
    // Pairs each register with the variable it fills, so that one loop handles the errors.
    // Spelling out std::pair in the first element gives the list its type, and the plain braces
    // after it rely on that.
    for (auto [offset, value] : {std::pair{F7_MAX_IMAGE_SIZE_INQ, &size},
                                 {F7_UNIT_SIZE_INQ, &unit},
                                 {F7_UNIT_POSITION_INQ, &pos},
                                 {F7_COLOR_CODING_INQ, &codings},
                                 {F7_PACKET_PARA_INQ, &para},
                                 {F7_BYTE_PER_PACKET, &bpp}}) {
        if (Error e = r.Read(out->block + offset, value); e != ErrorType::Ok) {
            return e;
        }
    }
    // The horizontal value sits in the upper 16 bits and the vertical one in the lower: 0x050003C0
    // is 1280 x 960. The unit registers, and the size and position registers that Apply writes,
    // are split the same way.
    out->maxWidth = size >> 16;
    out->maxHeight = size & 0xffff;
    // A unit reported as 0 is taken as 1, since Valid divides by all four units.
    out->widthUnit = std::max(1u, unit >> 16);
    out->heightUnit = std::max(1u, unit & 0xffff);
    out->leftUnit = std::max(1u, pos >> 16);
    out->topUnit = std::max(1u, pos & 0xffff);
    // Turns the coding bits into PixelFormat bits one at a time, because the two numberings
    // differ.
    for (uint32_t coding = 0; coding < 32; ++coding) {
        if (codings & Bit(coding)) {
            out->pixelFormats |= PixelFormatOfCoding(coding);
        }
    }
    out->packetUnit = para >> 16;
    out->maxPacket = para & 0xffff;
    // The current packet size is in the upper half, matching the shift by 16 with which Apply
    // writes it.
    out->packet = bpp >> 16;
    return {};
}

// Decides whether a region and pixel format fit the mode, without touching the camera. Passing
// also bounds each size and offset by a 16-bit maximum, which Apply depends on when it packs two
// values into one register.
bool Valid(const Mode7& m, const Format7ImageSettings& s) {
    const auto pf = static_cast<uint32_t>(s.pixelFormat);
    // Each offset is compared with the maximum before it is subtracted from it; otherwise 1280 -
    // 1288 would wrap to a huge unsigned number and let nearly any width pass. With a maximum
    // width of 1280 and an offset of 640, a width of 640 fits and 648 does not. The test `pf & (pf
    // - 1)` is zero just for a single bit, so a combination of formats is refused even when the
    // camera has each of them.
    return m.supported && s.width > 0 && s.height > 0 && s.width % m.widthUnit == 0 &&
           s.height % m.heightUnit == 0 && s.offsetX % m.leftUnit == 0 &&
           s.offsetY % m.topUnit == 0 && s.offsetX <= m.maxWidth && s.offsetY <= m.maxHeight &&
           s.width <= m.maxWidth - s.offsetX && s.height <= m.maxHeight - s.offsetY && pf != 0 &&
           (pf & (pf - 1)) == 0 && (m.pixelFormats & pf) != 0;
}

// Describes the settings for error messages, with the pixel format in hexadecimal because it is a
// bit value.
std::string Text(const Format7ImageSettings& s) {
    return std::to_string(s.width) + " x " + std::to_string(s.height) + " at (" +
           std::to_string(s.offsetX) + ", " + std::to_string(s.offsetY) + "), mode " +
           std::to_string(static_cast<int32_t>(s.mode)) + ", pixel format 0x" + [&] {
               // A 32-bit value needs at most eight hexadecimal digits and the terminator, so
               // twelve characters hold it.
               char t[12];
               std::snprintf(t, sizeof t, "%X", static_cast<uint32_t>(s.pixelFormat));
               return std::string(t);
           }();
}

Error Refused(ErrorType type, const std::string& text) {
    return ORLEX_ERROR(type, text);
}

// Writes the region and the packet size: the size shrinks first, so that the position is
// accepted wherever it goes, then grows to the new size.
Error Apply(RegisterAccess& r, const Mode7& m, const Format7ImageSettings& s, uint32_t packet) {
    // Take a 1280-wide sensor showing its full width that is to show 640 pixels from offset 640.
    // Writing the position first would ask for 640 + 1280 pixels; at one unit wide, the region
    // fits at the new offset. The shifts lose nothing because Valid and the packet check in
    // SetFormat7 have bounded the values to 16 bits.
    const uint32_t writes[][2] = {
        {m.block + F7_IMAGE_SIZE, m.widthUnit << 16 | m.heightUnit},
        {m.block + F7_IMAGE_POSITION, s.offsetX << 16 | s.offsetY},
        {m.block + F7_IMAGE_SIZE, s.width << 16 | s.height},
        {m.block + F7_BYTE_PER_PACKET, packet << 16},
    };
    for (const auto& w : writes) {
        if (Error e = r.Write(w[0], w[1]); e != ErrorType::Ok) {
            return e;
        }
        // A write can succeed on the bus and still be rejected by the camera, which shows up only
        // in this flag. Reading it after each write stops the sequence at the step that was
        // rejected. The steps before it stay in effect, so after a failure the region may be the
        // one-unit size.
        uint32_t flag = 0;
        if (Error e = r.Read(m.block + F7_VALUE_SETTING, &flag); e != ErrorType::Ok) {
            return e;
        }
        if (flag & Bit(8)) {
            return Refused(ErrorType::InvalidSettings,
                           "the camera refused the Format7 settings " + Text(s));
        }
    }
    return {};
}

}  // namespace

// The Format7 operations run on the connected camera's registers, as the controls do.
template <typename Body>
Error RunFormat7(const std::shared_ptr<detail::CameraCore>& core, Simulation::Operation op,
                 const char* name, Body body) {
    // An injected fault is returned before any session is used, just as it was set up, without the
    // operation's name in front.
    const VelGuid guid = core->ConnectedGuid();
    if (auto fault = sim::TakeFault(op, &guid)) {
        return *fault;
    }
    return core->WithSession(name, [&](Session& session) -> Error {
        detail::SessionRegisters r(session, core->FailuresLocked());
        Error e = body(static_cast<RegisterAccess&>(r));
        if (e != ErrorType::Ok) {
            // Keeps the type of the inner error, so callers can still tell InvalidSettings from
            // InvalidPacketSize, and passes that error along as the cause. Helpers can therefore
            // leave the operation's name out of their texts.
            return ORLEX_ERROR(e.GetType(), std::string(name) + ": " + e.GetDescription(), &e);
        }
        return Error();
    });
}

// `pInfo` is both input and output: its `mode` selects what is asked. Both outputs are written
// only once every read has succeeded. A mode the camera lacks returns Ok with `*pSupported` false
// and nothing but the mode filled in.
Error Camera::GetFormat7Info(Format7Info* pInfo, bool* pSupported) {
    if (pInfo == nullptr || pSupported == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "GetFormat7Info: an output is null");
    }
    return RunFormat7(Core(), Simulation::Operation::CameraGetFormat7Info, "GetFormat7Info",
                      [&](RegisterAccess& r) -> Error {
                          Mode7 m;
                          if (Error e = ReadMode(r, pInfo->mode, &m); e != ErrorType::Ok) {
                              return e;
                          }
                          Format7Info out;
                          // The fresh struct replaces the caller's as a whole, so the requested
                          // mode is carried over.
                          out.mode = pInfo->mode;
                          if (m.supported) {
                              out.maxWidth = m.maxWidth;
                              out.maxHeight = m.maxHeight;
                              out.offsetHStepSize = m.leftUnit;
                              out.offsetVStepSize = m.topUnit;
                              out.imageHStepSize = m.widthUnit;
                              out.imageVStepSize = m.heightUnit;
                              out.pixelFormatBitField = m.pixelFormats;
                              out.packetSize = m.packet;
                              out.minPacketSize = m.packetUnit;
                              out.maxPacketSize = m.maxPacket;
                              // The float literal comes first, so the whole expression is computed
                              // in floating point: 2000 of 8000 bytes gives 25, where integer
                              // division would give 0. A maximum of 0 reports 0 instead of
                              // dividing by it.
                              out.percentage = m.maxPacket ? 100.0f * m.packet / m.maxPacket : 0.0f;
                          }
                          *pInfo = out;
                          *pSupported = m.supported;
                          return Error();
                      });
}

// Settings that do not fit are an answer, not an error: the call returns Ok with
// `*pSettingsAreValid` false. The packet limits depend on the mode alone, so they are filled in
// even when the region is wrong, and are zero for a mode the camera lacks.
Error Camera::ValidateFormat7Settings(const Format7ImageSettings* pImageSettings,
                                      bool* pSettingsAreValid, Format7PacketInfo* pPacketInfo) {
    if (pImageSettings == nullptr || pSettingsAreValid == nullptr || pPacketInfo == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "ValidateFormat7Settings: an argument is null");
    }
    return RunFormat7(Core(), Simulation::Operation::CameraValidateFormat7Settings,
                      "ValidateFormat7Settings", [&](RegisterAccess& r) -> Error {
                          Mode7 m;
                          if (Error e = ReadMode(r, pImageSettings->mode, &m); e != ErrorType::Ok) {
                              return e;
                          }
                          *pSettingsAreValid = Valid(m, *pImageSettings);
                          Format7PacketInfo info;
                          info.unitBytesPerPacket = m.packetUnit;
                          info.maxBytesPerPacket = m.maxPacket;
                          // The largest packet is recommended, whatever the size of the region.
                          info.recommendedBytesPerPacket = m.maxPacket;
                          *pPacketInfo = info;
                          return Error();
                      });
}

Error Camera::GetFormat7Configuration(Format7ImageSettings* pImageSettings,
                                      unsigned int* pPacketSize, float* pPercentage) {
    if (pImageSettings == nullptr || pPacketSize == nullptr || pPercentage == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "GetFormat7Configuration: an output is null");
    }
    return RunFormat7(
        Core(), Simulation::Operation::CameraGetFormat7Configuration, "GetFormat7Configuration",
        [&](RegisterAccess& r) -> Error {
            uint32_t format = 0, mode = 0;
            if (Error e = r.Read(CUR_V_FORMAT, &format); e != ErrorType::Ok) {
                return e;
            }
            if (Error e = r.Read(CUR_V_MODE, &mode); e != ErrorType::Ok) {
                return e;
            }
            // The region belongs to the current mode's block, so it describes the running image
            // only while format 7 is selected. Any other format is refused before the block is
            // looked up.
            if (GetField(format, 0, 2) != 7) {
                return Refused(ErrorType::NotInFormat7, "the camera is not in Format7");
            }
            Mode7 m;
            if (Error e = ReadMode(r, static_cast<Mode>(GetField(mode, 0, 2)), &m);
                e != ErrorType::Ok) {
                return e;
            }
            uint32_t pos = 0, size = 0, coding = 0;
            for (auto [offset, value] : {std::pair{F7_IMAGE_POSITION, &pos},
                                         {F7_IMAGE_SIZE, &size},
                                         {F7_COLOR_CODING_ID, &coding}}) {
                if (Error e = r.Read(m.block + offset, value); e != ErrorType::Ok) {
                    return e;
                }
            }
            Format7ImageSettings out;
            out.mode = static_cast<Mode>(GetField(mode, 0, 2));
            out.offsetX = pos >> 16;
            out.offsetY = pos & 0xffff;
            out.width = size >> 16;
            out.height = size & 0xffff;
            // A coding that PixelFormatOfCoding does not know is returned as pixel format 0, with
            // the rest of the configuration still filled in.
            out.pixelFormat = static_cast<PixelFormat>(PixelFormatOfCoding(GetField(coding, 0, 7)));
            *pImageSettings = out;
            *pPacketSize = m.packet;
            *pPercentage = m.maxPacket ? 100.0f * m.packet / m.maxPacket : 0.0f;
            return Error();
        });
}

namespace {

// The checks and writes both SetFormat7Configuration overloads share; `packetOf` gives the
// packet size from the mode.
template <typename PacketOf>
Error SetFormat7(RegisterAccess& r, const Format7ImageSettings& s, PacketOf packetOf) {
    // Every check in this function comes before the first write, so refused settings leave the
    // camera as it was.
    uint32_t iso = 0;
    if (Error e = r.Read(ISO_EN, &iso); e != ErrorType::Ok) {
        return e;
    }
    if (iso & Bit(0)) {
        return Refused(
            ErrorType::IsochAlreadyStarted,
            "the format cannot change while the camera captures; call StopCapture first");
    }
    Mode7 m;
    if (Error e = ReadMode(r, s.mode, &m); e != ErrorType::Ok) {
        return e;
    }
    if (!Valid(m, s)) {
        return Refused(ErrorType::InvalidSettings,
                       "the camera cannot take the Format7 settings " + Text(s));
    }
    uint32_t packet = 0;
    // Runs after Valid, so `packetOf` is given a mode that the camera supports and whose fields
    // were read.
    if (Error e = packetOf(m, &packet); e != ErrorType::Ok) {
        return e;
    }
    // The test for a zero step has to precede the remainder. With a step of 8 and a maximum of
    // 4096, 4100 fails as no multiple of 8 and 4104 fails as too large.
    if (packet == 0 || m.packetUnit == 0 || packet % m.packetUnit != 0 || packet > m.maxPacket) {
        return Refused(ErrorType::InvalidPacketSize,
                       "a packet is " + std::to_string(m.packetUnit) + " to " +
                           std::to_string(m.maxPacket) + " bytes in steps of " +
                           std::to_string(m.packetUnit) + ", not " + std::to_string(packet));
    }
    if (Error e = Apply(r, m, s, packet); e != ErrorType::Ok) {
        return e;
    }
    // Setting a Format7 mode makes it the camera's current format.
    if (Error e = r.Write(CUR_V_MODE, SetField(0, 0, 2, static_cast<uint32_t>(s.mode)));
        e != ErrorType::Ok) {
        return e;
    }
    // The format goes last, after the region and the mode, so that the switch to format 7 finds
    // both already in place.
    return r.Write(CUR_V_FORMAT, SetField(0, 0, 2, 7));
}

// Whether the camera has `videoMode` at `frameRate`, from its inquiry registers.
Error VideoModeSupported(RegisterAccess& r, VideoMode videoMode, FrameRate frameRate,
                         bool* supported) {
    *supported = false;
    const auto vm = static_cast<uint32_t>(videoMode);
    const auto fr = static_cast<uint32_t>(frameRate);
    uint32_t formats = 0;
    if (Error e = r.Read(V_FORMAT_INQ, &formats); e != ErrorType::Ok) {
        return e;
    }
    // Format7 is answered apart from the table of fixed modes and has to be paired with its own
    // frame rate value. Mode 0 is the one tested because SetVideoModeAndFrameRate selects that
    // mode for Format7.
    if (videoMode == VideoMode::VideoModeFormat7) {
        uint32_t modes = 0;
        if (Error e = r.Read(V_MODE_INQ_7, &modes); e != ErrorType::Ok) {
            return e;
        }
        *supported =
            frameRate == FrameRate::FrameRateFormat7 && (formats & Bit(7)) && (modes & Bit(0));
        return {};
    }
    // Guards the table index and the rate bit. Values outside them, negative ones included once
    // cast to unsigned, count as unsupported and give Ok with `*supported` false.
    if (vm >= std::size(kFixedVideoModes) || fr > 7) {
        return {};
    }
    const FixedVideoMode& m = kFixedVideoModes[vm];
    uint32_t modes = 0, rates = 0;
    if (Error e = r.Read(VModeInq(m.format), &modes); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = r.Read(VRateInq(m.format, m.mode), &rates); e != ErrorType::Ok) {
        return e;
    }
    *supported = (formats & Bit(m.format)) && (modes & Bit(m.mode)) && (rates & Bit(fr));
    return {};
}

}  // namespace

Error Camera::GetVideoModeAndFrameRateInfo(VideoMode videoMode, FrameRate frameRate,
                                           bool* pSupported) {
    if (pSupported == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "GetVideoModeAndFrameRateInfo: pSupported is null");
    }
    return RunFormat7(Core(), Simulation::Operation::CameraGetVideoModeAndFrameRateInfo,
                      "GetVideoModeAndFrameRateInfo", [&](RegisterAccess& r) -> Error {
                          bool supported = false;
                          if (Error e = VideoModeSupported(r, videoMode, frameRate, &supported);
                              e != ErrorType::Ok) {
                              return e;
                          }
                          *pSupported = supported;
                          return Error();
                      });
}

Error Camera::GetVideoModeAndFrameRate(VideoMode* pVideoMode, FrameRate* pFrameRate) {
    if (pVideoMode == nullptr || pFrameRate == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "GetVideoModeAndFrameRate: an output is null");
    }
    return RunFormat7(
        Core(), Simulation::Operation::CameraGetVideoModeAndFrameRate, "GetVideoModeAndFrameRate",
        [&](RegisterAccess& r) -> Error {
            uint32_t format = 0, mode = 0, rate = 0;
            for (auto [offset, value] :
                 {std::pair{CUR_V_FORMAT, &format}, {CUR_V_MODE, &mode}, {CUR_V_FRM_RATE, &rate}}) {
                if (Error e = r.Read(offset, value); e != ErrorType::Ok) {
                    return e;
                }
            }
            // From here on both variables hold the bare numbers, which the comparison with the
            // table and the error text need.
            format = GetField(format, 0, 2);
            mode = GetField(mode, 0, 2);
            if (format == 7) {
                *pVideoMode = VideoMode::VideoModeFormat7;
                *pFrameRate = FrameRate::FrameRateFormat7;
                return Error();
            }
            // The inverse of the lookup in VideoModeSupported. The position in the table is the
            // VideoMode value itself, so the table's order has to follow the enum.
            for (uint32_t v = 0; v < std::size(kFixedVideoModes); ++v) {
                if (kFixedVideoModes[v].format == format && kFixedVideoModes[v].mode == mode) {
                    *pVideoMode = static_cast<VideoMode>(v);
                    *pFrameRate = static_cast<FrameRate>(GetField(rate, 0, 2));
                    return Error();
                }
            }
            return Refused(ErrorType::InvalidMode, "the camera reports format " +
                                                       std::to_string(format) + " mode " +
                                                       std::to_string(mode) + ", no video mode");
        });
}

// Selects by number only: for Format7 the region and packet size stay whatever the mode's block
// holds, since nothing here writes to it. SetFormat7Configuration is the call that changes them.
Error Camera::SetVideoModeAndFrameRate(VideoMode videoMode, FrameRate frameRate) {
    return RunFormat7(
        Core(), Simulation::Operation::CameraSetVideoModeAndFrameRate, "SetVideoModeAndFrameRate",
        [&](RegisterAccess& r) -> Error {
            uint32_t iso = 0;
            if (Error e = r.Read(ISO_EN, &iso); e != ErrorType::Ok) {
                return e;
            }
            if (iso & Bit(0)) {
                return Refused(ErrorType::IsochAlreadyStarted,
                               "the video mode cannot change while the camera captures; call "
                               "StopCapture first");
            }
            bool supported = false;
            if (Error e = VideoModeSupported(r, videoMode, frameRate, &supported);
                e != ErrorType::Ok) {
                return e;
            }
            if (!supported) {
                return Refused(ErrorType::InvalidMode,
                               "the camera has no video mode " +
                                   std::to_string(static_cast<int32_t>(videoMode)) +
                                   " at frame rate " +
                                   std::to_string(static_cast<int32_t>(frameRate)));
            }
            // These starting values are the Format7 case: mode 0, with 0 in the rate field.
            uint32_t format = 7, mode = 0, rate = 0;
            if (videoMode != VideoMode::VideoModeFormat7) {
                // The index is within the table, because VideoModeSupported has already refused
                // everything else but Format7.
                const FixedVideoMode& m = kFixedVideoModes[static_cast<uint32_t>(videoMode)];
                format = m.format;
                mode = m.mode;
                rate = static_cast<uint32_t>(frameRate);
            }
            // As in SetFormat7, the format is written last. A write that fails part way returns at
            // once and leaves the earlier ones in effect.
            for (auto [offset, value] :
                 {std::pair{CUR_V_FRM_RATE, rate}, {CUR_V_MODE, mode}, {CUR_V_FORMAT, format}}) {
                if (Error e = r.Write(offset, SetField(0, 0, 2, value)); e != ErrorType::Ok) {
                    return e;
                }
            }
            return Error();
        });
}

Error Camera::SetFormat7Configuration(const Format7ImageSettings* pImageSettings,
                                      float percentSpeed) {
    if (pImageSettings == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetFormat7Configuration: pImageSettings is null");
    }
    return RunFormat7(
        Core(), Simulation::Operation::CameraSetFormat7Configuration, "SetFormat7Configuration",
        [&](RegisterAccess& r) -> Error {
            return SetFormat7(r, *pImageSettings, [&](const Mode7& m, uint32_t* packet) -> Error {
                // Written as a negated range so that NaN, for which both comparisons are false, is
                // refused as well. This runs inside SetFormat7 after the region check, so a call
                // with both a bad region and a bad speed reports the region.
                if (!(percentSpeed > 0.0f && percentSpeed <= 100.0f)) {
                    return Refused(ErrorType::InvalidParameter,
                                   "the speed is a percentage in (0, 100], not " +
                                       std::to_string(percentSpeed));
                }
                // That share of the maximum, down to whole units, at least one.
                const double bytes = m.maxPacket * static_cast<double>(percentSpeed) / 100.0;
                // With a maximum of 1000 and a step of 8, 50 percent is 500 bytes or 62.5 units,
                // which becomes 62 units and 496 bytes; 0.1 percent rounds down to no units and is
                // raised to one, 8 bytes. The small addition keeps a quotient that rounding left
                // just under a whole number from losing a unit.
                const uint32_t units =
                    static_cast<uint32_t>(std::floor(bytes / m.packetUnit + 1e-9));
                *packet = std::max(units, 1u) * m.packetUnit;
                return Error();
            });
        });
}

Error Camera::SetFormat7Configuration(const Format7ImageSettings* pImageSettings,
                                      unsigned int packetSize) {
    if (pImageSettings == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "SetFormat7Configuration: pImageSettings is null");
    }
    return RunFormat7(Core(), Simulation::Operation::CameraSetFormat7Configuration,
                      "SetFormat7Configuration", [&](RegisterAccess& r) -> Error {
                          // The caller's size is passed on unrounded. Where a percentage is fitted
                          // to the steps, a size that is zero, off the step or too large is
                          // refused by SetFormat7 with InvalidPacketSize.
                          return SetFormat7(r, *pImageSettings,
                                            [&](const Mode7&, uint32_t* packet) -> Error {
                                                *packet = packetSize;
                                                return Error();
                                            });
                      });
}

}  // namespace Orlex
