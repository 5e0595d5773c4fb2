// The camera controls over GenICam features (SFNC names). Values of features are converted to
// the units of the simulated cameras: the shutter in seconds, gain in decibels, the frame rate
// in frames per second. A property's integer value (valueA) is the feature's value in its own
// units, rounded.

#include <arv.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "native/devices/aravis/src/AravisSession.h"

namespace Orlex::aravis {

namespace {

// How one property maps to features: the value features by preference (float, or integer
// when `integer`), the factor from the feature's unit to ours, an automatic-mode enumeration
// and an enable boolean.
struct PropertyFeatures {
    // The key that FeaturesOf looks up. WhiteBalance and TriggerMode have no row, because their
    // selector and on/off handling is coded separately in the property methods.
    PropertyType type;
    // Tried in order, and the first one the camera has is used for every read, bound and write of
    // the property. The older "Abs" spelling therefore only counts where the first name is
    // missing.
    std::initializer_list<const char*> floats;
    // Tried only when none of the float names is available. These values stay in raw feature units
    // and get no absolute value, even in a row whose scale is not 0.
    std::initializer_list<const char*> integers;
    // For example 1e-6 turns an ExposureTime of 20000 microseconds into 0.02 seconds, and a write
    // divides by the same factor. Brightness has 0, so callers can only use its integer value.
    double scale;  // our unit per feature unit; 0: no absolute value
    const char* units;
    const char* abbreviation;
    // Null where the property has no automatic mode. Features::Has answers false for null, so such
    // rows need no test of their own.
    const char* autoFeature;
    const char* enableFeature;
};

// One row per property that follows the plain pattern of a value with an optional automatic mode
// and an optional switch. A new property of that kind needs only a row here, since
// GetPropertyInfo, GetProperty and SetProperty all work from this table.
const PropertyFeatures kProperties[] = {
    {PropertyType::Shutter,
     {"ExposureTime", "ExposureTimeAbs"},
     {"ExposureTimeRaw"},
     1e-6,
     "seconds",
     "s",
     "ExposureAuto",
     nullptr},
    {PropertyType::Gain,
     {"Gain", "GainAbs"},
     {"GainRaw"},
     1.0,
     "decibels",
     "dB",
     "GainAuto",
     nullptr},
    {PropertyType::Brightness,
     {"BlackLevel", "BlackLevelAbs"},
     {"BlackLevelRaw"},
     0.0,
     "",
     "",
     "BlackLevelAuto",
     nullptr},
    {PropertyType::Gamma, {"Gamma"}, {}, 1.0, "", "", nullptr, "GammaEnable"},
    {PropertyType::FrameRate,
     {"AcquisitionFrameRate", "AcquisitionFrameRateAbs"},
     {},
     1.0,
     "frames per second",
     "fps",
     nullptr,
     "AcquisitionFrameRateEnable"},
};

// Gives null for a type without a row. GetPropertyInfo turns that into "not present", and
// GetProperty and SetProperty return on that result before they use the pointer.
const PropertyFeatures* FeaturesOf(PropertyType type) {
    for (const auto& p : kProperties) {
        if (p.type == type) {
            return &p;
        }
    }
    return nullptr;
}

// strncpy writes no terminator when the text fills the space, so the last byte is set by hand. A
// longer text is cut to N - 1 characters, and the array size comes from the field itself.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

std::string TypeName(PropertyType type) {
    return "property " + std::to_string(static_cast<int32_t>(type));
}

// Feature access on a session's camera, under its lock.
class Features {
  public:
    // The camera mutex is taken here and held until the object goes out of scope. It is a plain
    // std::mutex, so a thread must not make a second Features while one is alive: a method that
    // calls another locking method does so before it makes its own, or closes a scope first.
    explicit Features(AravisSession& s) : m_s(s), m_lock(s.CameraMutex()) {}

    // A null name and a failed query both count as "not available". Callers can therefore test
    // optional features without handling an error, but a camera that stops answering also looks
    // like one without the feature.
    bool Has(const char* name) {
        if (name == nullptr) {
            return false;
        }
        GError* e = nullptr;
        const bool has = arv_camera_is_feature_available(m_s.Camera(), name, &e);
        if (e != nullptr) {
            g_error_free(e);
            return false;
        }
        return has;
    }
    // Returns one of the pointers passed in, or null when the camera has none of them. The names
    // used here are string literals, so the result stays valid after the list is gone.
    const char* First(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (Has(n)) {
                return n;
            }
        }
        return nullptr;
    }
    // The output is assigned even when the call fails, so callers must look at the returned Error
    // before they use the value. Integer and Boolean behave the same way.
    Error Float(const char* name, double* v) {
        GError* e = nullptr;
        *v = arv_camera_get_float(m_s.Camera(), name, &e);
        return Check(e, "reading", name);
    }
    Error FloatBounds(const char* name, double* lo, double* hi) {
        GError* e = nullptr;
        arv_camera_get_float_bounds(m_s.Camera(), name, lo, hi, &e);
        return Check(e, "reading the bounds of", name);
    }
    Error SetFloat(const char* name, double v) {
        GError* e = nullptr;
        arv_camera_set_float(m_s.Camera(), name, v, &e);
        return Check(e, "writing", name);
    }
    Error Integer(const char* name, int64_t* v) {
        GError* e = nullptr;
        *v = arv_camera_get_integer(m_s.Camera(), name, &e);
        return Check(e, "reading", name);
    }
    // Aravis wants gint64 pointers, which need not be the same type as int64_t pointers, so the
    // bounds pass through locals. On failure the outputs are set from those locals, which start at
    // 0.
    Error IntegerBounds(const char* name, int64_t* lo, int64_t* hi) {
        GError* e = nullptr;
        gint64 a = 0, b = 0;
        arv_camera_get_integer_bounds(m_s.Camera(), name, &a, &b, &e);
        *lo = a;
        *hi = b;
        return Check(e, "reading the bounds of", name);
    }
    Error Increment(const char* name, int64_t* v) {
        GError* e = nullptr;
        *v = arv_camera_get_integer_increment(m_s.Camera(), name, &e);
        return Check(e, "reading the increment of", name);
    }
    Error GetPixelFormat(ArvPixelFormat* v) {
        GError* e = nullptr;
        *v = arv_camera_get_pixel_format(m_s.Camera(), &e);
        return Check(e, "reading", "PixelFormat");
    }
    Error SetPixelFormat(ArvPixelFormat v) {
        GError* e = nullptr;
        arv_camera_set_pixel_format(m_s.Camera(), v, &e);
        return Check(e, "writing", "PixelFormat");
    }
    Error PixelFormats(std::vector<ArvPixelFormat>* out) {
        GError* e = nullptr;
        guint n = 0;
        // The array belongs to the caller and is released below. It may be null on failure, which
        // is why the loop tests it as well as the count; out is then left empty and Check reports
        // the error.
        gint64* all = arv_camera_dup_available_pixel_formats(m_s.Camera(), &n, &e);
        out->clear();
        for (guint i = 0; all != nullptr && i < n; ++i) {
            out->push_back(static_cast<ArvPixelFormat>(all[i]));
        }
        g_free(all);
        return Check(e, "reading the entries of", "PixelFormat");
    }
    Error SetInteger(const char* name, int64_t v) {
        GError* e = nullptr;
        arv_camera_set_integer(m_s.Camera(), name, v, &e);
        return Check(e, "writing", name);
    }
    Error String(const char* name, std::string* v) {
        GError* e = nullptr;
        // The string stays with Aravis, so it is copied at once and not freed. Null becomes an
        // empty string, which keeps the std::string assignment valid when the read fails.
        const char* s = arv_camera_get_string(m_s.Camera(), name, &e);
        *v = s != nullptr ? s : "";
        return Check(e, "reading", name);
    }
    Error SetString(const char* name, const std::string& v) {
        GError* e = nullptr;
        arv_camera_set_string(m_s.Camera(), name, v.c_str(), &e);
        return Check(e, "writing", name);
    }
    Error Boolean(const char* name, bool* v) {
        GError* e = nullptr;
        *v = arv_camera_get_boolean(m_s.Camera(), name, &e);
        return Check(e, "reading", name);
    }
    Error SetBoolean(const char* name, bool v) {
        GError* e = nullptr;
        arv_camera_set_boolean(m_s.Camera(), name, v, &e);
        return Check(e, "writing", name);
    }
    Error Execute(const char* name) {
        GError* e = nullptr;
        arv_camera_execute_command(m_s.Camera(), name, &e);
        return Check(e, "executing", name);
    }
    // Whether enumeration `name` has the entry `entry`.
    bool HasEntry(const char* name, const char* entry) {
        GError* e = nullptr;
        guint n = 0;
        // Only the array is ours and is released with g_free; the strings in it belong to the
        // camera's feature description. An enumeration that cannot be read simply has no entries
        // here, so the answer is false, not an error.
        const char** entries =
            arv_camera_dup_available_enumerations_as_strings(m_s.Camera(), name, &n, &e);
        if (e != nullptr) {
            g_error_free(e);
        }
        bool found = false;
        for (guint i = 0; entries != nullptr && i < n; ++i) {
            found = found || std::strcmp(entries[i], entry) == 0;
        }
        g_free(entries);
        return found;
    }
    guint CountEntries(const char* name) {
        GError* e = nullptr;
        guint n = 0;
        const char** entries =
            arv_camera_dup_available_enumerations_as_strings(m_s.Camera(), name, &n, &e);
        if (e != nullptr) {
            g_error_free(e);
        }
        g_free(entries);
        return n;
    }

