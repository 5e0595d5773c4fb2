/*
 * Turns a register offset from the command base into a readable name. Fixed names come from
 * constant tables, while the per-feature and per-strobe names are composed on the first lookup and
 * kept in static storage, so returned pointers stay valid after the call. RegisterName tries the
 * standard table first, then the feature, absolute value and strobe ranges computed with the
 * header's address functions, and the vendor table last. An offset that nothing claims, including
 * a reserved feature index, gives null.
 */
#include "native/camera/src/controls/RegisterMap.h"

#include <string>

namespace Orlex::regs {

namespace {

// IIDC feature names by index; null for reserved indices.
constexpr const char* kFeatureNames[kFeatureCount] = {
    "BRIGHTNESS",   "AUTO_EXPOSURE", "SHARPNESS",     "WHITE_BALANCE", "HUE",   "SATURATION",
    "GAMMA",        "SHUTTER",       "GAIN",          "IRIS",          "FOCUS", "TEMPERATURE",
    "TRIGGER_MODE", "TRIGGER_DELAY", "WHITE_SHADING", "FRAME_RATE",    nullptr, nullptr,
    nullptr,        nullptr,         nullptr,         nullptr,         nullptr, nullptr,
    nullptr,        nullptr,         nullptr,         nullptr,         nullptr, nullptr,
    nullptr,        nullptr,         "ZOOM",          "PAN",           "TILT",  "OPTICAL_FILTER"};

struct Named {
    uint32_t offset;
    const char* name;
};

constexpr Named kStandard[] = {
    {INITIALIZE, "INITIALIZE"},
    {V_FORMAT_INQ, "V_FORMAT_INQ"},
    {BASIC_FUNC_INQ, "BASIC_FUNC_INQ"},
    {FEATURE_HI_INQ, "FEATURE_HI_INQ"},
    {FEATURE_LO_INQ, "FEATURE_LO_INQ"},
    {ADVANCED_FEATURE_INQ, "ADVANCED_FEATURE_INQ"},
    {STROBE_OUTPUT_CSR_INQ, "STROBE_OUTPUT_CSR_INQ"},
    {CUR_V_FRM_RATE, "CUR_V_FRM_RATE"},
    {CUR_V_MODE, "CUR_V_MODE"},
    {CUR_V_FORMAT, "CUR_V_FORMAT"},
    {ISO_EN, "ISO_EN"},
    {MEMORY_SAVE, "MEMORY_SAVE"},
    {MEM_SAVE_CH, "MEM_SAVE_CH"},
    {CUR_MEM_CH, "CUR_MEM_CH"},
    {SOFTWARE_TRIGGER, "SOFTWARE_TRIGGER"},
    {kStrobeBlock, "STROBE_CTRL_INQ"},
};

// Names built once: "<FEATURE>_INQ", "ABS_CSR_INQ_<FEATURE>", "ABS_MIN_<FEATURE>" ... and the
// strobe registers, so that every name lives as long as the program.
struct Built {
    // Indexed by feature. Slots of reserved indices stay empty strings, which OrNull reports as
    // null.
    std::string featureInq[kFeatureCount], absInq[kFeatureCount], absMin[kFeatureCount],
        absMax[kFeatureCount], absValue[kFeatureCount];
    std::string strobeInq[kStrobeOutputs], strobeCnt[kStrobeOutputs];
    Built() {
        for (uint32_t i = 0; i < kFeatureCount; ++i) {
            if (kFeatureNames[i] != nullptr) {
                const std::string n = kFeatureNames[i];
                featureInq[i] = n + "_INQ";
                absInq[i] = "ABS_CSR_INQ_" + n;
                absMin[i] = "ABS_MIN_" + n;
                absMax[i] = "ABS_MAX_" + n;
                absValue[i] = "ABS_VALUE_" + n;
            }
        }
        for (uint32_t n = 0; n < kStrobeOutputs; ++n) {
            strobeInq[n] = "STROBE_" + std::to_string(n) + "_INQ";
            strobeCnt[n] = "STROBE_" + std::to_string(n) + "_CNT";
        }
    }
};

// The pointer refers into `s`, so `s` must outlive its use; RegisterName passes strings of its
// static Built.
const char* OrNull(const std::string& s) {
    return s.empty() ? nullptr : s.c_str();
}

}  // namespace

const char* RegisterName(uint32_t offset) {
    static const Built built;
    for (const Named& n : kStandard) {
        if (n.offset == offset) {
            return n.name;
        }
    }
    // Without this check the divisions below would round down: 0x81E would pass for the register
    // at 0x81C.
    if (offset % 4 != 0) {
        return nullptr;
    }
    // The end is exclusive. Offset 0x81C gives (0x81C - 0x800) / 4 = 7, "SHUTTER".
    if (offset >= FeatureCsr(0) && offset < FeatureCsr(kFeatureCount)) {
        return kFeatureNames[(offset - FeatureCsr(0)) / 4];
    }
    if (offset >= FeatureInq(0) && offset < FeatureInq(kFeatureCount)) {
        return OrNull(built.featureInq[(offset - FeatureInq(0)) / 4]);
    }
    if (offset >= AbsCsrInq(0) && offset < AbsCsrInq(kFeatureCount)) {
        return OrNull(built.absInq[(offset - AbsCsrInq(0)) / 4]);
    }
    if (offset >= AbsBlock(0) && offset < AbsBlock(kFeatureCount)) {
        // Each feature owns 16 bytes: 0x1088 is 0x88 = 136 into the block, so feature 136 / 16 = 8
        // and remainder 8, "ABS_VALUE_GAIN". The fourth quadlet of each group has no name.
        const uint32_t i = (offset - AbsBlock(0)) / 16;
        switch ((offset - AbsBlock(0)) % 16) {
            case kAbsMin:
                return OrNull(built.absMin[i]);
            case kAbsMax:
                return OrNull(built.absMax[i]);
            case kAbsValue:
                return OrNull(built.absValue[i]);
            default:
                return nullptr;
        }
    }
    for (uint32_t n = 0; n < kStrobeOutputs; ++n) {
        if (offset == StrobeInq(n)) {
            return built.strobeInq[n].c_str();
        }
        if (offset == StrobeCnt(n)) {
            return built.strobeCnt[n].c_str();
        }
    }
    // Counts are in quadlets, hence the factor 4. A register anywhere inside a block gets the
    // block's name, so 0x2404 gives "LUT_DATA".
    for (const VendorRegister& v : kVendorRegisters) {
        if (offset >= v.offset && offset < v.offset + 4 * v.count) {
            return v.name;
        }
    }
    return nullptr;
}

}  // namespace Orlex::regs
