/*
 * Turns text such as Shutter=10ms into a camera property record, and a record back into text.
 * Parsing runs in two steps: ParseSetting looks only at the form of the text and fills a Setting,
 * then MakeProperty holds that Setting against one camera's CameraPropertyInfo, so bad text can be
 * refused before a camera is connected. Both report a refusal through the error string rather than
 * by throwing. Name lookups in both directions share one table indexed by the PropertyType value.
 * Nothing here talks to a camera: the caller reads the info and the current state, and writes the
 * record it gets back.
 */
#include "PropertyText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace orlex_tools {

namespace {

// In PropertyType order.
constexpr const char* kNames[] = {
    "Brightness", "AutoExposure", "Sharpness",   "WhiteBalance", "Hue",       "Saturation",
    "Gamma",      "Iris",         "Focus",       "Zoom",         "Pan",       "Tilt",
    "Shutter",    "Gain",         "TriggerMode", "TriggerDelay", "FrameRate", "Temperature",
};

std::string Lower(std::string s) {
    for (char& c : s) {
        // std::tolower is undefined for negative values other than EOF, and char may be signed, so
        // the byte goes through unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// The factor from a written unit to the property's absolute unit `abbr`: 1 for the unit itself
// (in any case), the decimal fractions of seconds for a property in seconds; none otherwise.
std::optional<double> UnitFactor(const std::string& written, const std::string& abbr) {
    // No unit counts as the property's own unit, so Shutter=0.01 means 0.01 s where the
    // abbreviation is "s".
    if (written.empty() || Lower(written) == Lower(abbr)) {
        return 1.0;
    }
    if (abbr == "s") {
        // Unlike the unit itself, the fractions must match in case: "MS" finds no factor.
        if (written == "ms") {
            return 1e-3;
        }
        if (written == "us") {
            return 1e-6;
        }
    }
    return std::nullopt;
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A whole decimal number below 2^32, the whole text.
bool ParseWhole(const std::string& text, uint32_t& value) {
    // strtoull would skip leading spaces and accept a sign, wrapping "-1" to a huge value;
    // requiring a digit first refuses both.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // errno catches numbers beyond 64 bits, the last test those between 32 and 64 bits, and *end
    // trailing text as in "12.5".
    if (errno != 0 || *end != '\0' || v > 0xffffffffull) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

const char* PropertyName(M::PropertyType type) {
    // A negative value becomes a huge size_t, so the one upper bound covers both ends of the
    // table.
    const auto i = static_cast<size_t>(type);
    return i < std::size(kNames) ? kNames[i] : "Unknown";
}

std::optional<M::PropertyType> PropertyFromName(const std::string& name) {
    const std::string lower = Lower(name);
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (Lower(kNames[i]) == lower) {
            return static_cast<M::PropertyType>(i);
        }
    }
    return std::nullopt;
}

std::string PropertyNames() {
    std::string names;
    for (const char* n : kNames) {
        names += names.empty() ? "" : ", ";
        names += n;
    }
    return names;
}

bool ParseSetting(const std::string& text, Setting& setting, std::string& error) {
    // Clears whatever an earlier parse left, so a reused Setting cannot carry an old unit or
    // second value.
    setting = Setting{};
    setting.text = text;
    // The first '=' splits the text. With nothing before it the name is empty, which matches no
    // table entry and is refused below.
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
        error = "'" + text + "' is not NAME=VALUE";
        return false;
    }
    const std::string name = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    const auto type = PropertyFromName(name);
    if (!type) {
        error = "'" + text + "': no property is named '" + name +
                "' (the names: " + PropertyNames() + ")";
        return false;
    }
    setting.type = *type;
    // Accepted for every property at this stage; MakeProperty asks whether the camera has an auto
    // mode.
    if (Lower(value) == "auto") {
        setting.automatic = true;
        return true;
    }
    if (*type == M::PropertyType::WhiteBalance) {
        const auto comma = value.find(',');
        uint32_t a = 0, b = 0;
        // "500,600" gives a = 500 and b = 600. "500, 600" and "500,600,7" fail, because ParseWhole
        // takes neither a leading space nor trailing text.
        if (comma == std::string::npos || !ParseWhole(value.substr(0, comma), a) ||
            !ParseWhole(value.substr(comma + 1), b)) {
            error = "'" + text + "': WhiteBalance takes two whole numbers RED,BLUE or auto, not '" +
                    value + "'";
            return false;
        }
        setting.number = a;
        setting.whole = true;
        setting.second = true;
        setting.numberB = b;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const double number = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
    // The empty test comes first because end is still null then. strtod would also accept leading
    // spaces, "inf" and "nan", which the last two tests refuse.
    if (value.empty() || end == value.c_str() || errno != 0 || !std::isfinite(number) ||
        std::isspace(static_cast<unsigned char>(value[0]))) {
        error = "'" + text + "': the value must be a number, a number with a unit or auto, not '" +
                value + "'";
        return false;
    }
    setting.number = number;
    // Whatever follows the number is the unit, still unchecked: "10ms" gives 10 and "ms", while
    // "10 ms" gives " ms", which UnitFactor will not match.
    setting.unit = end;
    uint32_t whole = 0;
    // Decided from the text and not from the double, so "10.0" and "1e1" are not whole although
    // both equal 10.
    setting.whole = setting.unit.empty() && ParseWhole(value, whole);
    return true;
}

std::optional<M::CameraProperty> MakeProperty(const Setting& setting,
                                              const M::CameraPropertyInfo& info,
                                              const M::CameraProperty& current,
                                              std::string& error) {
    const std::string name = PropertyName(setting.type);
    const std::string prefix = "'" + setting.text + "': ";
    if (!info.present()) {
        error = prefix + "the camera has no " + name;
        return std::nullopt;
    }
    // Starting from the current state keeps the fields that no step below writes; in auto mode,
    // for example, valueA and valueB stay as read.
    M::CameraProperty p = current;
    p.type(setting.type);
    p.present(true);
    p.onePush(false);
    if (info.onOffSupported()) {
        p.onOff(true);
    }
    if (setting.automatic) {
        if (!info.autoSupported()) {
            error = prefix + name + " has no auto mode";
            return std::nullopt;
        }
        p.autoManualMode(true);
        return p;
    }
    if (!info.manualSupported()) {
        error = prefix + name + " cannot be set by hand";
        return std::nullopt;
    }
    p.autoManualMode(false);
    const std::string range = std::to_string(info.min()) + ".." + std::to_string(info.max());
    // Absolute values win wherever the camera has them: Shutter=10 then means 10 in the absolute
    // unit, not integer step 10. A pair of white balance numbers takes the integer path.
    if (info.absValSupported() && !setting.second) {
        const auto factor = UnitFactor(setting.unit, info.unitAbbr());
        if (!factor) {
            error = prefix + "'" + setting.unit + "' is not a unit of " + name + " (" +
                    (info.unitAbbr().empty() ? std::string("it has none")
                                             : "it is in " + info.unitAbbr()) +
                    ")";
            return std::nullopt;
        }
        // 10ms becomes 10 * 0.001 = 0.01. Narrowing comes before the range test, so the value
        // tested is the value stored.
        const float abs = static_cast<float>(setting.number * *factor);
        // Both limits are allowed values. The negated form also refuses when a limit is NaN, since
        // such comparisons are false.
        if (!(abs >= info.absMin() && abs <= info.absMax())) {
            error = prefix + Number(abs) + (info.unitAbbr().empty() ? "" : " ") + info.unitAbbr() +
                    " is outside " + name + "'s range " + Number(info.absMin()) + ".." +
                    Number(info.absMax()) + (info.unitAbbr().empty() ? "" : " ") + info.unitAbbr();
            return std::nullopt;
        }
        p.absControl(true);
        p.absValue(abs);
        return p;
    }
    if (!setting.unit.empty()) {
        error = prefix + name + " has no absolute values, so no unit: give a whole number " + range;
        return std::nullopt;
    }
    if (!setting.whole) {
        error =
            prefix + name + " takes a whole number " + range + ", not " + Number(setting.number);
        return std::nullopt;
    }
    // Exact, because whole is set only when ParseWhole found a value below 2^32, and a double
    // holds all of those.
    const uint32_t a = static_cast<uint32_t>(setting.number);
    // Without a second value a is simply tested twice. Both white balance values share the one
    // range.
    for (const uint32_t v : {a, setting.second ? setting.numberB : a}) {
        if (v < info.min() || v > info.max()) {
            error = prefix + std::to_string(v) + " is outside " + name + "'s range " + range;
            return std::nullopt;
        }
    }
    p.absControl(false);
    p.valueA(a);
    if (setting.second) {
        p.valueB(setting.numberB);
    }
    return p;
}

// With valueA 10, absolute value 0.01 and unit "s", a property in manual mode that can be switched
// and is on reads "10 (0.01 s), manual, on".
std::string DescribeValue(const M::CameraProperty& property, const M::CameraPropertyInfo& info) {
    std::string text = std::to_string(property.valueA());
    // Appended piece by piece: g++ 12 misreads a prepending operator+ here as an overlapping
    // copy (-Wrestrict) at -O3.
    if (property.type() == M::PropertyType::WhiteBalance) {
        text += ',';
        text += std::to_string(property.valueB());
    }
    if (info.absValSupported()) {
        text += " (";
        text += Number(property.absValue());
        if (!info.unitAbbr().empty()) {
            text += ' ';
            text += info.unitAbbr();
        }
        text += ')';
    }
    text += property.autoManualMode() ? ", auto" : ", manual";
    if (info.onOffSupported()) {
        text += property.onOff() ? ", on" : ", off";
    }
    if (property.onePush()) {
        text += ", one-push pending";
    }
    return text;
}

}  // namespace orlex_tools