    // The entries of enumeration `name`, in the camera's order.
    Error Entries(const char* name, std::vector<std::string>* out) {
        GError* e = nullptr;
        guint n = 0;
        // The names are copied into std::string before the array is released. Unlike HasEntry,
        // this reports a failed read, so a caller can tell an empty enumeration from one that
        // could not be read.
        const char** entries =
            arv_camera_dup_available_enumerations_as_strings(m_s.Camera(), name, &n, &e);
        out->clear();
        for (guint i = 0; entries != nullptr && i < n; ++i) {
            out->emplace_back(entries[i]);
        }
        g_free(entries);
        return Check(e, "reading the entries of", name);
    }
    // An undefined access mode, which is also what a missing feature gives, is neither readable
    // nor writable.
    bool Readable(const char* name) {
        const ArvGcAccessMode mode = AccessMode(name);
        return mode == ARV_GC_ACCESS_MODE_RO || mode == ARV_GC_ACCESS_MODE_RW;
    }
    bool Writable(const char* name) {
        const ArvGcAccessMode mode = AccessMode(name);
        return mode == ARV_GC_ACCESS_MODE_WO || mode == ARV_GC_ACCESS_MODE_RW;
    }
    // Whether the camera's registers are big-endian (GigE Vision) rather than little-endian.
    bool BigEndian() { return arv_camera_is_gv_device(m_s.Camera()); }
    // The length in bytes of register feature `name`; 0 when the camera has no such register.
    uint64_t RegisterLength(const char* name) {
        // The length is compared with the size a table would need, so 0 also stands for a feature
        // that exists but is no register, and for a length that cannot be read.
        ArvGcRegister* r = RegisterNode(name);
        if (r == nullptr) {
            return 0;
        }
        GError* e = nullptr;
        const guint64 n = arv_gc_register_get_length(r, &e);
        if (e != nullptr) {
            g_error_free(e);
            return 0;
        }
        return n;
    }
    Error GetRegister(const char* name, std::span<uint8_t> out) {
        GError* e = nullptr;
        arv_gc_register_get(RegisterNode(name), out.data(), out.size(), &e);
        return Check(e, "reading", name);
    }
    Error SetRegister(const char* name, std::span<const uint8_t> in) {
        GError* e = nullptr;
        arv_gc_register_set(RegisterNode(name), in.data(), in.size(), &e);
        return Check(e, "writing", name);
    }

  private:
    // The access the feature's nodes give, down to its register.
    ArvGcAccessMode AccessMode(const char* name) {
        // Has is asked first because a node can be described in the GenICam data and still be
        // unavailable at the moment. The actual access mode is used, not the one the feature
        // declares, so a limit set by an underlying register shows up too.
        ArvGc* gc = arv_device_get_genicam(arv_camera_get_device(m_s.Camera()));
        ArvGcNode* node = gc != nullptr && Has(name) ? arv_gc_get_node(gc, name) : nullptr;
        return node != nullptr && ARV_IS_GC_FEATURE_NODE(node)
                   ? arv_gc_feature_node_get_actual_access_mode(ARV_GC_FEATURE_NODE(node))
                   : ARV_GC_ACCESS_MODE_UNDEFINED;
    }
    // The node type is tested before the cast, since a feature of the same name may be implemented
    // as something other than a register. The pointer is borrowed from the camera's GenICam data
    // and must not be released.
    ArvGcRegister* RegisterNode(const char* name) {
        if (!Has(name)) {
            return nullptr;
        }
        ArvGc* gc = arv_device_get_genicam(arv_camera_get_device(m_s.Camera()));
        ArvGcNode* node = gc != nullptr ? arv_gc_get_node(gc, name) : nullptr;
        return node != nullptr && ARV_IS_GC_REGISTER(node) ? ARV_GC_REGISTER(node) : nullptr;
    }
    // Turns a GError into our Error and takes charge of it: callers must not touch e afterwards. A
    // lost device is asked about first, so that callers see the reason the session ended and not a
    // string of failed features. This runs under the camera mutex.
    Error Check(GError* e, const char* what, const char* name) {
        if (e == nullptr) {
            return {};
        }
        // On this path e is not passed on, so it has to be freed here.
        if (Error gone = m_s.Gone(); gone != ErrorType::Ok) {
            g_error_free(e);
            return gone;
        }
        return FromGError(ErrorType::PropertyFailed,
                          std::string(what) + " the feature " + name + " failed", e);
    }

    // Declared before the lock because members are initialised in this order. The session must
    // outlive this object, which only holds a reference.
    AravisSession& m_s;
    std::lock_guard<std::mutex> m_lock;
};

// Saturates instead of wrapping: -5 becomes 0 and 5000000000 becomes 4294967295.
uint32_t ToU32(int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFFFFFF));
}

// `v` rounded to the 7 significant digits a float carries.
double ToFloatDigits(double v) {
    // Printing and parsing back does the rounding in decimal. Both calls use the same locale's
    // decimal point, so the text reads back correctly under a locale with a decimal comma as well.
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", v);
    return std::strtod(text, nullptr);
}

Error NotPresent(const std::string& what) {
    return ORLEX_ERROR(ErrorType::PropertyNotPresent, "the camera has no " + what);
}

// White balance: the ratios of red and blue to green, in thousandths (valueA red, valueB blue).
constexpr double kRatioUnit = 1000.0;

Error WhiteBalanceInfo(Features& f, PropertyInfo* info) {
    // Without a ratio feature or its selector the function returns Ok and leaves info->present as
    // it was, which is how the caller learns that there is no white balance.
    const char* ratio = f.First({"BalanceRatio", "BalanceRatioAbs"});
    if (ratio == nullptr || !f.Has("BalanceRatioSelector")) {
        return {};
    }
    double lo = 0, hi = 0;
    if (Error e = f.FloatBounds(ratio, &lo, &hi); e != ErrorType::Ok) {
        return e;
    }
    info->present = true;
    info->manualSupported = true;
    info->readOutSupported = true;
    info->autoSupported = f.Has("BalanceWhiteAuto");
    // Negative bounds are raised to 0 before the conversion to unsigned. A ratio range of 0.25 to
    // 4.0 is reported as 250 to 4000, and SetProperty checks valueA and valueB against these same
    // numbers.
    info->min = static_cast<uint32_t>(std::lround(std::max(0.0, lo) * kRatioUnit));
    info->max = static_cast<uint32_t>(std::lround(std::max(0.0, hi) * kRatioUnit));
    return {};
}

}  // namespace

Error FeatureControls::GetPropertyInfo(PropertyInfo* info) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    // The answer is built in a local and copied out only on success, so a failed call leaves the
    // caller's structure unchanged. The other getters with a local named out follow the same
    // pattern.
    PropertyInfo out;
    out.type = info->type;
    Features f(m_session);
    if (info->type == PropertyType::WhiteBalance) {
        if (Error e = WhiteBalanceInfo(f, &out); e != ErrorType::Ok) {
            return e;
        }
        *info = out;
        return {};
    }
    if (info->type == PropertyType::TriggerMode) {
        out.present = f.Has("TriggerMode");
        // The trigger property carries no number, only on and off, so every capability follows
        // from the feature being there. No range is filled in, and SetProperty leaves this type
        // out of its range check.
        out.manualSupported = out.onOffSupported = out.readOutSupported = out.present;
        *info = out;
        return {};
    }
    const PropertyFeatures* p = FeaturesOf(info->type);
    const char* fl = p != nullptr ? f.First(p->floats) : nullptr;
    // Looked up only when no float feature was found, so at most one of fl and in is set.
    // Everything below picks its branch by fl.
    const char* in = p != nullptr && fl == nullptr ? f.First(p->integers) : nullptr;
    if (fl == nullptr && in == nullptr) {
        *info = out;  // not present
        return {};
    }
    out.present = true;
    out.manualSupported = true;
    out.readOutSupported = true;
    out.autoSupported = f.Has(p->autoFeature);
    out.onOffSupported = f.Has(p->enableFeature);
    if (fl != nullptr) {
        double lo = 0, hi = 0;
        if (Error e = f.FloatBounds(fl, &lo, &hi); e != ErrorType::Ok) {
            return e;
        }
        // The bounds are widened to whole numbers: 12.5 to 29999.2 is reported as 12 to 30000. The
        // upper one is also capped at 2^32 - 1, because converting a larger double to uint32_t is
        // undefined.
        out.min = static_cast<uint32_t>(std::max(0.0, std::floor(lo)));
        out.max = static_cast<uint32_t>(std::min(4294967295.0, std::max(0.0, std::ceil(hi))));
        if (p->scale != 0.0) {
            out.absValSupported = true;
            // The absolute range comes from the unrounded bounds. With the shutter's factor, 12.5
            // microseconds becomes 0.0000125 seconds, whatever the integer minimum above says.
            out.absMin = static_cast<float>(lo * p->scale);
            out.absMax = static_cast<float>(hi * p->scale);
            CopyText(out.units, p->units);
            CopyText(out.unitAbbr, p->abbreviation);
        }
    } else {
        // Raw integer features get a range only. absValSupported stays unset, so SetProperty will
        // refuse an absolute value for this camera.
        int64_t lo = 0, hi = 0;
        if (Error e = f.IntegerBounds(in, &lo, &hi); e != ErrorType::Ok) {
            return e;
        }
        out.min = static_cast<uint32_t>(std::clamp<int64_t>(lo, 0, 0xFFFFFFFF));
        out.max = static_cast<uint32_t>(std::clamp<int64_t>(hi, 0, 0xFFFFFFFF));
    }
    *info = out;
    return {};
}

Error FeatureControls::GetProperty(Property* prop) {
    PropertyInfo info;
    info.type = prop->type;
    // This call takes the camera mutex itself and has released it on return. It has to come before
    // the Features object below, or the thread would wait for a lock it already holds.
    if (Error e = GetPropertyInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    Property out;
    out.type = prop->type;
    if (!info.present) {
        *prop = out;  // reads as not present
        return {};
    }
    out.present = true;
    // A present property counts as switched on unless a feature says otherwise. TriggerMode and
    // the properties with an enable boolean overwrite this further down.
    out.onOff = true;
    Features f(m_session);
    if (prop->type == PropertyType::TriggerMode) {
        std::string mode;
        if (Error e = f.String("TriggerMode", &mode); e != ErrorType::Ok) {
            return e;
        }
        out.onOff = mode == "On";
        *prop = out;
        return {};
    }
    if (prop->type == PropertyType::WhiteBalance) {
        // GetPropertyInfo has reported white balance as present, so one of these two names was
        // found there. The lookup is repeated only to learn which one.
        const char* ratio = f.First({"BalanceRatio", "BalanceRatioAbs"});
        double red = 0, blue = 0;
        // One ratio feature serves all colours, so the selector has to be written before each
        // read. Reading this property therefore changes the camera's state: BalanceRatioSelector
        // is left on Blue.
        for (auto [selector, value] : {std::pair{"Red", &red}, std::pair{"Blue", &blue}}) {
            if (Error e = f.SetString("BalanceRatioSelector", selector); e != ErrorType::Ok) {
                return e;
            }
            if (Error e = f.Float(ratio, value); e != ErrorType::Ok) {
                return e;
            }
        }
        // Thousandths, so a ratio of 1.85 reads as 1850. SetProperty divides by the same unit when
        // it writes.
        out.valueA = static_cast<uint32_t>(std::lround(std::max(0.0, red) * kRatioUnit));
        out.valueB = static_cast<uint32_t>(std::lround(std::max(0.0, blue) * kRatioUnit));
        if (info.autoSupported) {
            std::string a;
            if (Error e = f.String("BalanceWhiteAuto", &a); e != ErrorType::Ok) {
                return e;
            }
            // Everything except Off counts as automatic, so a camera that is in its Once mode
            // reads as automatic too.
            out.autoManualMode = a != "Off";
        }
        *prop = out;
        return {};
    }
    const PropertyFeatures* p = FeaturesOf(prop->type);
    if (const char* fl = f.First(p->floats); fl != nullptr) {
        double v = 0;
        if (Error e = f.Float(fl, &v); e != ErrorType::Ok) {
            return e;
        }
        // The integer value is rounded in the feature's own unit, while absValue keeps the
        // fraction. An exposure of 19999.6 microseconds gives valueA 20000 and absValue 0.0199996.
        out.valueA = static_cast<uint32_t>(std::max(0.0, std::round(v)));
        if (info.absValSupported) {
            out.absControl = true;
            out.absValue = static_cast<float>(v * p->scale);
        }
    } else {
        int64_t v = 0;
        // The property is present and has no float feature, so the integer list must hold the name
        // that GetPropertyInfo found.
        if (Error e = f.Integer(f.First(p->integers), &v); e != ErrorType::Ok) {
            return e;
        }
        out.valueA = static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFFFFFF));
    }
    if (info.autoSupported) {
        std::string a;
        if (Error e = f.String(p->autoFeature, &a); e != ErrorType::Ok) {
            return e;
        }
        out.autoManualMode = a != "Off";
    }
    if (info.onOffSupported) {
        bool on = true;
        if (Error e = f.Boolean(p->enableFeature, &on); e != ErrorType::Ok) {
            return e;
        }
        out.onOff = on;
    }
    *prop = out;
    return {};
}

