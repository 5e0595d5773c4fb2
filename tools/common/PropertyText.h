// Camera properties as the tools name and write them: "Shutter=10ms", "Gain=auto",
// "WhiteBalance=500,600". Shared by orlex-grab (--set) and orlex-control (get, set, props).
#pragma once

#include <optional>
#include <string>

#include <OrlexManaged/OrlexManaged.h>

namespace orlex_tools {

namespace M = OrlexManaged;

// The PropertyType's name ("Shutter"), or "Unknown".
const char* PropertyName(M::PropertyType type);
// The PropertyType named `name`, in any case; none for an unknown name.
std::optional<M::PropertyType> PropertyFromName(const std::string& name);
// Every property name, comma-separated, for messages and help.
std::string PropertyNames();

// A setting as written, checked for its form only (the camera's ranges come later).
struct Setting {
    std::string text;  // "NAME=VALUE" as given
    M::PropertyType type{};
    bool automatic = false;  // VALUE was "auto"
    // A number: a whole one for valueA (and valueB with two), or one with a unit.
    double number = 0;
    std::string unit;     // as written after the number ("ms", "dB"), empty when none
    bool whole = false;   // the number has no fraction and no unit
    bool second = false;  // a second value was given (white balance)
    uint32_t numberB = 0;
};

// Reads "NAME=VALUE" into `setting`; on a bad form returns false with `error` saying why.
bool ParseSetting(const std::string& text, Setting& setting, std::string& error);

// The property record `setting` makes for the camera with property info `info`, after the
// camera's own checks: presence, auto support, the unit, the integer or absolute range. On a
// refusal returns none with `error` saying why. `current` is the property's state now (its
// on/off and the other white balance value are kept).
std::optional<M::CameraProperty> MakeProperty(const Setting& setting,
                                              const M::CameraPropertyInfo& info,
                                              const M::CameraProperty& current, std::string& error);

// "10 (abs 0.01 s), manual" and the like: the property's state in one line.
std::string DescribeValue(const M::CameraProperty& property, const M::CameraPropertyInfo& info);

}  // namespace orlex_tools
