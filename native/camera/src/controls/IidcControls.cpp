/*
 * Reads and sets a camera's properties, GPIO pins, trigger, strobes, look-up table, memory
 * channels, embedded image values, clock and statistics by packing and unpacking 32-bit registers.
 * Every register access goes through m_regs: Read and Write take an offset from kCommandBase,
 * while ReadBlock and WriteBlock take the full address. Setters check the request against what the
 * camera reports before they write. Getters that return a struct fill a local one and copy it out
 * after the last read has succeeded, so a failed call leaves the caller's struct as it was. Bits
 * are numbered from the most significant end, bit 0 being the highest.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "native/camera/src/controls/ControlModel.h"
#include "native/camera/src/controls/RegisterMap.h"

namespace Orlex::detail {

using namespace regs;

namespace {

// PropertyType value -> IIDC feature index. The enumeration's values are not feature indices.
constexpr uint32_t kFeatureOfType[] = {
    0,   // Brightness
    1,   // AutoExposure
    2,   // Sharpness
    3,   // WhiteBalance
    4,   // Hue
    5,   // Saturation
    6,   // Gamma
    9,   // Iris
    10,  // Focus
    32,  // Zoom
    33,  // Pan
    34,  // Tilt
    7,   // Shutter
    8,   // Gain
    12,  // TriggerMode
    13,  // TriggerDelay
    15,  // FrameRate
    11,  // Temperature
};

// The absolute units, one row per PropertyType value.
constexpr AbsUnit kUnits[] = {
    {"percent", "%"},              // Brightness
    {"exposure value", "EV"},      // AutoExposure
    {"", ""},                      // Sharpness
    {"kelvin", "K"},               // WhiteBalance
    {"degrees", "deg"},            // Hue
    {"percent", "%"},              // Saturation
    {"", ""},                      // Gamma
    {"f-number", "f"},             // Iris
    {"metres", "m"},               // Focus
    {"power", "x"},                // Zoom
    {"degrees", "deg"},            // Pan
    {"degrees", "deg"},            // Tilt
    {"seconds", "s"},              // Shutter
    {"decibels", "dB"},            // Gain
    {"", ""},                      // TriggerMode
    {"seconds", "s"},              // TriggerDelay
    {"frames per second", "fps"},  // FrameRate
    {"kelvin", "K"},               // Temperature
};

// Strobe delay and duration: 12-bit counts of 10 microseconds, reported in milliseconds.
constexpr float kStrobeStepMs = 0.01f;

// Builds the errors for requests turned down in this code, with a type that callers can branch on
// and a text that can quote the offending value. Errors from m_regs are passed on unchanged
// instead.
Error Refused(ErrorType type, const std::string& text) {
    return ORLEX_ERROR(type, text);
}

}  // namespace

// Looks the feature up by using the enumeration value as an index, so the table's rows must stay
// in the order of PropertyType. Shutter, for example, has value 12 and gives feature 7, whereas
// feature 12 belongs to TriggerMode. For a value outside the table it returns false and leaves
// *feature untouched.
bool IidcFeatureOf(PropertyType type, uint32_t* feature) {
    const auto v = static_cast<int32_t>(type);
    // The signed conversion lets a negative enumeration value be caught here instead of becoming a
    // huge index.
    if (v < 0 || v >= static_cast<int32_t>(std::size(kFeatureOfType))) {
        return false;
    }
    *feature = kFeatureOfType[v];
    return true;
}

// Uses the same indexing by enumeration value as IidcFeatureOf, so a new property needs a row in
// both tables. A value outside the table gives empty strings rather than an error.
AbsUnit AbsUnitOf(PropertyType type) {
    const auto v = static_cast<int32_t>(type);
    if (v < 0 || v >= static_cast<int32_t>(std::size(kUnits))) {
        return {"", ""};
    }
    return kUnits[v];
}

// Turns the yes/no result of IidcFeatureOf into an Error that quotes the numeric type, so that
// callers can pass it straight on.
Error IidcControls::Feature(PropertyType type, uint32_t* feature) const {
    if (!IidcFeatureOf(type, feature)) {
        return Refused(
            ErrorType::InvalidParameter,
            "property type " + std::to_string(static_cast<int32_t>(type)) + " names no property");
    }
    return {};
}

// Reads one float of a feature's absolute register block in two steps: the inquiry register tells
// where the block lies, then the register at byte offset which within it is read. The offset is
// kAbsMin, kAbsMax or kAbsValue. The block's place is fetched again on each call, so every
// absolute value costs two register reads.
Error IidcControls::ReadAbs(uint32_t feature, uint32_t which, float* value) {
    uint32_t quadlet = 0;
    if (Error e = m_regs.Read(AbsCsrInq(feature), &quadlet); e != ErrorType::Ok) {
        return e;
    }
    // The camera gives the place in quadlets of 4 bytes, counted from kCsrSpace. The 64-bit factor
    // matters: a quadlet count of 0x40000000 times 4 is already 2^32 and would wrap to 0 in 32
    // bits.
    const uint64_t address = kCsrSpace + 4ull * quadlet;
    // Zero means that no block is given. An address below kCommandBase has to be refused as well,
    // because the subtraction below would wrap round to a meaningless offset.
    if (quadlet == 0 || address < kCommandBase) {
        return Refused(ErrorType::PropertyFailed, "the camera gives no absolute register");
    }
    uint32_t bits = 0;
    if (Error e = m_regs.Read(static_cast<uint32_t>(address - kCommandBase) + which, &bits);
        e != ErrorType::Ok) {
        return e;
    }
    *value = std::bit_cast<float>(bits);
    return {};
}

// Takes the type from info->type and replaces the whole struct on success. A property the camera
// lacks is not an error here: the call returns Ok with present false and the other capabilities at
// their defaults. GetProperty and SetProperty turn that case into PropertyNotPresent.
Error IidcControls::GetPropertyInfo(PropertyInfo* info) {
    uint32_t feature = 0;
    if (Error e = Feature(info->type, &feature); e != ErrorType::Ok) {
        return e;
    }
    uint32_t q = 0;
    if (Error e = m_regs.Read(FeatureInq(feature), &q); e != ErrorType::Ok) {
        return e;
    }
    PropertyInfo out;
    out.type = info->type;
    out.present = (q & kInqPresence) != 0;
    if (out.present) {
        out.absValSupported = (q & kInqAbs) != 0;
        out.onePushSupported = (q & kInqOnePush) != 0;
        out.readOutSupported = (q & kInqReadOut) != 0;
        out.onOffSupported = (q & kInqOnOff) != 0;
        if (feature == kFeatureTrigger) {
            out.manualSupported = true;  // the trigger inquiry's bits 6-7 are not modes
        } else {
            // The raw limits are two 12-bit fields of the inquiry register, so neither can exceed
            // 4095.
            out.autoSupported = (q & kInqAuto) != 0;
            out.manualSupported = (q & kInqManual) != 0;
            out.min = GetField(q, 8, 19);
            out.max = GetField(q, 20, 31);
        }
        // The trigger gets no absolute range, whatever its inquiry bit says, which also keeps the
        // ReadAbs calls below from running for it. SetProperty relies on this to refuse absolute
        // control of the trigger.
        if (feature == kFeatureTrigger) {
            out.absValSupported = false;
            out.max = 4095;  // the parameter field
        }
        // A failed read of either limit fails the whole call, so absMin and absMax are handed out
        // together or not at all. SetProperty needs both for its range check.
        if (out.absValSupported) {
            if (Error e = ReadAbs(feature, kAbsMin, &out.absMin); e != ErrorType::Ok) {
                return e;
            }
            if (Error e = ReadAbs(feature, kAbsMax, &out.absMax); e != ErrorType::Ok) {
                return e;
            }
            const AbsUnit u = AbsUnitOf(info->type);
            // Copying at most size - 1 characters leaves the last byte of each array as
            // PropertyInfo initialised it, and strncpy fills the rest of the copied span with
            // zeros.
            std::strncpy(out.units, u.units, sizeof out.units - 1);
            std::strncpy(out.unitAbbr, u.abbreviation, sizeof out.unitAbbr - 1);
        }
    }
    *info = out;
    return {};
}

// Calls GetPropertyInfo first, both to refuse an absent property and to learn whether an absolute
// value may be read. The type in *prop selects the property; the other members are replaced on
// success.
Error IidcControls::GetProperty(Property* prop) {
    PropertyInfo info;
    info.type = prop->type;
    if (Error e = GetPropertyInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    if (!info.present) {
        return Refused(ErrorType::PropertyNotPresent,
                       "the camera has no property of type " +
                           std::to_string(static_cast<int32_t>(prop->type)));
    }
    // The result can be dropped because GetPropertyInfo has already accepted the same type.
    uint32_t feature = 0;
    (void)Feature(prop->type, &feature);
    uint32_t q = 0;
    if (Error e = m_regs.Read(FeatureCsr(feature), &q); e != ErrorType::Ok) {
        return e;
    }
    Property out;
    out.type = prop->type;
    out.present = (q & kCsrPresence) != 0;
    out.absControl = (q & kCsrAbs) != 0;
    out.onOff = (q & kCsrOnOff) != 0;
    // In the trigger's register bits 8-19 hold the source and the mode, as GetTriggerMode shows,
    // so reading them as valueB would give a meaningless number. These members keep their defaults
    // for the trigger.
    if (feature != kFeatureTrigger) {
        out.onePush = (q & kCsrOnePush) != 0;
        out.autoManualMode = (q & kCsrAuto) != 0;
        out.valueB = GetField(q, 8, 19);
    }
    out.valueA = GetField(q, 20, 31);
    // The absolute value is read whenever the feature supports it, even while absControl is off,
    // so a caller sees the raw and the absolute value side by side.
    if (info.absValSupported) {
        if (Error e = ReadAbs(feature, kAbsValue, &out.absValue); e != ErrorType::Ok) {
            return e;
        }
    }
    *prop = out;
    return {};
}

// Checks the whole request against GetPropertyInfo before the first write, so a refused request
// changes nothing in the camera. The trigger then takes a path of its own that changes only part
// of its register; for other features the register is composed afresh, and under absolute control
// the float is written after it.
Error IidcControls::SetProperty(const Property& prop) {
    PropertyInfo info;
    info.type = prop.type;
    if (Error e = GetPropertyInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    const std::string name = "property " + std::to_string(static_cast<int32_t>(prop.type));
    if (!info.present) {
        return Refused(ErrorType::PropertyNotPresent, "the camera has no " + name);
    }
    uint32_t feature = 0;
    (void)Feature(prop.type, &feature);
    if (prop.absControl && !info.absValSupported) {
        return Refused(ErrorType::InvalidParameter, name + " has no absolute value");
    }
    // Written as a negated "inside" test so that a NaN, for which both comparisons are false, is
    // refused too.
    if (prop.absControl && !(prop.absValue >= info.absMin && prop.absValue <= info.absMax)) {
        return Refused(ErrorType::InvalidParameter,
                       name + ": the absolute value " + std::to_string(prop.absValue) +
                           " is outside " + std::to_string(info.absMin) + " .. " +
                           std::to_string(info.absMax));
    }
    // Raw values are checked only when they will be used; under absolute control valueA and valueB
    // may hold anything. valueB counts for white balance alone, which has two values sharing one
    // range.
    if (!prop.absControl &&
        (prop.valueA < info.min || prop.valueA > info.max ||
         (feature == kFeatureWhiteBalance && (prop.valueB < info.min || prop.valueB > info.max)))) {
        return Refused(ErrorType::InvalidParameter,
                       name + ": the value " + std::to_string(prop.valueA) + " / " +
                           std::to_string(prop.valueB) + " is outside " + std::to_string(info.min) +
                           " .. " + std::to_string(info.max));
    }
    if (prop.autoManualMode && !info.autoSupported) {
        return Refused(ErrorType::InvalidParameter, name + " has no automatic mode");
    }
    if (prop.onePush && !info.onePushSupported) {
        return Refused(ErrorType::InvalidParameter, name + " has no one-push adjustment");
    }
    // onOff must be true for a feature without a switch, so a Property whose onOff was left false
    // is refused here even if the caller only meant to change the value.
    if (!prop.onOff && !info.onOffSupported) {
        return Refused(ErrorType::InvalidParameter, name + " cannot be switched off");
    }
    uint32_t q = 0;
    if (feature == kFeatureTrigger) {
        // Only on/off and the parameter: the trigger's other fields stay as they are.
        if (Error e = m_regs.Read(FeatureCsr(feature), &q); e != ErrorType::Ok) {
            return e;
        }
        q = (q & ~kCsrOnOff) | (prop.onOff ? kCsrOnOff : 0u);
        // The range check above has limited valueA to 4095, so it fits the 12 bits of the
        // parameter field.
        q = SetField(q, 20, 31, prop.valueA);
        return m_regs.Write(FeatureCsr(feature), q);
    }
    // The register starts from the presence bit alone, so a flag that the request leaves false is
    // cleared in the camera and does not keep its old state. Callers who want to change one member
    // should start from GetProperty.
    q = kCsrPresence;
    q |= prop.absControl ? kCsrAbs : 0u;
    q |= prop.onePush ? kCsrOnePush : 0u;
    q |= prop.onOff ? kCsrOnOff : 0u;
    q |= prop.autoManualMode ? kCsrAuto : 0u;
    if (!prop.absControl) {
        // Features other than white balance get 0 in bits 8-19, whatever valueB holds, since
        // valueB was not range-checked for them.
        q = SetField(q, 8, 19, feature == kFeatureWhiteBalance ? prop.valueB : 0u);
        q = SetField(q, 20, 31, prop.valueA);
    } else {
        // The value fields are ignored under absolute control; keep what the camera holds.
        uint32_t now = 0;
        if (Error e = m_regs.Read(FeatureCsr(feature), &now); e != ErrorType::Ok) {
            return e;
        }
        // The mask leaves out bits 0-7, so the old control flags do not mix with those just
        // composed from the request.
        q |= now & FieldMask(8, 31);
    }
    // Absolute control is switched on before the value is written. The two writes are separate: if
    // the second one fails, the control flags set here are already in force.
    if (Error e = m_regs.Write(FeatureCsr(feature), q); e != ErrorType::Ok) {
        return e;
    }
    if (prop.absControl) {
        // ReadAbs has resolved and checked this same address while GetPropertyInfo fetched the
        // limits, since absControl is accepted only with absValSupported. That is why the zero and
        // lower-bound tests are not repeated.
        uint32_t quadlet = 0;
        if (Error e = m_regs.Read(AbsCsrInq(feature), &quadlet); e != ErrorType::Ok) {
            return e;
        }
        const uint64_t address = kCsrSpace + 4ull * quadlet + kAbsValue;
        return m_regs.Write(static_cast<uint32_t>(address - kCommandBase),
                            std::bit_cast<uint32_t>(prop.absValue));
    }
    return {};
}

// Each pin has one bit in the direction register, pin n at bit n, with 1 for output and 0 for
// input. The pin is checked first because it selects the bit.
Error IidcControls::GetGPIOPinDirection(uint32_t pin, uint32_t* direction) {
    if (pin >= kGpioPins) {
        return Refused(ErrorType::InvalidParameter, "the camera has GPIO pins 0 to " +
                                                        std::to_string(kGpioPins - 1) + ", not " +
                                                        std::to_string(pin));
    }
    uint32_t q = 0;
    if (Error e = m_regs.Read(GPIO_DIRECTION, &q); e != ErrorType::Ok) {
        return e;
    }
    *direction = (q & Bit(pin)) ? 1u : 0u;
    return {};
}

// Calls the getter for its check of the pin number; the direction it returns is not used.
Error IidcControls::SetGPIOPinDirection(uint32_t pin, uint32_t direction) {
    uint32_t current = 0;
    if (Error e = GetGPIOPinDirection(pin, &current); e != ErrorType::Ok) {
        return e;
    }
    if (direction > 1) {
        return Refused(
            ErrorType::InvalidParameter,
            "a pin direction is 0 (input) or 1 (output), not " + std::to_string(direction));
    }
    uint32_t q = 0;
    if (Error e = m_regs.Read(GPIO_DIRECTION, &q); e != ErrorType::Ok) {
        return e;
    }
    // One register holds the directions of all pins, so only this pin's bit is changed in the
    // value just read and the others are written back as they were.
    q = direction ? (q | Bit(pin)) : (q & ~Bit(pin));
    return m_regs.Write(GPIO_DIRECTION, q);
}

// Reports what the trigger can do, which SetTriggerMode uses to judge a request. An absent trigger
// gives Ok with present false; refusing it is left to SetTriggerMode.
Error IidcControls::GetTriggerModeInfo(TriggerModeInfo* info) {
    uint32_t q = 0;
    if (Error e = m_regs.Read(FeatureInq(kFeatureTrigger), &q); e != ErrorType::Ok) {
        return e;
    }
    TriggerModeInfo out;
    out.present = (q & kInqPresence) != 0;
    out.readOutSupported = (q & Bit(4)) != 0;
    out.onOffSupported = (q & Bit(5)) != 0;
    out.polaritySupported = (q & Bit(6)) != 0;
    out.valueReadable = (q & Bit(7)) != 0;
    // Bit n of the mask: source n (0-3 the input pins, 7 software).
    out.sourceMask = GetField(q, 8, 11);
    // The field's highest bit stands for source 0, so the four bits are mirrored to put source n
    // at 1 << n. A field of 12 (binary 1100) becomes 1 | 2 = 3, that is sources 0 and 1.
    out.sourceMask = ((out.sourceMask & 8) >> 3) | ((out.sourceMask & 4) >> 1) |
                     ((out.sourceMask & 2) << 1) | ((out.sourceMask & 1) << 3);
    out.softwareTriggerSupported = (q & Bit(15)) != 0;
    out.sourceMask |= out.softwareTriggerSupported ? 1u << kTriggerSoftwareSource : 0u;
    // Bit m of the mask: mode m.
    for (uint32_t m = 0; m < 16; ++m) {
        // Mirrors the mode bits in the same way: mode 0 is reported at bit 16 and mode 14 at bit
        // 30, which sets 1 << 14.
        out.modeMask |= (q & Bit(16 + m)) ? 1u << m : 0u;
    }
    *info = out;
    return {};
}

// Reads the current setting from the trigger's control register, and unlike GetTriggerModeInfo
// fails with TriggerFailed when the presence bit is clear. FireSoftwareTrigger depends on that
// refusal.
Error IidcControls::GetTriggerMode(TriggerMode* mode) {
    uint32_t q = 0;
    if (Error e = m_regs.Read(FeatureCsr(kFeatureTrigger), &q); e != ErrorType::Ok) {
        return e;
    }
    if ((q & kCsrPresence) == 0) {
        return Refused(ErrorType::TriggerFailed, "the camera has no trigger");
    }
    TriggerMode out;
    out.onOff = (q & kCsrOnOff) != 0;
    out.polarity = GetField(q, 7, 7);
    out.source = GetField(q, 8, 10);
    out.mode = GetField(q, 12, 15);
    out.parameter = GetField(q, 20, 31);
    *mode = out;
    return {};
}

// Replaces the complete trigger setting, after testing mode and source against the masks from
// GetTriggerModeInfo. To change just the on/off state or the parameter, SetProperty with the
// trigger type leaves the remaining fields alone.
Error IidcControls::SetTriggerMode(const TriggerMode& mode) {
    TriggerModeInfo info;
    if (Error e = GetTriggerModeInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    if (!info.present) {
        return Refused(ErrorType::TriggerFailed, "the camera has no trigger");
    }
    // The limit must be tested before the shift, because shifting a 32-bit value by 32 or more is
    // undefined. The limits 16 here and 8 for the source also match the 4-bit and 3-bit fields
    // written below.
    if (mode.mode >= 16 || (info.modeMask & (1u << mode.mode)) == 0) {
        return Refused(ErrorType::InvalidParameter,
                       "trigger mode " + std::to_string(mode.mode) + " is not supported");
    }
    if (mode.source >= 8 || (info.sourceMask & (1u << mode.source)) == 0) {
        return Refused(ErrorType::InvalidParameter,
                       "trigger source " + std::to_string(mode.source) + " is not supported");
    }
    if (mode.polarity > 1 || mode.parameter > 4095) {
        return Refused(ErrorType::InvalidParameter,
                       "trigger polarity " + std::to_string(mode.polarity) + " or parameter " +
                           std::to_string(mode.parameter) + " is out of range");
    }
    uint32_t q = kCsrPresence | (mode.onOff ? kCsrOnOff : 0u);
    q = SetField(q, 7, 7, mode.polarity);
    q = SetField(q, 8, 10, mode.source);
    q = SetField(q, 12, 15, mode.mode);
    q = SetField(q, 20, 31, mode.parameter);
    return m_regs.Write(FeatureCsr(kFeatureTrigger), q);
}

// Reads the trigger setting back and fires only if it is on with the software source. It does not
// change the setting itself, so SetTriggerMode has to come first.
Error IidcControls::FireSoftwareTrigger() {
    TriggerMode mode;
    if (Error e = GetTriggerMode(&mode); e != ErrorType::Ok) {
        return e;
    }
    if (!mode.onOff || mode.source != kTriggerSoftwareSource) {
        return Refused(
            ErrorType::TriggerFailed,
            std::string("a software trigger needs the trigger on with source 7; it is ") +
                (mode.onOff ? "on" : "off") + " with source " + std::to_string(mode.source));
    }
    return m_regs.Write(SOFTWARE_TRIGGER, Bit(0));
}

// The output number comes in through info->source. It is checked before use because StrobeInq
// derives the register from it. An output that the camera reports as absent still gives Ok, with
// present false.
Error IidcControls::GetStrobeInfo(StrobeInfo* info) {
    if (info->source >= kStrobeOutputs) {
        return Refused(ErrorType::StrobeFailed,
                       "the camera has no strobe output " + std::to_string(info->source));
    }
    uint32_t q = 0;
    if (Error e = m_regs.Read(StrobeInq(info->source), &q); e != ErrorType::Ok) {
        return e;
    }
    StrobeInfo out;
    out.source = info->source;
    out.present = (q & kInqPresence) != 0;
    out.readOutSupported = (q & Bit(4)) != 0;
    out.onOffSupported = (q & Bit(5)) != 0;
    out.polaritySupported = (q & Bit(6)) != 0;
    // The two 12-bit limits are counts of 0.01 ms, so the largest possible count, 4095, reads as
    // 40.95 ms. SetStrobe applies the same limits to both delay and duration.
    out.minValue = static_cast<float>(GetField(q, 8, 19)) * kStrobeStepMs;
    out.maxValue = static_cast<float>(GetField(q, 20, 31)) * kStrobeStepMs;
    *info = out;
    return {};
}

// Unpacks the register that SetStrobe writes: polarity in bit 7, delay in bits 8-19 and duration
// in bits 20-31, the times converted from counts to milliseconds.
Error IidcControls::GetStrobe(StrobeControl* strobe) {
    if (strobe->source >= kStrobeOutputs) {
        return Refused(ErrorType::StrobeFailed,
                       "the camera has no strobe output " + std::to_string(strobe->source));
    }
    uint32_t q = 0;
    if (Error e = m_regs.Read(StrobeCnt(strobe->source), &q); e != ErrorType::Ok) {
        return e;
    }
    StrobeControl out;
    out.source = strobe->source;
    out.onOff = (q & kCsrOnOff) != 0;
    out.polarity = GetField(q, 7, 7);
    out.delay = static_cast<float>(GetField(q, 8, 19)) * kStrobeStepMs;
    out.duration = static_cast<float>(GetField(q, 20, 31)) * kStrobeStepMs;
    *strobe = out;
    return {};
}

// Gets the limits through GetStrobeInfo, which also refuses an output number out of range, then
// composes the whole register from the request, so nothing of the previous setting remains.
Error IidcControls::SetStrobe(const StrobeControl& strobe) {
    StrobeInfo info;
    info.source = strobe.source;
    if (Error e = GetStrobeInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    // Compares in milliseconds, the unit of the request. A NaN fails both comparisons and is
    // refused, so it never reaches lround.
    auto inRange = [&](float v) { return v >= info.minValue && v <= info.maxValue; };
    if (strobe.polarity > 1 || !inRange(strobe.delay) || !inRange(strobe.duration)) {
        return Refused(ErrorType::InvalidParameter,
                       "strobe " + std::to_string(strobe.source) + ": polarity " +
                           std::to_string(strobe.polarity) + ", delay " +
                           std::to_string(strobe.delay) + " ms or duration " +
                           std::to_string(strobe.duration) + " ms is out of range");
    }
    uint32_t q = kCsrPresence | (strobe.onOff ? kCsrOnOff : 0u);
    q = SetField(q, 7, 7, strobe.polarity);
    // Rounds to the nearest count instead of truncating, because 0.01 has no exact float form and
    // a quotient may land just below a whole number. A delay of 1.5 ms becomes 150.
    q = SetField(q, 8, 19, static_cast<uint32_t>(std::lround(strobe.delay / kStrobeStepMs)));
    q = SetField(q, 20, 31, static_cast<uint32_t>(std::lround(strobe.duration / kStrobeStepMs)));
    return m_regs.Write(StrobeCnt(strobe.source), q);
}

// Serves the look-up table methods that need a table to exist: it fails with LutFailed when there
// is none. The entry count is 2 to the power of the input bit depth, so a depth of 9 gives 512.
Error IidcControls::LutGeometry(uint32_t* banks, uint32_t* channels, uint32_t* entries) {
    uint32_t q = 0;
    if (Error e = m_regs.Read(LUT_INQ, &q); e != ErrorType::Ok) {
        return e;
    }
    if ((q & kInqPresence) == 0) {
        return Refused(ErrorType::LutFailed, "the camera has no look-up table");
    }
    *banks = GetField(q, 8, 11);
    *channels = GetField(q, 12, 15);
    *entries = 1u << GetField(q, 16, 23);
    return {};
}

// Reads the inquiry register itself instead of calling LutGeometry, because a missing table is a
// valid answer here, reported as supported = false, and not an error.
Error IidcControls::GetLUTInfo(LUTData* data) {
    uint32_t q = 0, ctrl = 0;
    if (Error e = m_regs.Read(LUT_INQ, &q); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = m_regs.Read(LUT_CTRL, &ctrl); e != ErrorType::Ok) {
        return e;
    }
    LUTData out;
    out.supported = (q & kInqPresence) != 0;
    if (out.supported) {
        out.enabled = (ctrl & kCsrOnOff) != 0;
        out.numBanks = GetField(q, 8, 11);
        out.numChannels = GetField(q, 12, 15);
        out.inputBitDepth = GetField(q, 16, 23);
        out.outputBitDepth = GetField(q, 24, 31);
        out.numEntries = 1u << out.inputBitDepth;
    }
    *data = out;
    return {};
}

// Each bank has a pair of bits, readable then writable, so bank 1 uses bits 2 and 3. The bank
// count comes from a 4-bit field and is at most 15, which keeps the highest bit used at 29.
Error IidcControls::GetLUTBankInfo(uint32_t bank, bool* readable, bool* writable) {
    uint32_t banks = 0, channels = 0, entries = 0;
    if (Error e = LutGeometry(&banks, &channels, &entries); e != ErrorType::Ok) {
        return e;
    }
    if (bank >= banks) {
        return Refused(ErrorType::InvalidParameter, "the look-up table has " +
                                                        std::to_string(banks) + " banks, no bank " +
                                                        std::to_string(bank));
    }
    uint32_t q = 0;
    if (Error e = m_regs.Read(LUT_BANK_INQ, &q); e != ErrorType::Ok) {
        return e;
    }
    *readable = (q & Bit(2 * bank)) != 0;
    *writable = (q & Bit(2 * bank + 1)) != 0;
    return {};
}

// LutGeometry is called for its presence check alone; without it, a camera lacking a table would
// seem to have an active bank.
Error IidcControls::GetActiveLUTBank(uint32_t* bank) {
    uint32_t banks = 0, channels = 0, entries = 0;
    if (Error e = LutGeometry(&banks, &channels, &entries); e != ErrorType::Ok) {
        return e;
    }
    uint32_t q = 0;
    if (Error e = m_regs.Read(LUT_CTRL, &q); e != ErrorType::Ok) {
        return e;
    }
    *bank = GetField(q, 28, 31);
    return {};
}

// GetLUTBankInfo supplies the presence and range checks; the readable and writable flags play no
// part in the choice. The control register also holds the on/off bit, so the bank is set in the
// value read back.
Error IidcControls::SetActiveLUTBank(uint32_t bank) {
    bool readable = false, writable = false;
    if (Error e = GetLUTBankInfo(bank, &readable, &writable); e != ErrorType::Ok) {
        return e;
    }
    uint32_t q = 0;
    if (Error e = m_regs.Read(LUT_CTRL, &q); e != ErrorType::Ok) {
        return e;
    }
    return m_regs.Write(LUT_CTRL, SetField(q, 28, 31, bank));
}

// Changes the on/off bit alone, so the active bank in bits 28-31 of the same register survives.
Error IidcControls::EnableLUT(bool on) {
    uint32_t banks = 0, channels = 0, entries = 0;
    if (Error e = LutGeometry(&banks, &channels, &entries); e != ErrorType::Ok) {
        return e;
    }
    uint32_t q = 0;
    if (Error e = m_regs.Read(LUT_CTRL, &q); e != ErrorType::Ok) {
        return e;
    }
    return m_regs.Write(LUT_CTRL, on ? (q | kCsrOnOff) : (q & ~kCsrOnOff));
}

// Common check for reading and writing a channel. It also hands back the number of entries per
// channel. A count below that number is accepted, so part of a channel can be transferred,
// starting at its first entry.
Error IidcControls::CheckLut(uint32_t bank, uint32_t channel, size_t count, uint32_t* entries) {
    uint32_t banks = 0, channels = 0;
    if (Error e = LutGeometry(&banks, &channels, entries); e != ErrorType::Ok) {
        return e;
    }
    if (bank >= banks || channel >= channels || count > *entries) {
        return Refused(ErrorType::InvalidParameter,
                       "the look-up table has " + std::to_string(banks) + " banks of " +
                           std::to_string(channels) + " channels of " + std::to_string(*entries) +
                           " entries; bank " + std::to_string(bank) + ", channel " +
                           std::to_string(channel) + ", " + std::to_string(count) +
                           " entries asked");
    }
    return {};
}

// Fills the caller's span, whose length decides how many entries are read.
Error IidcControls::GetLUTChannel(uint32_t bank, uint32_t channel, std::span<uint32_t> entries) {
    uint32_t size = 0;
    if (Error e = CheckLut(bank, channel, entries.size(), &size); e != ErrorType::Ok) {
        return e;
    }
    // Channels lie one after another, bank by bank, at 4 bytes an entry. The spacing uses the
    // fixed kLutChannels and kLutEntries, not the counts the camera reports: bank 1, channel 2
    // starts kLutChannels + 2 channel blocks after LUT_DATA.
    const uint64_t address =
        kCommandBase + LUT_DATA + 4ull * kLutEntries * (bank * kLutChannels + channel);
    return m_regs.ReadBlock(address, entries);
}

Error IidcControls::SetLUTChannel(uint32_t bank, uint32_t channel,
                                  std::span<const uint32_t> entries) {
    uint32_t size = 0;
    if (Error e = CheckLut(bank, channel, entries.size(), &size); e != ErrorType::Ok) {
        return e;
    }
    // The whole span is checked before the block write, so one value above 255 leaves the table in
    // the camera unchanged.
    for (uint32_t v : entries) {
        if (v > 255) {
            return Refused(ErrorType::InvalidParameter, "a look-up table entry holds 8 bits; " +
                                                            std::to_string(v) + " does not fit");
        }
    }
    const uint64_t address =
        kCommandBase + LUT_DATA + 4ull * kLutEntries * (bank * kLutChannels + channel);
    return m_regs.WriteBlock(address, entries);
}

// Returns the channel last selected, from the top four bits of the register.
// RestoreFromMemoryChannel uses it to find out whether its write was accepted.
Error IidcControls::GetMemoryChannel(uint32_t* channel) {
    uint32_t q = 0;
    if (Error e = m_regs.Read(CUR_MEM_CH, &q); e != ErrorType::Ok) {
        return e;
    }
    *channel = GetField(q, 0, 3);
    return {};
}

// Gives the number of user channels, without the factory channel 0. The field has 4 bits, so the
// count is at most 15 and a valid channel number fits the 4-bit fields written below.
Error IidcControls::GetMemoryChannelInfo(uint32_t* count) {
    uint32_t q = 0;
    if (Error e = m_regs.Read(BASIC_FUNC_INQ, &q); e != ErrorType::Ok) {
        return e;
    }
    *count = GetField(q, 28, 31);
    return {};
}

// Saves in two writes, the target channel first and then the bit that starts the save, so the
// order matters.
Error IidcControls::SaveToMemoryChannel(uint32_t channel) {
    uint32_t count = 0;
    if (Error e = GetMemoryChannelInfo(&count); e != ErrorType::Ok) {
        return e;
    }
    // Channel 0 holds the factory settings and is refused. With a count of 0 no channel passes
    // this test.
    if (channel < 1 || channel > count) {
        return Refused(ErrorType::InvalidParameter,
                       "settings are saved to user memory channels 1 to " + std::to_string(count) +
                           ", not " + std::to_string(channel));
    }
    if (Error e = m_regs.Write(MEM_SAVE_CH, SetField(0, 0, 3, channel)); e != ErrorType::Ok) {
        return e;
    }
    return m_regs.Write(MEMORY_SAVE, Bit(0));
}

// Restores by writing the channel number to the current-channel register. Channel 0 is allowed
// here, unlike in SaveToMemoryChannel, and brings back the factory settings.
Error IidcControls::RestoreFromMemoryChannel(uint32_t channel) {
    uint32_t count = 0;
    if (Error e = GetMemoryChannelInfo(&count); e != ErrorType::Ok) {
        return e;
    }
    if (channel > count) {
        return Refused(ErrorType::InvalidParameter, "memory channels are 0 (factory) to " +
                                                        std::to_string(count) + ", not " +
                                                        std::to_string(channel));
    }
    if (Error e = m_regs.Write(CUR_MEM_CH, SetField(0, 0, 3, channel)); e != ErrorType::Ok) {
        return e;
    }
    uint32_t now = 0;
    if (Error e = GetMemoryChannel(&now); e != ErrorType::Ok) {
        return e;
    }
    // The write can succeed without the camera taking the channel over, so the register is read
    // back; a different number there is the sign that nothing was restored.
    if (now != channel) {
        return Refused(ErrorType::Failed,
                       "memory channel " + std::to_string(channel) + " holds no saved settings");
    }
    return {};
}

namespace {

// The embedded values in stamping order.
EmbeddedImageInfoProperty EmbeddedImageInfo::*const kEmbedded[kEmbeddedValues] = {
    &EmbeddedImageInfo::timestamp,    &EmbeddedImageInfo::gain,
    &EmbeddedImageInfo::shutter,      &EmbeddedImageInfo::brightness,
    &EmbeddedImageInfo::exposure,     &EmbeddedImageInfo::whiteBalance,
    &EmbeddedImageInfo::frameCounter, &EmbeddedImageInfo::strobePattern,
    &EmbeddedImageInfo::GPIOPinState, &EmbeddedImageInfo::ROIPosition,
};

}  // namespace

// Combines two registers with the same bit layout, one telling which values can be embedded and
// the other which are switched on.
Error IidcControls::GetEmbeddedImageInfo(EmbeddedImageInfo* info) {
    uint32_t inq = 0, ctrl = 0;
    if (Error e = m_regs.Read(EMBEDDED_INQ, &inq); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = m_regs.Read(EMBEDDED_CTRL, &ctrl); e != ErrorType::Ok) {
        return e;
    }
    EmbeddedImageInfo out;
    // The position in kEmbedded is also the bit number in both registers: timestamp is bit 0 and
    // ROIPosition bit 9. Reordering that table would silently attach the flags to the wrong
    // values.
    for (uint32_t i = 0; i < kEmbeddedValues; ++i) {
        (out.*kEmbedded[i]).available = (inq & Bit(i)) != 0;
        (out.*kEmbedded[i]).onOff = (ctrl & Bit(i)) != 0;
    }
    *info = out;
    return {};
}

// Sets all the embedded values at once: the control word starts at 0, so a value whose onOff is
// false is switched off. Support is judged by the inquiry register, and the available flags in
// info are ignored.
Error IidcControls::SetEmbeddedImageInfo(const EmbeddedImageInfo& info) {
    uint32_t inq = 0;
    if (Error e = m_regs.Read(EMBEDDED_INQ, &inq); e != ErrorType::Ok) {
        return e;
    }
    uint32_t ctrl = 0;
    for (uint32_t i = 0; i < kEmbeddedValues; ++i) {
        if ((info.*kEmbedded[i]).onOff) {
            // Returns before the write at the end, so one unsupported value leaves the whole
            // setting unchanged. The number in the message is the position in kEmbedded, for
            // example 5 for whiteBalance.
            if ((inq & Bit(i)) == 0) {
                return Refused(ErrorType::InvalidParameter,
                               "the camera cannot embed value " + std::to_string(i));
            }
            ctrl |= Bit(i);
        }
    }
    return m_regs.Write(EMBEDDED_CTRL, ctrl);
}

// Reads the camera's clock as seconds and microseconds, plus a third register with the cycle time.
// GetStats uses it to stamp its result.
Error IidcControls::GetCycleTime(TimeStamp* stamp) {
    uint32_t clock[CLOCK_COUNT] = {};
    // One block read, so that the three registers come from one latch.
    if (Error e = m_regs.ReadBlock(kCommandBase + CLOCK_BASE, clock); e != ErrorType::Ok) {
        return e;
    }
    TimeStamp out;
    out.seconds = clock[0];
    out.microSeconds = clock[1];
    // The cycle time packs three counters into 32 bits: 7 bits of seconds (0 to 127), 13 bits of
    // cycle count and 12 bits of offset within the cycle.
    out.cycleSeconds = GetField(clock[2], 0, 6);
    out.cycleCount = GetField(clock[2], 7, 19);
    out.cycleOffset = GetField(clock[2], 20, 31);
    *stamp = out;
    return {};
}

// Fetches the counters in one block read and unpacks them by position, so the indices below must
// follow the register order from STATS_BASE.
Error IidcControls::GetStats(CameraStats* stats) {
    uint32_t s[STATS_COUNT] = {};
    if (Error e = m_regs.ReadBlock(kCommandBase + STATS_BASE, s); e != ErrorType::Ok) {
        return e;
    }
    CameraStats out;
    out.imageDropped = s[0];
    out.imageCorrupt = s[1];
    out.imageXmitFailed = s[2];
    out.cameraPowerUp = (s[3] & Bit(0)) != 0;
    out.temperature = s[4];
    // Voltage and current arrive as the bit pattern of a float, so they are reinterpreted; a
    // numeric conversion would give a huge, wrong number.
    out.cameraVoltages[0] = std::bit_cast<float>(s[5]);
    out.numVoltages = 1;
    out.cameraCurrents[0] = std::bit_cast<float>(s[6]);
    out.numCurrents = 1;
    out.timeSinceInitialization = s[7];
    out.timeSinceBusReset = s[7];  // the simulated bus has not been reset since power-up
    out.numResendPacketsRequested = 0;
    out.numResendPacketsReceived = 0;
    // The time stamp comes from a second read and is therefore slightly later than the counters.
    // If it fails, the counters already read are dropped as well.
    if (Error e = GetCycleTime(&out.timeStamp); e != ErrorType::Ok) {
        return e;
    }
    *stats = out;
    return {};
}

// A single write of 0 to the first register of the block that GetStats reads; the registers after
// it are not written.
Error IidcControls::ResetStats() {
    return m_regs.Write(STATS_BASE, 0);
}

}  // namespace Orlex::detail