// All checks on the request come first, against the ranges GetPropertyInfo reports, and only then
// is the camera written. The writes go from switch to automatic mode to value, and an error stops
// them, so the settings already written stay in force.
Error FeatureControls::SetProperty(const Property& prop) {
    PropertyInfo info;
    info.type = prop.type;
    if (Error e = GetPropertyInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    const std::string name = TypeName(prop.type);
    if (!info.present) {
        return NotPresent(name);
    }
    if (prop.absControl && !info.absValSupported) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, name + " has no absolute value");
    }
    // Written as a negated "inside the range" so that a NaN is refused as well: both comparisons
    // are false for it, and a test for "below or above" would let it through.
    if (prop.absControl && !(prop.absValue >= info.absMin && prop.absValue <= info.absMax)) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           name + ": the absolute value " + std::to_string(prop.absValue) +
                               " is outside " + std::to_string(info.absMin) + " .. " +
                               std::to_string(info.absMax));
    }
    // The integers are checked only when they will be used: an absolute value replaces them, the
    // automatic mode ignores them, and the trigger has none. valueB matters for white balance
    // alone, where it is the blue ratio.
    if (!prop.absControl && !prop.autoManualMode && prop.type != PropertyType::TriggerMode &&
        (prop.valueA < info.min || prop.valueA > info.max ||
         (prop.type == PropertyType::WhiteBalance &&
          (prop.valueB < info.min || prop.valueB > info.max)))) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           name + ": the value " + std::to_string(prop.valueA) + " / " +
                               std::to_string(prop.valueB) + " is outside " +
                               std::to_string(info.min) + " .. " + std::to_string(info.max));
    }
    if (prop.autoManualMode && !info.autoSupported) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, name + " has no automatic mode");
    }
    // The table has no one-push mode, so the request is refused for every property and not quietly
    // treated as a plain write.
    if (prop.onePush) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, name + " has no one-push adjustment");
    }
    // Reported by GetPropertyInfo from the enable boolean. TriggerMode sets the same flag, which
    // lets a request to switch the trigger off pass here.
    if (!prop.onOff && !info.onOffSupported) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, name + " cannot be switched off");
    }
    Features f(m_session);
    if (prop.type == PropertyType::TriggerMode) {
        return f.SetString("TriggerMode", prop.onOff ? "On" : "Off");
    }
    if (prop.type == PropertyType::WhiteBalance) {
        // The automatic mode is settled before the ratios, because a camera that is still
        // balancing by itself may change or refuse a ratio written to it.
        if (info.autoSupported) {
            if (Error e =
                    f.SetString("BalanceWhiteAuto", prop.autoManualMode ? "Continuous" : "Off");
                e != ErrorType::Ok) {
                return e;
            }
        }
        // With the automatic mode on, the camera chooses the ratios, so valueA and valueB are
        // ignored and were not range-checked either.
        if (prop.autoManualMode) {
            return {};
        }
        const char* ratio = f.First({"BalanceRatio", "BalanceRatioAbs"});
        for (auto [selector, value] :
             {std::pair{"Red", prop.valueA}, std::pair{"Blue", prop.valueB}}) {
            if (Error e = f.SetString("BalanceRatioSelector", selector); e != ErrorType::Ok) {
                return e;
            }
            // The unit is a double, so the division keeps the fraction: 1850 is written as 1.85.
            if (Error e = f.SetFloat(ratio, value / kRatioUnit); e != ErrorType::Ok) {
                return e;
            }
        }
        return {};
    }
    const PropertyFeatures* p = FeaturesOf(prop.type);
    // The switch comes before the value, since a camera may lock the value feature while its
    // enable boolean is false, as is common for AcquisitionFrameRate.
    if (info.onOffSupported) {
        if (Error e = f.SetBoolean(p->enableFeature, prop.onOff); e != ErrorType::Ok) {
            return e;
        }
    }
    // A manual request has to turn the automatic mode off before it writes the value below, or the
    // camera could override it at once.
    if (info.autoSupported) {
        if (Error e = f.SetString(p->autoFeature, prop.autoManualMode ? "Continuous" : "Off");
            e != ErrorType::Ok) {
            return e;
        }
    }
    if (prop.autoManualMode) {
        return {};
    }
    if (const char* fl = f.First(p->floats); fl != nullptr) {
        // The absolute value has a float's 7 digits: 0.02 s is 20000 us, not 19999.9995.
        const double v = prop.absControl ? ToFloatDigits(prop.absValue / p->scale) : prop.valueA;
        // Without absControl, v is valueA in the feature's own unit, so a shutter valueA of 20000
        // means 20000 microseconds.
        return f.SetFloat(fl, v);
    }
    return f.SetInteger(f.First(p->integers), prop.valueA);
}

// GPIO: LineSelector Line<n>, LineMode Input / Output.
Error FeatureControls::GetGPIOPinDirection(uint32_t pin, uint32_t* direction) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    const std::string line = "Line" + std::to_string(pin);
    // The line is looked up among the selector's entries before anything is written, so an absent
    // pin gives NotSupported and leaves the camera as it was.
    if (!f.Has("LineSelector") || !f.Has("LineMode") || !f.HasEntry("LineSelector", line.c_str())) {
        return ORLEX_ERROR(ErrorType::NotSupported, "the camera has no GPIO pin " + line);
    }
    // LineMode applies to the selected line, so the selector must be written first. It stays on
    // this pin afterwards, and SetGPIOPinDirection relies on that.
    if (Error e = f.SetString("LineSelector", line); e != ErrorType::Ok) {
        return e;
    }
    std::string mode;
    if (Error e = f.String("LineMode", &mode); e != ErrorType::Ok) {
        return e;
    }
    *direction = mode == "Output" ? 1u : 0u;
    return {};
}

Error FeatureControls::SetGPIOPinDirection(uint32_t pin, uint32_t direction) {
    uint32_t current = 0;
    // The call is made for its effects, not for the direction it returns: it checks that the pin
    // exists and leaves LineSelector on it, so that the LineMode write at the end reaches the
    // right line.
    if (Error e = GetGPIOPinDirection(pin, &current); e != ErrorType::Ok) {
        return e;
    }
    if (direction > 1) {
        return ORLEX_ERROR(
            ErrorType::InvalidParameter,
            "a pin direction is 0 (input) or 1 (output), not " + std::to_string(direction));
    }
    Features f(m_session);
    return f.SetString("LineMode", direction ? "Output" : "Input");
}

// The trigger: TriggerSelector FrameStart; sources Line0-3 are 0-3, Software is 7; polarity 1
// is RisingEdge. Only mode 0 (a frame per trigger).
namespace {
constexpr uint32_t kSoftwareSource = 7;

// TriggerMode, TriggerSource and TriggerActivation belong to the selected trigger, so this must
// run before any of them is used. A camera without the selector or without this entry keeps its
// trigger as it is, which is not an error.
Error SelectFrameStart(Features& f) {
    if (f.Has("TriggerSelector") && f.HasEntry("TriggerSelector", "FrameStart")) {
        return f.SetString("TriggerSelector", "FrameStart");
    }
    return {};
}
}  // namespace

Error FeatureControls::GetTriggerModeInfo(TriggerModeInfo* info) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    TriggerModeInfo out;
    out.present = f.Has("TriggerMode");
    if (out.present) {
        // Besides filling in the answer, this leaves the selector on FrameStart. GetTriggerMode
        // and SetTriggerMode call this method first and depend on it.
        if (Error e = SelectFrameStart(f); e != ErrorType::Ok) {
            return e;
        }
        out.readOutSupported = true;
        out.onOffSupported = true;
        out.valueReadable = false;
        out.polaritySupported = f.Has("TriggerActivation");
        // Bit n stands for Line<n>. A camera with Line0, Line1 and Software ends up with 1 + 2 +
        // 128 = 131.
        for (uint32_t n = 0; n < 4; ++n) {
            const std::string line = "Line" + std::to_string(n);
            out.sourceMask |= f.HasEntry("TriggerSource", line.c_str()) ? 1u << n : 0u;
        }
        // Both are needed: the command to fire with and the source that makes the camera listen to
        // it. A camera with only one of them does not get bit 7.
        out.softwareTriggerSupported =
            f.Has("TriggerSoftware") && f.HasEntry("TriggerSource", "Software");
        out.sourceMask |= out.softwareTriggerSupported ? 1u << kSoftwareSource : 0u;
        // Bit 0 stands for mode 0, the one mode SetTriggerMode accepts.
        out.modeMask = 1;
    }
    *info = out;
    return {};
}

Error FeatureControls::GetTriggerMode(TriggerMode* mode) {
    TriggerModeInfo info;
    if (Error e = GetTriggerModeInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    if (!info.present) {
        return ORLEX_ERROR(ErrorType::TriggerFailed, "the camera has no trigger");
    }
    Features f(m_session);
    TriggerMode out;
    std::string on, source, activation;
    if (Error e = f.String("TriggerMode", &on); e != ErrorType::Ok) {
        return e;
    }
    out.onOff = on == "On";
    if (Error e = f.String("TriggerSource", &source); e != ErrorType::Ok) {
        return e;
    }
    // A five-character name such as Line2 gives its last character as the number, here 2. Longer
    // names such as Line10 do not match and read as 0, as do other kinds of source.
    out.source = source == "Software"                                 ? kSoftwareSource
                 : source.size() == 5 && source.rfind("Line", 0) == 0 ? uint32_t(source[4] - '0')
                                                                      : 0u;
    // Cameras without TriggerActivation keep the default polarity, and reading the feature there
    // would only fail.
    if (info.polaritySupported) {
        if (Error e = f.String("TriggerActivation", &activation); e != ErrorType::Ok) {
            return e;
        }
        out.polarity = activation == "RisingEdge" ? 1u : 0u;
    }
    *mode = out;
    return {};
}

Error FeatureControls::SetTriggerMode(const TriggerMode& mode) {
    TriggerModeInfo info;
    if (Error e = GetTriggerModeInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    if (!info.present) {
        return ORLEX_ERROR(ErrorType::TriggerFailed, "the camera has no trigger");
    }
    if (mode.mode != 0) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "the camera has trigger mode 0 only, not " + std::to_string(mode.mode));
    }
    // The limit of 32 comes first because shifting a 32-bit 1 by 32 or more is undefined. With a
    // mask of 131, source 7 passes (131 & 128 is not 0) and source 2 is refused (131 & 4 is 0).
    if (mode.source >= 32 || (info.sourceMask & (1u << mode.source)) == 0) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "the camera has no trigger source " + std::to_string(mode.source));
    }
    Features f(m_session);
    const std::string source =
        mode.source == kSoftwareSource ? "Software" : "Line" + std::to_string(mode.source);
    if (Error e = f.SetString("TriggerSource", source); e != ErrorType::Ok) {
        return e;
    }
    if (info.polaritySupported) {
        const char* edge = mode.polarity != 0 ? "RisingEdge" : "FallingEdge";
        // A camera may offer the activation feature with only some of the edges, so the entry
        // itself is checked to give a clear error.
        if (!f.HasEntry("TriggerActivation", edge)) {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               std::string("the camera's trigger has no ") + edge);
        }
        if (Error e = f.SetString("TriggerActivation", edge); e != ErrorType::Ok) {
            return e;
        }
    }
    // The mode goes last, so that a trigger being switched on already has its source and edge when
    // the camera starts to wait for it.
    return f.SetString("TriggerMode", mode.onOff ? "On" : "Off");
}

Error FeatureControls::FireSoftwareTrigger() {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    // Only the command's presence is checked, not whether the trigger is on or its source is
    // Software, so success means the command was executed, not that a frame follows.
    if (!f.Has("TriggerSoftware")) {
        return ORLEX_ERROR(ErrorType::TriggerFailed, "the camera has no software trigger");
    }
    return f.Execute("TriggerSoftware");
}

// Strobe n: LineSelector Line<n> as an output whose LineSource is ExposureActive.
Error FeatureControls::GetStrobeInfo(StrobeInfo* info) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    const std::string line = "Line" + std::to_string(info->source);
    StrobeInfo out;
    out.source = info->source;
    // A strobe needs a line that exists and a LineSource to drive it from. Only presence is
    // tested, so this call does not move LineSelector.
    out.present = f.Has("LineSource") && f.HasEntry("LineSelector", line.c_str());
    out.onOffSupported = out.present;
    out.readOutSupported = out.present;
    *info = out;
    return {};
}

Error FeatureControls::GetStrobe(StrobeControl* strobe) {
    StrobeInfo info;
    info.source = strobe->source;
    if (Error e = GetStrobeInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    if (!info.present) {
        return ORLEX_ERROR(ErrorType::StrobeFailed,
                           "the camera has no strobe output " + std::to_string(strobe->source));
    }
    Features f(m_session);
    // LineSource belongs to the selected line, so the selector is written first and is left on
    // this strobe's line afterwards.
    if (Error e = f.SetString("LineSelector", "Line" + std::to_string(strobe->source));
        e != ErrorType::Ok) {
        return e;
    }
    std::string source;
    if (Error e = f.String("LineSource", &source); e != ErrorType::Ok) {
        return e;
    }
    StrobeControl out;
    out.source = strobe->source;
    // Any other source counts as off, even if the line is driven by a different signal.
    out.onOff = source == "ExposureActive";
    *strobe = out;
    return {};
}

Error FeatureControls::SetStrobe(const StrobeControl& strobe) {
    StrobeInfo info;
    info.source = strobe.source;
    if (Error e = GetStrobeInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    if (!info.present) {
        return ORLEX_ERROR(ErrorType::StrobeFailed,
                           "the camera has no strobe output " + std::to_string(strobe.source));
    }
    Features f(m_session);
    if (Error e = f.SetString("LineSelector", "Line" + std::to_string(strobe.source));
        e != ErrorType::Ok) {
        return e;
    }
    // The line is made an output before its source is set, since a source applies to output lines.
    // Switching the strobe off skips this and leaves the direction as it is.
    if (strobe.onOff && f.Has("LineMode")) {
        if (Error e = f.SetString("LineMode", "Output"); e != ErrorType::Ok) {
            return e;
        }
    }
    return f.SetString("LineSource", strobe.onOff ? "ExposureActive" : "Off");
}

// Look-up tables over LUTSelector / LUTEnable / LUTIndex / LUTValue (and LUTValueAll for a whole
// channel at once). A GenICam camera has one table per selector entry and no banks: the table is
// bank 0, its channels the selector's entries, Red, Green and Blue first (channels 0, 1 and 2, as
// on the simulated cameras), then the others (Luminance, ...) in the camera's order. A camera
// without LUTSelector has one channel. The entries are LUTIndex's range, the output bits those
// that LUTValue's largest value needs.
namespace {

// Read afresh from the camera by each look-up table call and not kept, so it reflects the features
// as they are at that moment.
struct Lut {
    std::vector<std::string> channels;  // LUTSelector entries by channel; one "" without a selector
    // LUTIndex's largest value plus 1, limited to 2^20. Buffers for whole channels are sized from
    // it.
    uint32_t entries = 0;
    uint32_t inputBits = 0;
    uint32_t outputBits = 0;
    // The largest value an entry may hold. SetLUTChannel checks every entry against it, since the
    // bit count alone would allow too much when the maximum is not a power of two less 1.
    int64_t maxValue = 0;
    bool valueAll = false;  // LUTValueAll holds a whole channel, 32 bits an entry
};

// Bits that count `n` values.
uint32_t BitsFor(uint64_t n) {
    // The smallest number of bits with 2^bits >= n: 256 gives 8, 1000 and 1024 both give 10, and 0
    // and 1 give 0. The limit of 63 keeps the shift inside the 64-bit type.
    uint32_t bits = 0;
    while (bits < 63 && (uint64_t{1} << bits) < n) {
        ++bits;
    }
    return bits;
}

// Its error type matters: GetLUTInfo takes LutFailed from LutOf as "no table" and reports that as
// a normal answer, while other errors are passed on.
Error NoLut() {
    return ORLEX_ERROR(ErrorType::LutFailed,
                       "the camera has no look-up table (features LUTIndex and LUTValue)");
}

// The table's geometry; LutFailed when the camera has none.
Error LutOf(Features& f, Lut* lut) {
    if (!f.Has("LUTIndex") || !f.Has("LUTValue")) {
        return NoLut();
    }
    Lut out;
    if (f.Has("LUTSelector")) {
        std::vector<std::string> all;
        if (Error e = f.Entries("LUTSelector", &all); e != ErrorType::Ok) {
            return e;
        }
        // The fixed colours are placed first so that their channel numbers do not depend on the
        // camera's order. Entries of Luminance, Red, Green, Blue become channels Red 0, Green 1,
        // Blue 2 and Luminance 3; a camera with Luminance alone has it as channel 0.
        for (const char* colour : {"Red", "Green", "Blue"}) {
            if (std::find(all.begin(), all.end(), colour) != all.end()) {
                out.channels.emplace_back(colour);
            }
        }
        for (const std::string& entry : all) {
            // Skips the colours already placed above, and also any name the camera lists twice.
            if (std::find(out.channels.begin(), out.channels.end(), entry) == out.channels.end()) {
                out.channels.push_back(entry);
            }
        }
    }
    // The single unnamed channel keeps the count at 1 or more, so channel 0 exists for every
    // table. SelectChannel writes nothing for an empty name.
    if (out.channels.empty()) {
        out.channels.emplace_back();
    }
    int64_t lo = 0, hi = 0;
    if (Error e = f.IntegerBounds("LUTIndex", &lo, &hi); e != ErrorType::Ok) {
        return e;
    }
    // LUTIndex is taken to start at 0, so a largest index of 1023 means 1024 entries and 10 input
    // bits. The upper limit bounds the memory and the loops that a camera's reported range can ask
    // for.
    out.entries = static_cast<uint32_t>(std::clamp<int64_t>(hi + 1, 0, 1 << 20));
    out.inputBits = BitsFor(out.entries);
    if (Error e = f.IntegerBounds("LUTValue", &lo, &hi); e != ErrorType::Ok) {
        return e;
    }
    out.maxValue = std::clamp<int64_t>(hi, 0, 0xFFFFFFFF);
    // The number of different values is one more than the largest: 4095 gives 4096 values and 12
    // bits.
    out.outputBits = BitsFor(static_cast<uint64_t>(out.maxValue) + 1);
    // The register is used only if it holds exactly 4 bytes per entry, for example 4096 bytes for
    // 1024 entries. With any other length the layout is not the one WordOf and PutWord handle, and
    // the table goes entry by entry.
    out.valueAll = f.RegisterLength("LUTValueAll") == 4ull * out.entries;
    *lut = out;
    return {};
}

Error CheckLut(const Lut& lut, uint32_t bank, uint32_t channel, size_t count) {
    // Fewer entries than the table has are allowed and mean its first ones. A count of 0 passes
    // too, which the bank calls use to check the bank alone.
    if (bank != 0 || channel >= lut.channels.size() || count > lut.entries) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "the look-up table has 1 bank of " +
                               std::to_string(lut.channels.size()) + " channels of " +
                               std::to_string(lut.entries) + " entries; bank " +
                               std::to_string(bank) + ", channel " + std::to_string(channel) +
                               ", " + std::to_string(count) + " entries asked");
    }
    return {};
}

// The camera's table, read and checked for a call on `bank`, `channel` and `count` entries.
Error CheckedLut(Features& f, uint32_t bank, uint32_t channel, size_t count, Lut* lut) {
    // On success lut is filled and channel is a valid index into its channels, which is what
    // SelectChannel needs.
    if (Error e = LutOf(f, lut); e != ErrorType::Ok) {
        return e;
    }
    return CheckLut(*lut, bank, channel, count);
}

Error SelectChannel(Features& f, const Lut& lut, uint32_t channel) {
    // Indexes without a check of its own, so the channel must have passed CheckLut or come from a
    // loop over the channels.
    const std::string& name = lut.channels[channel];
    return name.empty() ? Error() : f.SetString("LUTSelector", name);
}

// LUTValueAll's words are in the byte order of the camera's registers: big-endian on GigE
// Vision, little-endian on USB3 Vision.
uint32_t WordOf(const uint8_t* p, bool bigEndian) {
    // The value 4095 is the bytes 00 00 0F FF in big-endian order and FF 0F 00 00 in little-endian
    // order. The leading bytes are widened to uint32_t before the shift, because an int could
    // overflow when shifted by 24.
    return bigEndian ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                     : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

void PutWord(uint8_t* p, uint32_t v, bool bigEndian) {
    // Walks from the most significant byte down: i = 0 takes the top 8 bits and stores them at
    // p[0] for big-endian or at p[3] for little-endian. It is the inverse of WordOf.
    for (int i = 0; i < 4; ++i) {
        p[bigEndian ? i : 3 - i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

}  // namespace

Error FeatureControls::GetLUTInfo(LUTData* data) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    LUTData out;
    Lut lut;
    // A camera without a table is a valid answer to this question, so the error is turned into
    // success with a default LUTData. The other look-up table methods return LutFailed in this
    // case.
    if (Error e = LutOf(f, &lut); e == ErrorType::LutFailed) {
        *data = out;  // no table: not supported
        return {};
    } else if (e != ErrorType::Ok) {
        return e;
    }
    out.supported = true;
    out.numBanks = 1;
    out.numChannels = static_cast<uint32_t>(lut.channels.size());
    out.inputBitDepth = lut.inputBits;
    out.outputBitDepth = lut.outputBits;
    out.numEntries = lut.entries;
    // Without LUTEnable the table cannot be switched and enabled keeps its default. With it, the
    // state of channel 0 speaks for the whole table, which fits EnableLUT switching all channels
    // alike.
    if (f.Has("LUTEnable")) {
        if (Error e = SelectChannel(f, lut, 0); e != ErrorType::Ok) {
            return e;
        }
        bool on = false;
        if (Error e = f.Boolean("LUTEnable", &on); e != ErrorType::Ok) {
            return e;
        }
        out.enabled = on;
    }
    *data = out;
    return {};
}

Error FeatureControls::GetLUTBankInfo(uint32_t bank, bool* readable, bool* writable) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    Lut lut;
    // Channel 0 with a count of 0 passes for any table, so only the bank number is put to the
    // test.
    if (Error e = CheckedLut(f, bank, 0, 0, &lut); e != ErrorType::Ok) {
        return e;
    }
    *readable = f.Readable("LUTValue");
    *writable = f.Writable("LUTValue");
    return {};
}

Error FeatureControls::GetActiveLUTBank(uint32_t* bank) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    Lut lut;
    // The number is fixed, but the geometry is still read so that a camera without a table gives
    // LutFailed and not bank 0.
    if (Error e = LutOf(f, &lut); e != ErrorType::Ok) {
        return e;
    }
    *bank = 0;
    return {};
}

Error FeatureControls::SetActiveLUTBank(uint32_t bank) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    Lut lut;
    // Nothing is written, since there is no other bank to change to: bank 0 succeeds and any other
    // is InvalidParameter.
    return CheckedLut(f, bank, 0, 0, &lut);
}

// LUTEnable belongs to each selector entry: every channel is switched.
Error FeatureControls::EnableLUT(bool on) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    Lut lut;
    if (Error e = LutOf(f, &lut); e != ErrorType::Ok) {
        return e;
    }
    if (!f.Has("LUTEnable")) {
        return ORLEX_ERROR(ErrorType::LutFailed,
                           "the camera's look-up table cannot be switched (no LUTEnable)");
    }
    // The selector is left on the last channel. That does no harm to the other methods, which
    // select their channel before they touch LUTEnable or LUTValue.
    for (uint32_t c = 0; c < lut.channels.size(); ++c) {
        if (Error e = SelectChannel(f, lut, c); e != ErrorType::Ok) {
            return e;
        }
        if (Error e = f.SetBoolean("LUTEnable", on); e != ErrorType::Ok) {
            return e;
        }
    }
    return {};
}

Error FeatureControls::GetLUTChannel(uint32_t bank, uint32_t channel, std::span<uint32_t> entries) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    Lut lut;
    if (Error e = CheckedLut(f, bank, channel, entries.size(), &lut); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = SelectChannel(f, lut, channel); e != ErrorType::Ok) {
        return e;
    }
    // The values are collected here first, so the caller's span keeps its old contents if a read
    // fails halfway.
    std::vector<uint32_t> out(entries.size());
    // The register covers a whole channel, so it serves only when the caller asks for all entries.
    // It takes one register access in place of an index write and a value read per entry.
    if (lut.valueAll && entries.size() == lut.entries) {
        std::vector<uint8_t> bytes(4ull * lut.entries);
        if (Error e = f.GetRegister("LUTValueAll", bytes); e != ErrorType::Ok) {
            return e;
        }
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = WordOf(&bytes[4 * i], f.BigEndian());
        }
    } else {
        for (size_t i = 0; i < out.size(); ++i) {
            int64_t v = 0;
            // LUTValue shows the entry that LUTIndex points to, so the index is written before
            // each read. LUTIndex is left on the last entry read.
            if (Error e = f.SetInteger("LUTIndex", static_cast<int64_t>(i)); e != ErrorType::Ok) {
                return e;
            }
            if (Error e = f.Integer("LUTValue", &v); e != ErrorType::Ok) {
                return e;
            }
            out[i] = ToU32(v);
        }
    }
    std::copy(out.begin(), out.end(), entries.begin());
    return {};
}

Error FeatureControls::SetLUTChannel(uint32_t bank, uint32_t channel,
                                     std::span<const uint32_t> entries) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    Lut lut;
    if (Error e = CheckedLut(f, bank, channel, entries.size(), &lut); e != ErrorType::Ok) {
        return e;
    }
    // Every value is checked before the first write, so a bad entry in the middle cannot leave the
    // channel half changed. With 12 output bits, 4095 passes and 4096 is refused.
    for (const uint32_t v : entries) {
        if (v > lut.maxValue) {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "a look-up table entry holds " + std::to_string(lut.outputBits) +
                                   " bits (at most " + std::to_string(lut.maxValue) + "); " +
                                   std::to_string(v) + " does not fit");
        }
    }
    if (Error e = SelectChannel(f, lut, channel); e != ErrorType::Ok) {
        return e;
    }
    // A shorter span takes the loop below instead, because writing the register would also replace
    // the entries the caller did not give.
    if (lut.valueAll && entries.size() == lut.entries) {
        std::vector<uint8_t> bytes(4ull * lut.entries);
        for (size_t i = 0; i < entries.size(); ++i) {
            PutWord(&bytes[4 * i], entries[i], f.BigEndian());
        }
        return f.SetRegister("LUTValueAll", bytes);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // The index must be set before its value. Entries past the end of the span keep what they
        // had, and if a write fails the ones before it are already changed.
        if (Error e = f.SetInteger("LUTIndex", static_cast<int64_t>(i)); e != ErrorType::Ok) {
            return e;
        }
        if (Error e = f.SetInteger("LUTValue", entries[i]); e != ErrorType::Ok) {
            return e;
        }
    }
    return {};
}

// Memory channels: 0 is the user set Default, n is UserSet<n>.
namespace {
std::string UserSetOf(uint32_t channel) {
    return channel == 0 ? "Default" : "UserSet" + std::to_string(channel);
}
}  // namespace

Error FeatureControls::GetMemoryChannelInfo(uint32_t* count) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    uint32_t n = 0;
    if (f.Has("UserSetSelector")) {
        // Counts user sets without a gap from UserSet1, up to 16: a camera with UserSet1, UserSet2
        // and UserSet4 has 2. Default is not counted, so the valid channels are 0 to this count.
        while (n < 16 && f.HasEntry("UserSetSelector", UserSetOf(n + 1).c_str())) {
            ++n;
        }
    }
    *count = n;
    return {};
}

Error FeatureControls::GetMemoryChannel(uint32_t* channel) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    // No selector means no user sets, and channel 0 is the answer in keeping with a count of 0.
    if (!f.Has("UserSetSelector")) {
        *channel = 0;
        return {};
    }
    std::string set;
    // This is the set the selector points to. Saving and restoring both leave it on the channel
    // they used.
    if (Error e = f.String("UserSetSelector", &set); e != ErrorType::Ok) {
        return e;
    }
    *channel = set.rfind("UserSet", 0) == 0 ? static_cast<uint32_t>(std::atoi(set.c_str() + 7)) : 0;
    return {};
}

Error FeatureControls::SaveToMemoryChannel(uint32_t channel) {
    uint32_t count = 0;
    if (Error e = GetMemoryChannelInfo(&count); e != ErrorType::Ok) {
        return e;
    }
    // Channel 0 is Default, the factory set, which can be restored but not saved to. On a camera
    // without user sets the count is 0 and every channel is refused.
    if (channel == 0 || channel > count) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "the camera saves to user sets 1 to " +
                                                            std::to_string(count) + ", not " +
                                                            std::to_string(channel));
    }
    Features f(m_session);
    if (Error e = f.SetString("UserSetSelector", UserSetOf(channel)); e != ErrorType::Ok) {
        return e;
    }
    return f.Execute("UserSetSave");
}

Error FeatureControls::RestoreFromMemoryChannel(uint32_t channel) {
    uint32_t count = 0;
    if (Error e = GetMemoryChannelInfo(&count); e != ErrorType::Ok) {
        return e;
    }
    if (channel > count) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "the camera has user sets 0 to " +
                                                            std::to_string(count) + ", not " +
                                                            std::to_string(channel));
    }
    Features f(m_session);
    // Channel 0 passes the range check even when the camera has no user sets at all, so the load
    // command is tested separately.
    if (!f.Has("UserSetLoad")) {
        return ORLEX_ERROR(ErrorType::NotSupported, "the camera has no user sets");
    }
    // UserSetLoad acts on the selected set, so the selector has to be written before the command
    // runs.
    if (Error e = f.SetString("UserSetSelector", UserSetOf(channel)); e != ErrorType::Ok) {
        return e;
    }
    return f.Execute("UserSetLoad");
}

// Embedded image information over chunk data (ChunkModeActive, ChunkSelector, ChunkEnable). Each
// of the ten values is the chunk that SFNC names for it; exposure (the auto-exposure setting),
// white balance and the strobe pattern have none and are never available. A frame's values are
// read from its chunks, as the words the simulated cameras embed: the time stamp as a cycle-time
// word, the others as the property's integer value (the feature's value, rounded), the ROI
// position as OffsetX << 16 | OffsetY.
namespace {

// The tables and functions below all share one index from 0 to 9: kEmbedded, EmbeddedAt,
// MetadataAt and the bits of ChunkReader's mask. A change to the order or number has to be made in
// all of them.
constexpr uint32_t kEmbeddedCount = 10;

struct EmbeddedChunk {
    const char* what;
    // An empty list marks a value that cannot be embedded. ChunkReader::Read holds two numbers per
    // value, so a list must not have more than two names.
    std::initializer_list<const char*> selectors;  // ChunkSelector entries, all needed
};

const EmbeddedChunk kEmbedded[kEmbeddedCount] = {
    {"time stamp", {"Timestamp"}},
    {"gain", {"Gain"}},
    {"shutter", {"ExposureTime"}},
    {"brightness", {"BlackLevel"}},
    {"exposure", {}},
    {"white balance", {}},
    {"frame counter", {"FrameID"}},
    {"strobe pattern", {}},
    {"GPIO pin state", {"LineStatusAll"}},
    {"ROI position", {"OffsetX", "OffsetY"}},
};

EmbeddedImageInfoProperty* EmbeddedAt(EmbeddedImageInfo& info, uint32_t i) {
    // Maps the shared index to a field, in the order of kEmbedded. The pointer leads into the
    // caller's structure, and i must be below kEmbeddedCount.
    EmbeddedImageInfoProperty* all[kEmbeddedCount] = {
        &info.timestamp,    &info.gain,         &info.shutter,      &info.brightness,
        &info.exposure,     &info.whiteBalance, &info.frameCounter, &info.strobePattern,
        &info.GPIOPinState, &info.ROIPosition,
    };
    return all[i];
}

uint32_t* MetadataAt(ImageMetadata& m, uint32_t i) {
    // The same order again, now for the word a frame's value is stored in. A swapped pair here
    // would put one value's chunk under another's name without any error.
    uint32_t* all[kEmbeddedCount] = {
        &m.embeddedTimeStamp,    &m.embeddedGain,          &m.embeddedShutter,
        &m.embeddedBrightness,   &m.embeddedExposure,      &m.embeddedWhiteBalance,
        &m.embeddedFrameCounter, &m.embeddedStrobePattern, &m.embeddedGPIOPinState,
        &m.embeddedROIPosition,
    };
    return all[i];
}

bool HasChunks(Features& f) {
    return f.Has("ChunkModeActive") && f.Has("ChunkSelector") && f.Has("ChunkEnable");
}

// What the camera offers and has on now.
Error ReadEmbedded(Features& f, EmbeddedImageInfo* info) {
    EmbeddedImageInfo out;
    // Without the three chunk features the result is a default EmbeddedImageInfo and success, so
    // callers need no special case for such cameras.
    if (!HasChunks(f)) {
        *info = out;
        return {};
    }
    std::vector<std::string> entries;
    if (Error e = f.Entries("ChunkSelector", &entries); e != ErrorType::Ok) {
        return e;
    }
    bool active = false;
    if (Error e = f.Boolean("ChunkModeActive", &active); e != ErrorType::Ok) {
        return e;
    }
    for (uint32_t i = 0; i < kEmbeddedCount; ++i) {
        EmbeddedImageInfoProperty& p = *EmbeddedAt(out, i);
        const auto& selectors = kEmbedded[i].selectors;
        // The size test is needed because all_of is true for an empty list, which would make the
        // values without a chunk look available.
        p.available = selectors.size() > 0 &&
                      std::all_of(selectors.begin(), selectors.end(), [&](const char* s) {
                          return std::find(entries.begin(), entries.end(), s) != entries.end();
                      });
        // Starts from whether the value can be on at all: with ChunkModeActive off no chunk is
        // sent, whatever its own enable says.
        p.onOff = p.available && active;
        // A value is on only if all its chunks are, so the loop stops at the first one that is
        // off. The ROI position needs both OffsetX and OffsetY. The selector is moved on the way
        // and not put back.
        for (const char* s : selectors) {
            if (!p.onOff) {
                break;
            }
            bool on = false;
            if (Error e = f.SetString("ChunkSelector", s); e != ErrorType::Ok) {
                return e;
            }
            if (Error e = f.Boolean("ChunkEnable", &on); e != ErrorType::Ok) {
                return e;
            }
            p.onOff = on;
        }
    }
    *info = out;
    return {};
}

}  // namespace

// The chunks a stream reads, fixed while it runs (chunk settings are refused while streaming).
class ChunkReader {
  public:
    // Takes over the caller's reference to the parser and drops it in the destructor.
    ChunkReader(ArvChunkParser* parser, uint32_t mask, double nsPerTick)
        : m_parser(parser), m_mask(mask), m_nsPerTick(nsPerTick) {}
    // A copy would hold the same parser without a reference of its own, and the second destructor
    // would release it once too often.
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;
    ~ChunkReader() { g_object_unref(m_parser); }

    bool Read(ArvBuffer* buffer, ImageMetadata* metadata) const {
        // A frame without chunks returns false and leaves metadata as it was. Otherwise the
        // metadata is replaced as a whole, with the values that are not switched on at their
        // defaults.
        if (!arv_buffer_has_chunks(buffer)) {
            return false;
        }
        ImageMetadata m;
        for (uint32_t i = 0; i < kEmbeddedCount; ++i) {
            if ((m_mask & (1u << i)) == 0) {
                continue;
            }
            double v[2] = {0, 0};
            uint32_t n = 0;
            for (const char* s : kEmbedded[i].selectors) {
                // The chunk's feature name is the selector entry with "Chunk" in front, so
                // Timestamp is read as ChunkTimestamp.
                v[n++] = Value(buffer, (std::string("Chunk") + s).c_str());
            }
            uint32_t& word = *MetadataAt(m, i);
            if (i == 0) {
                // The word has 7 bits of seconds, 13 bits of 125 microsecond cycles and 12 bits of
                // offset in 1/3072 cycle. With 8 ns per tick, 16250037500 ticks are 130000300
                // microseconds: second 130 % 128 = 2, cycle 300 / 125 = 2, offset 50 * 3072 / 125
                // = 1228, so the word is 67118284.
                const double ns = v[0] * m_nsPerTick;
                const auto us = static_cast<uint64_t>(std::max(0.0, ns / 1000.0));
                const uint32_t seconds = static_cast<uint32_t>(us / 1000000u % 128u);
                const uint32_t micro = static_cast<uint32_t>(us % 1000000u);
                word = seconds << 25 | (micro / 125) << 12 | ((micro % 125) * 3072 / 125);
            } else if (n == 2) {
                // Two chunks share one word, the first in the upper half. OffsetX 64 and OffsetY
                // 32 give 64 * 65536 + 32 = 4194336. The mask keeps a large second value from
                // spilling into the first.
                word = ToU32(std::llround(v[0])) << 16 | (ToU32(std::llround(v[1])) & 0xFFFF);
            } else {
                word = ToU32(std::llround(v[0]));
            }
        }
        *metadata = m;
        return true;
    }

  private:
    // A chunk's value, integer or float; 0 when the frame lacks it.
    double Value(ArvBuffer* buffer, const char* chunk) const {
        // The integer read is tried first, and its failure means either a float chunk or none,
        // which the second read settles. The error has to be cleared in between, since GLib calls
        // expect the GError pointer to be null when they start.
        GError* e = nullptr;
        const gint64 i = arv_chunk_parser_get_integer_value(m_parser, buffer, chunk, &e);
        if (e == nullptr) {
            return static_cast<double>(i);
        }
        g_clear_error(&e);
        const double d = arv_chunk_parser_get_float_value(m_parser, buffer, chunk, &e);
        if (e != nullptr) {
            g_error_free(e);
            return 0;
        }
        return d;
    }

    ArvChunkParser* const m_parser;
    const uint32_t m_mask;  // bit i: value i of EmbeddedImageInfo is on
    const double m_nsPerTick;
};

bool ReadChunks(const ChunkReader& reader, ArvBuffer* buffer, ImageMetadata* metadata) {
    return reader.Read(buffer, metadata);
}

// Null means that frames are to be read without chunks. That covers a lost device, a failed read
// of the settings, no value switched on and no parser, so a problem here does not keep the stream
// from starting.
std::shared_ptr<const ChunkReader> FeatureControls::StreamChunks() {
    if (m_session.Gone() != ErrorType::Ok) {
        return nullptr;
    }
    Features f(m_session);
    EmbeddedImageInfo info;
    if (ReadEmbedded(f, &info) != ErrorType::Ok) {
        return nullptr;
    }
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kEmbeddedCount; ++i) {
        // Bit i follows the index of kEmbedded. With the time stamp (0) and the frame counter (6)
        // on, the mask is 1 + 64 = 65.
        mask |= EmbeddedAt(info, i)->onOff ? 1u << i : 0u;
    }
    if (mask == 0) {
        return nullptr;
    }
    // Time stamps count ticks of GevTimestampTickFrequency where the camera has it, else ns.
    double nsPerTick = 1.0;
    int64_t hz = 0;
    // A frequency that cannot be read, or that is 0 or less, keeps the factor of 1 and avoids a
    // division by zero. A frequency of 125000000 gives 8 ns per tick.
    if (f.Has("GevTimestampTickFrequency") &&
        f.Integer("GevTimestampTickFrequency", &hz) == ErrorType::Ok && hz > 0) {
        nsPerTick = 1e9 / static_cast<double>(hz);
    }
    ArvChunkParser* parser = arv_camera_create_chunk_parser(m_session.Camera());
    if (parser == nullptr) {
        return nullptr;
    }
    // The reader now owns the parser and releases it when the last shared pointer goes.
    return std::make_shared<const ChunkReader>(parser, mask, nsPerTick);
}

Error FeatureControls::GetEmbeddedImageInfo(EmbeddedImageInfo* info) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    return ReadEmbedded(f, info);
}

// Chunks on: ChunkModeActive first, then each value's ChunkEnable; all off: the enables, then
// ChunkModeActive off. A value the camera cannot embed is refused before anything changes.
Error FeatureControls::SetEmbeddedImageInfo(const EmbeddedImageInfo& info) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    // A copy, because EmbeddedAt needs a structure it may change while info is const.
    EmbeddedImageInfo want = info;
    bool any = false;
    {
        // This Features lives only in the inner scope, which frees the camera mutex before the
        // second one is made further down.
        Features f(m_session);
        EmbeddedImageInfo now;
        if (Error e = ReadEmbedded(f, &now); e != ErrorType::Ok) {
            return e;
        }
        for (uint32_t i = 0; i < kEmbeddedCount; ++i) {
            // Refuses the whole request for one impossible value. The message names the first
            // chunk that the value needs, or says that there is none for it.
            if (EmbeddedAt(want, i)->onOff && !EmbeddedAt(now, i)->available) {
                return ORLEX_ERROR(
                    ErrorType::InvalidParameter,
                    std::string("the camera cannot embed the ") + kEmbedded[i].what +
                        " in its frames (no chunk " +
                        (kEmbedded[i].selectors.size() > 0 ? *kEmbedded[i].selectors.begin()
                                                           : "for it") +
                        ")");
            }
            any = any || EmbeddedAt(want, i)->onOff;
        }
        // Without chunk features every value was unavailable, so a request that got this far asks
        // for none and is already met.
        if (!HasChunks(f)) {
            return {};  // nothing on, nothing to switch off
        }
    }
    // The payload grows with the chunks: Aravis's buffers are sized when the stream starts.
    if (m_session.Streaming()) {
        return ORLEX_ERROR(ErrorType::IsochAlreadyStarted,
                           "the camera streams: its chunk data cannot change now");
    }
    Features f(m_session);
    // The mode goes on first, as a camera may open ChunkSelector and ChunkEnable only while it is
    // active. The reverse order at the end keeps them open until the last enable is cleared.
    if (any) {
        if (Error e = f.SetBoolean("ChunkModeActive", true); e != ErrorType::Ok) {
            return e;
        }
    }
    for (uint32_t i = 0; i < kEmbeddedCount; ++i) {
        for (const char* s : kEmbedded[i].selectors) {
            // Only a value that is not wanted can lack an entry here, since the wanted ones were
            // checked above. There is then nothing to switch off for it.
            if (!f.HasEntry("ChunkSelector", s)) {
                continue;
            }
            if (Error e = f.SetString("ChunkSelector", s); e != ErrorType::Ok) {
                return e;
            }
            // Written for unwanted values too, so that chunks left on by earlier settings are
            // switched off and the result matches the request exactly.
            if (Error e = f.SetBoolean("ChunkEnable", EmbeddedAt(want, i)->onOff);
                e != ErrorType::Ok) {
                return e;
            }
        }
    }
    if (!any) {
        return f.SetBoolean("ChunkModeActive", false);
    }
    return {};
}

Error FeatureControls::GetCycleTime(TimeStamp* stamp) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    // The time is the host's system clock, not the camera's own, so it does not share a base with
    // the time stamps embedded in frames.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    TimeStamp t;
    t.seconds = us / 1000000;
    t.microSeconds = static_cast<uint32_t>(us % 1000000);
    t.cycleSeconds = static_cast<uint32_t>(t.seconds % 128);
    // Splits the second as a cycle-time register does: 8000 cycles of 125 microseconds, each of
    // 3072 parts. At 999999 microseconds the count is 7999 and the offset 124 * 3072 / 125 = 3047,
    // so both stay within their ranges.
    t.cycleCount = t.microSeconds / 125;
    t.cycleOffset = (t.microSeconds % 125) * 3072 / 125;
    *stamp = t;
    return {};
}

// The stream's counters: incomplete frames are corrupt images, frames the device sent while
// no buffer was free are dropped by the driver, frames of which no packet came failed on the
// way; the resend counters are packets.
Error FeatureControls::GetStats(CameraStats* stats) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    const StreamStats s = m_session.Stats();
    // Gives the growth since the last ResetStats: with 1500 failures now and 1480 at the reset, 20
    // are reported. The result stops at 2^32 - 1, because the counters have 64 bits and the
    // caller's fields 32.
    const auto since = [](uint64_t now, uint64_t base) {
        return static_cast<uint32_t>(std::min<uint64_t>(now - base, 0xFFFFFFFFu));
    };
    stats->imageCorrupt = since(s.failures, m_statsBase.failures);
    stats->imageDriverDropped = since(s.underruns, m_statsBase.underruns);
    stats->imageXmitFailed = since(s.missingFrames, m_statsBase.missingFrames);
    stats->numResendPacketsRequested = since(s.resendRequests, m_statsBase.resendRequests);
    stats->numResendPacketsReceived = since(s.resent, m_statsBase.resent);
    // Set without asking the camera: the call gets here only if the session still has its device.
    stats->cameraPowerUp = true;
    return {};
}

Error FeatureControls::ResetStats() {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    // The session's counters run on; only the base that GetStats subtracts is moved up to them.
    m_statsBase = m_session.Stats();
    return {};
}

// The image region and pixel format. Our pixel formats are a bit each; every Bayer 8 format is
// Raw8 (the stream hands out its tile).
namespace {

// Several camera formats can give the same bit, so the way back in SetImageSettings has to search
// the camera's list. A format we have no bit for gives 0, which adds nothing to a bit field and
// reads as no format in GetImageSettings.
uint32_t OurPixelFormat(ArvPixelFormat f) {
    switch (f) {
        case ARV_PIXEL_FORMAT_MONO_8:
            return static_cast<uint32_t>(PixelFormat::PixelFormatMono8);
        case ARV_PIXEL_FORMAT_MONO_16:
            return static_cast<uint32_t>(PixelFormat::PixelFormatMono16);
        case ARV_PIXEL_FORMAT_RGB_8_PACKED:
            return static_cast<uint32_t>(PixelFormat::PixelFormatRgb8);
        case ARV_PIXEL_FORMAT_BAYER_RG_8:
        case ARV_PIXEL_FORMAT_BAYER_GR_8:
        case ARV_PIXEL_FORMAT_BAYER_GB_8:
        case ARV_PIXEL_FORMAT_BAYER_BG_8:
            return static_cast<uint32_t>(PixelFormat::PixelFormatRaw8);
        default:
            return 0;
    }
}

Error LockedWhileStreaming(AravisSession& s) {
    // The lost device is checked first, so that it is reported as such and not as a stream in
    // progress. The setters for image settings and binning call this before they take the camera
    // lock.
    if (Error e = s.Gone(); e != ErrorType::Ok) {
        return e;
    }
    if (s.Streaming()) {
        return ORLEX_ERROR(ErrorType::IsochAlreadyStarted,
                           "the camera streams: its image settings cannot change now");
    }
    return {};
}

}  // namespace

Error FeatureControls::GetImageSettingsInfo(GigEImageSettingsInfo* info) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    GigEImageSettingsInfo out;
    // The sensor's whole width: WidthMax where the camera has it, else Width's own bound.
    const struct {
        const char* size;
        const char* sizeMax;
        const char* offset;
        uint32_t* max;
        uint32_t* sizeStep;
        uint32_t* offsetStep;
    } axes[] = {
        {"Width", "WidthMax", "OffsetX", &out.maxWidth, &out.imageHStepSize, &out.offsetHStepSize},
        {"Height", "HeightMax", "OffsetY", &out.maxHeight, &out.imageVStepSize,
         &out.offsetVStepSize},
    };
    for (const auto& a : axes) {
        int64_t lo = 0, hi = 0, step = 1, offsetStep = 1;
        // Width's own upper bound may shrink with the current offset: on a sensor 1920 wide with
        // OffsetX at 320 it can be 1600. WidthMax does not depend on the offset, so it is
        // preferred.
        if (f.Has(a.sizeMax)) {
            if (Error e = f.Integer(a.sizeMax, &hi); e != ErrorType::Ok) {
                return e;
            }
        } else if (Error e = f.IntegerBounds(a.size, &lo, &hi); e != ErrorType::Ok) {
            return e;
        }
        // The steps are stored as at least 1, because SetImageSettings divides by them and a 0
        // would be a division by zero. A camera without offsets keeps the offset step of 1.
        if (Error e = f.Increment(a.size, &step); e != ErrorType::Ok) {
            return e;
        }
        if (f.Has(a.offset)) {
            if (Error e = f.Increment(a.offset, &offsetStep); e != ErrorType::Ok) {
                return e;
            }
        }
        *a.max = ToU32(hi);
        *a.sizeStep = std::max<uint32_t>(1, ToU32(step));
        *a.offsetStep = std::max<uint32_t>(1, ToU32(offsetStep));
    }
    std::vector<ArvPixelFormat> formats;
    if (Error e = f.PixelFormats(&formats); e != ErrorType::Ok) {
        return e;
    }
    // Several camera formats may map to the same bit, and those without a match add 0, so the
    // field lists only what SetImageSettings can select.
    for (ArvPixelFormat pf : formats) {
        out.pixelFormatBitField |= OurPixelFormat(pf);
    }
    *info = out;
    return {};
}

Error FeatureControls::GetImageSettings(GigEImageSettings* settings) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    GigEImageSettings out;
    for (auto [name, value] : {std::pair{"Width", &out.width},
                               {"Height", &out.height},
                               {"OffsetX", &out.offsetX},
                               {"OffsetY", &out.offsetY}}) {
        int64_t v = 0;
        // The first letter picks out the two offsets, the only names here that begin with O. Width
        // and Height are not optional, so a camera without them ends in the error of the read
        // below.
        if (!f.Has(name) && name[0] == 'O') {
            continue;  // a camera without offsets reads at (0, 0)
        }
        if (Error e = f.Integer(name, &v); e != ErrorType::Ok) {
            return e;
        }
        *value = ToU32(v);
    }
    ArvPixelFormat pf{};
    if (Error e = f.GetPixelFormat(&pf); e != ErrorType::Ok) {
        return e;
    }
    out.pixelFormat = static_cast<PixelFormat>(OurPixelFormat(pf));
    *settings = out;
    return {};
}

Error FeatureControls::SetImageSettings(const GigEImageSettings& s) {
    if (Error e = LockedWhileStreaming(m_session); e != ErrorType::Ok) {
        return e;
    }
    GigEImageSettingsInfo info;
    if (Error e = GetImageSettingsInfo(&info); e != ErrorType::Ok) {
        return e;
    }
    const uint32_t pf = static_cast<uint32_t>(s.pixelFormat);
    // Exactly one bit must be set: pf & (pf - 1) clears the lowest bit, so 6 gives 6 & 5 = 4 and
    // is refused, while 4 gives 0. The last part asks whether the camera has that format.
    if (pf == 0 || (pf & (pf - 1)) != 0 || (info.pixelFormatBitField & pf) == 0) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "the camera has no pixel format " + std::to_string(pf));
    }
    // The offset is compared with the maximum before it is subtracted from it, since the unsigned
    // difference would wrap otherwise. On a sensor 1920 wide, offset 640 with width 1280 just
    // fits, and width 1288 does not.
    const bool valid = s.width > 0 && s.height > 0 && s.width % info.imageHStepSize == 0 &&
                       s.height % info.imageVStepSize == 0 &&
                       s.offsetX % info.offsetHStepSize == 0 &&
                       s.offsetY % info.offsetVStepSize == 0 && s.offsetX <= info.maxWidth &&
                       s.offsetY <= info.maxHeight && s.width <= info.maxWidth - s.offsetX &&
                       s.height <= info.maxHeight - s.offsetY;
    if (!valid) {
        return ORLEX_ERROR(ErrorType::InvalidSettings,
                           std::to_string(s.width) + " x " + std::to_string(s.height) + " at (" +
                               std::to_string(s.offsetX) + ", " + std::to_string(s.offsetY) +
                               ") is not a region of the sensor in its steps");
    }
    Features f(m_session);
    ArvPixelFormat current{};
    if (Error e = f.GetPixelFormat(&current); e != ErrorType::Ok) {
        return e;
    }
    // The comparison is between our formats, so a camera already in one Bayer 8 format keeps it
    // when Raw8 is asked for. Otherwise the first camera format with the wanted bit is taken.
    if (OurPixelFormat(current) != pf) {
        std::vector<ArvPixelFormat> formats;
        if (Error e = f.PixelFormats(&formats); e != ErrorType::Ok) {
            return e;
        }
        // The bit field checked above was built from the same camera list, so a format with this
        // bit is expected to be found here.
        const auto it = std::find_if(formats.begin(), formats.end(),
                                     [&](ArvPixelFormat a) { return OurPixelFormat(a) == pf; });
        if (Error e = f.SetPixelFormat(*it); e != ErrorType::Ok) {
            return e;
        }
    }
    // The offsets go to 0 first, so that any size fits; then the size, then the offsets.
    const bool offsets = f.Has("OffsetX") && f.Has("OffsetY");
    if (!offsets && (s.offsetX != 0 || s.offsetY != 0)) {
        return ORLEX_ERROR(ErrorType::InvalidSettings, "the camera has no image offsets");
    }
    // The order matters. With Width 640 at OffsetX 1280 on a sensor 1920 wide, a Width of 1920
    // would be refused until the offset is back at 0, and the new offset may only fit once the new
    // size is in place.
    const std::pair<const char*, uint32_t> writes[] = {
        {"OffsetX", 0},       {"OffsetY", 0},         {"Width", s.width},
        {"Height", s.height}, {"OffsetX", s.offsetX}, {"OffsetY", s.offsetY},
    };
    for (auto [name, value] : writes) {
        // Leaves out all four offset writes on a camera without both offset features; the check
        // above has made sure that the wanted position is (0, 0).
        if (name[0] == 'O' && !offsets) {
            continue;
        }
        if (Error e = f.SetInteger(name, value); e != ErrorType::Ok) {
            return e;
        }
    }
    return {};
}

Error FeatureControls::GetBinning(uint32_t* horizontal, uint32_t* vertical) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    for (auto [name, value] :
         {std::pair{"BinningHorizontal", horizontal}, {"BinningVertical", vertical}}) {
        int64_t v = 1;
        if (f.Has(name)) {
            if (Error e = f.Integer(name, &v); e != ErrorType::Ok) {
                return e;
            }
        }
        *value = ToU32(v);  // a camera without binning bins 1 x 1
    }
    return {};
}

Error FeatureControls::SetBinning(uint32_t horizontal, uint32_t vertical) {
    if (Error e = LockedWhileStreaming(m_session); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    const std::pair<const char*, uint32_t> axes[] = {{"BinningHorizontal", horizontal},
                                                     {"BinningVertical", vertical}};
    // Both axes are checked before either is written, so a bad vertical factor does not leave the
    // horizontal one changed. An axis the camera lacks has the range 1 to 1 and so accepts only 1.
    for (auto [name, value] : axes) {
        int64_t lo = 1, hi = 1;
        if (f.Has(name)) {
            if (Error e = f.IntegerBounds(name, &lo, &hi); e != ErrorType::Ok) {
                return e;
            }
        }
        if (value < lo || value > hi) {
            return ORLEX_ERROR(ErrorType::InvalidSettings,
                               std::string(name) + " " + std::to_string(value) + " is outside " +
                                   std::to_string(lo) + "-" + std::to_string(hi));
        }
    }
    for (auto [name, value] : axes) {
        // An absent axis has passed with a factor of 1, so there is nothing to write for it.
        if (f.Has(name)) {
            if (Error e = f.SetInteger(name, value); e != ErrorType::Ok) {
                return e;
            }
        }
    }
    return {};
}

// GigE imaging modes. GenICam names no modes; the readouts SFNC does name are binning and
// decimation, so Mode0 is the sensor at full resolution (binning and decimation 1 x 1, cropped
// by the image settings), Mode1 2 x 2 binning (BinningHorizontal / BinningVertical) and Mode2
// 2 x 2 decimation (DecimationHorizontal / DecimationVertical), each where the camera can.
// Every camera has Mode0; the others are InvalidMode where the camera lacks the features.
namespace {

struct ModeFactors {
    int64_t binning;
    int64_t decimation;
};

// The position in the array is the number of the mode: Mode0 is row 0, Mode1 row 1 and Mode2 row
// 2. ModeSupported, GetImagingMode and SetImagingMode all index it that way.
constexpr ModeFactors kModes[] = {{1, 1}, {2, 1}, {1, 2}};
constexpr const char* kBinning[] = {"BinningHorizontal", "BinningVertical"};
constexpr const char* kDecimation[] = {"DecimationHorizontal", "DecimationVertical"};

// Whether both features of `axes` take `factor` (1 also when the camera lacks them).
Error Takes(Features& f, const char* const (&axes)[2], int64_t factor, bool* takes) {
    *takes = true;
    for (const char* name : axes) {
        // The default range of 1 to 1 stands for a missing feature, so a camera without binning
        // takes the factor 1 and refuses 2.
        int64_t lo = 1, hi = 1;
        if (f.Has(name)) {
            if (Error e = f.IntegerBounds(name, &lo, &hi); e != ErrorType::Ok) {
                return e;
            }
        }
        *takes = *takes && factor >= lo && factor <= hi;
    }
    return {};
}

Error ModeSupported(Features& f, Mode mode, bool* supported) {
    *supported = false;
    const auto index = static_cast<uint32_t>(mode);
    // Modes beyond the table are unsupported but not an error. This test also keeps the index in
    // range for the reads below and, through SetImagingMode's check of the result, for its own.
    if (index >= std::size(kModes)) {
        return {};
    }
    bool binning = false, decimation = false;
    // A mode fixes both factors, so both pairs must agree. Mode1 needs binning that takes 2 and
    // decimation that takes 1.
    if (Error e = Takes(f, kBinning, kModes[index].binning, &binning); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = Takes(f, kDecimation, kModes[index].decimation, &decimation);
        e != ErrorType::Ok) {
        return e;
    }
    *supported = binning && decimation;
    return {};
}

// The factor of both features of `axes`: -1 when they differ; 1 when the camera lacks them.
Error FactorOf(Features& f, const char* const (&axes)[2], int64_t* factor) {
    // Different factors on the two axes, such as 2 x 1, give -1, which is in no row of kModes, so
    // GetImagingMode finds no mode for them.
    int64_t v[2] = {1, 1};
    for (int i = 0; i < 2; ++i) {
        if (f.Has(axes[i])) {
            if (Error e = f.Integer(axes[i], &v[i]); e != ErrorType::Ok) {
                return e;
            }
        }
    }
    *factor = v[0] == v[1] ? v[0] : -1;
    return {};
}

}  // namespace

Error FeatureControls::QueryImagingMode(Mode mode, bool* supported) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    return ModeSupported(f, mode, supported);
}

Error FeatureControls::GetImagingMode(Mode* mode) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    Features f(m_session);
    int64_t binning = 1, decimation = 1;
    if (Error e = FactorOf(f, kBinning, &binning); e != ErrorType::Ok) {
        return e;
    }
    if (Error e = FactorOf(f, kDecimation, &decimation); e != ErrorType::Ok) {
        return e;
    }
    // Binning 2 with decimation 1 matches row 1 and gives Mode1. Binning 2 with decimation 2
    // matches no row and ends in InvalidMode.
    for (uint32_t i = 0; i < std::size(kModes); ++i) {
        if (kModes[i].binning == binning && kModes[i].decimation == decimation) {
            *mode = static_cast<Mode>(i);
            return {};
        }
    }
    return ORLEX_ERROR(ErrorType::InvalidMode,
                       "the camera's binning and decimation are in no imaging mode (set one, or "
                       "read them with the binning settings)");
}

Error FeatureControls::SetImagingMode(Mode mode) {
    if (Error e = m_session.Gone(); e != ErrorType::Ok) {
        return e;
    }
    {
        // The inner scope gives the camera mutex back before the second Features is made below. As
        // the support check comes before the streaming check, an impossible mode is InvalidMode
        // even while the camera streams.
        Features f(m_session);
        bool supported = false;
        if (Error e = ModeSupported(f, mode, &supported); e != ErrorType::Ok) {
            return e;
        }
        if (!supported) {
            return ORLEX_ERROR(ErrorType::InvalidMode,
                               "the camera has no imaging mode " +
                                   std::to_string(static_cast<int32_t>(mode)) +
                                   " (Mode1 needs 2 x 2 binning, Mode2 2 x 2 decimation)");
        }
    }
    if (m_session.Streaming()) {
        return ORLEX_ERROR(ErrorType::IsochAlreadyStarted,
                           "the camera streams: its imaging mode cannot change now");
    }
    Features f(m_session);
    // The index is within kModes, because a larger mode was reported as unsupported and refused
    // above.
    const ModeFactors& m = kModes[static_cast<uint32_t>(mode)];
    // All to 1 first, so that a camera whose binning and decimation limit each other takes
    // the new factor.
    for (const auto* axes : {&kBinning, &kDecimation}) {
        for (const char* name : *axes) {
            if (f.Has(name)) {
                if (Error e = f.SetInteger(name, 1); e != ErrorType::Ok) {
                    return e;
                }
            }
        }
    }
    for (const auto& [axes, factor] :
         {std::pair{&kBinning, m.binning}, std::pair{&kDecimation, m.decimation}}) {
        for (const char* name : *axes) {
            // A factor of 1 was written by the loop above. For a factor of 2 the feature needs no
            // Has test, since ModeSupported accepts 2 only from a feature's own range. Mode1 thus
            // resets all the factors to 1 and then writes 2 to both binning features.
            if (factor != 1) {
                if (Error e = f.SetInteger(name, factor); e != ErrorType::Ok) {
                    return e;
                }
            }
        }
    }
    return {};
}

}  // namespace Orlex::aravis
