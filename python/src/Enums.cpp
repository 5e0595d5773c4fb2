/*
 * Gives Python code counterparts of the native enums by building a Python class for each one at
 * run time. The binding functions hold tables that pair a Python name with a native enumerator and
 * pass them to BindEnum. MakeEnumClass handles the Python side: it turns a table of names and
 * integers into a class and attaches it to a module or to another class. Enums that sit on the
 * module are bound in one call, while enums nested in a class have their own functions, because
 * the owning class must exist first. No state is kept here; the results live as attributes on the
 * scope passed in.
 */
#include "Enums.h"

namespace orlex_py {

// Calls OpenIntEnum with a name and a list of pairs, the same form as the functional API of
// Python's enum module, then stores the new class on scope and also returns it. Values come in as
// long long so that one non-template function can serve enums of different underlying types: an
// unsigned 32-bit 0x80000000 arrives as 2147483648 and does not turn negative. The caller must
// hold the GIL, and scope is a non-owning handle that has to stay alive during the call. Storing
// on scope is the last step, so an exception on the way leaves scope as it was.
py::object MakeEnumClass(py::handle scope, const char* name,
                         const std::vector<std::pair<std::string, long long>>& members) {
    // The base class is looked up at run time, so orlex._enumbase must be importable when this
    // runs; importing it also loads the parent package orlex if that has not happened yet. A
    // failed import throws before anything is built. Repeated calls stay cheap because Python
    // returns the module cached in sys.modules.
    py::object base = py::module_::import("orlex._enumbase").attr("OpenIntEnum");
    // Uses the interpreter's own keyword list, since the set of reserved words can differ between
    // Python releases and a copy kept here could fall out of step.
    py::object keyword = py::module_::import("keyword");
    // Keeps the members in table order. Under Python's enum rules that order matters: the first
    // name with a given value is the real member, and a later name with the same value becomes an
    // alias of it.
    py::list items;
    for (const auto& [memberName, value] : members) {
        // The plain name goes in first even if it is a keyword, so that it stays the canonical
        // one. With value 0, None gives ("None", 0) followed by ("None_", 0); under the enum rules
        // the member's name then reads None, and None_ is an alias of it. Swapping the two appends
        // would change the name that Python shows.
        items.append(py::make_tuple(memberName, value));
        // A keyword cannot follow a dot in Python source, so GrabTimeout.None is a syntax error
        // and the member could be reached only by a lookup with a string, such as getattr. The
        // second name makes it writable as GrabTimeout.None_. The check is case-sensitive and
        // looks at the whole name: None matches, Default and Any do not. A table should therefore
        // not list None_ itself beside None, because Python's enum rejects a reused member name.
        if (keyword.attr("iskeyword")(memberName).cast<bool>())
            items.append(py::make_tuple(memberName + "_", value));
    }
    // Set explicitly because enum's functional API otherwise guesses the module from the calling
    // Python frame, which says nothing useful when the caller is C++. pickle finds a class by
    // importing this module and following the qualified name, so the classes need to be reachable
    // from orlex itself, whatever the module object they are stored on is called.
    std::string module = "orlex";
    std::string qualname = name;
    // On a module the qualified name is just the name. On a class it is prefixed with that class's
    // own __qualname__, which already includes any outer classes: a scope called Outer.Inner and
    // the name NodeType give Outer.Inner.NodeType. A scope that is not a module must have
    // __qualname__, or the attribute lookup throws.
    if (!py::isinstance<py::module_>(scope))
        qualname = scope.attr("__qualname__").cast<std::string>() + "." + name;
    // module and qualname go by keyword because enum's functional API accepts them only that way;
    // passed by position they would not be taken as metadata.
    py::object cls = base(name, items, py::arg("module") = module, py::arg("qualname") = qualname);
    // Only the class is published, not its members, so a member is reached through its class. This
    // lets several enums each have an Unknown or Unspecified without clashing. An attribute of the
    // same name already on scope is silently replaced. The scope takes its own reference, so the
    // class lives on even if the caller drops the returned object.
    scope.attr(name) = cls;
    return cls;
}

// Binds the enums that sit directly on the module, so their qualified names carry no prefix. In
// each table the string sets the Python name and the enumerator sets the value. The compiler
// checks that the enumerator exists but not that the string agrees with it, so a mistyped string
// shows up only when Python code looks for the name. A new native enumerator needs a row added by
// hand, and renaming or dropping a string breaks the Python code that uses it.
void BindEnums(py::module_& m) {
    BindEnum<OrlexManaged::ManagedCallbackType>(
        m, "ManagedCallbackType",
        {
            {"BusReset", OrlexManaged::ManagedCallbackType::BusReset},
            {"Arrival", OrlexManaged::ManagedCallbackType::Arrival},
            {"Removal", OrlexManaged::ManagedCallbackType::Removal},
        });
    BindEnum<OrlexManaged::GrabMode>(m, "GrabMode",
                                     {
                                         {"DropFrames", OrlexManaged::GrabMode::DropFrames},
                                         {"BufferFrames", OrlexManaged::GrabMode::BufferFrames},
                                         {"Unspecified", OrlexManaged::GrabMode::Unspecified},
                                     });
    // The first row is a member with an integer value, not Python's None object, so testing it
    // with "is None" gives False. As a keyword it gets the extra name None_ in MakeEnumClass. On
    // the C++ side, a header that defines None as a macro, as X11's does, would break the
    // enumerator if it were included before this code.
    BindEnum<OrlexManaged::GrabTimeout>(m, "GrabTimeout",
                                        {
                                            {"None", OrlexManaged::GrabTimeout::None},
                                            {"Infinite", OrlexManaged::GrabTimeout::Infinite},
                                            {"Unspecified", OrlexManaged::GrabTimeout::Unspecified},
                                        });
    // This has four states and is not a bool. Python code should compare with the member it means
    // and not rely on a truth value, since Unsupported and Unspecified are neither Off nor On.
    BindEnum<OrlexManaged::BandwidthAllocation>(
        m, "BandwidthAllocation",
        {
            {"Off", OrlexManaged::BandwidthAllocation::Off},
            {"On", OrlexManaged::BandwidthAllocation::On},
            {"Unsupported", OrlexManaged::BandwidthAllocation::Unsupported},
            {"Unspecified", OrlexManaged::BandwidthAllocation::Unspecified},
        });
    // Unknown also appears in BusSpeed, PCIeBusSpeed and DriverType. Each takes its number from
    // its own native enum, so the numbers need not agree.
    BindEnum<OrlexManaged::InterfaceType>(m, "InterfaceType",
                                          {
                                              {"Ieee1394", OrlexManaged::InterfaceType::Ieee1394},
                                              {"Usb2", OrlexManaged::InterfaceType::Usb2},
                                              {"Usb3", OrlexManaged::InterfaceType::Usb3},
                                              {"GigE", OrlexManaged::InterfaceType::GigE},
                                              {"Unknown", OrlexManaged::InterfaceType::Unknown},
                                          });
    // PropertyType.FrameRate is a member of this class, while the FrameRate bound next is a class
    // on the module. They do not collide, because members are not copied onto the module.
    BindEnum<OrlexManaged::PropertyType>(
        m, "PropertyType",
        {
            {"Brightness", OrlexManaged::PropertyType::Brightness},
            {"AutoExposure", OrlexManaged::PropertyType::AutoExposure},
            {"Sharpness", OrlexManaged::PropertyType::Sharpness},
            {"WhiteBalance", OrlexManaged::PropertyType::WhiteBalance},
            {"Hue", OrlexManaged::PropertyType::Hue},
            {"Saturation", OrlexManaged::PropertyType::Saturation},
            {"Gamma", OrlexManaged::PropertyType::Gamma},
            {"Iris", OrlexManaged::PropertyType::Iris},
            {"Focus", OrlexManaged::PropertyType::Focus},
            {"Zoom", OrlexManaged::PropertyType::Zoom},
            {"Pan", OrlexManaged::PropertyType::Pan},
            {"Tilt", OrlexManaged::PropertyType::Tilt},
            {"Shutter", OrlexManaged::PropertyType::Shutter},
            {"Gain", OrlexManaged::PropertyType::Gain},
            {"TriggerMode", OrlexManaged::PropertyType::TriggerMode},
            {"TriggerDelay", OrlexManaged::PropertyType::TriggerDelay},
            {"FrameRate", OrlexManaged::PropertyType::FrameRate},
            {"Temperature", OrlexManaged::PropertyType::Temperature},
            {"Unspecified", OrlexManaged::PropertyType::Unspecified},
        });
    // The value is the enumerator's integer; the rate in the name is never parsed, so Python code
    // should not take int(member) for a rate. The underscore in names such as FrameRate7_5 keeps
    // them valid identifiers, where a dot could not stand.
    BindEnum<OrlexManaged::FrameRate>(
        m, "FrameRate",
        {
            {"FrameRate1_875", OrlexManaged::FrameRate::FrameRate1_875},
            {"FrameRate3_75", OrlexManaged::FrameRate::FrameRate3_75},
            {"FrameRate7_5", OrlexManaged::FrameRate::FrameRate7_5},
            {"FrameRate15", OrlexManaged::FrameRate::FrameRate15},
            {"FrameRate30", OrlexManaged::FrameRate::FrameRate30},
            {"FrameRate60", OrlexManaged::FrameRate::FrameRate60},
            {"FrameRate120", OrlexManaged::FrameRate::FrameRate120},
            {"FrameRate240", OrlexManaged::FrameRate::FrameRate240},
            {"FrameRateFormat7", OrlexManaged::FrameRate::FrameRateFormat7},
            {"NumberOfFrameRates", OrlexManaged::FrameRate::NumberOfFrameRates},
        });
    // NumberOfVideoModes is entered like any other name, so a Python loop over the class also
    // yields it, unless its value repeats that of an earlier member. Loops meant to cover only the
    // modes have to skip it. The same holds for the NumberOf entries in FrameRate, Mode,
    // PixelFormat and StatisticsChannel.
    BindEnum<OrlexManaged::VideoMode>(
        m, "VideoMode",
        {
            {"VideoMode160x120Yuv444", OrlexManaged::VideoMode::VideoMode160x120Yuv444},
            {"VideoMode320x240Yuv422", OrlexManaged::VideoMode::VideoMode320x240Yuv422},
            {"VideoMode640x480Yuv411", OrlexManaged::VideoMode::VideoMode640x480Yuv411},
            {"VideoMode640x480Yuv422", OrlexManaged::VideoMode::VideoMode640x480Yuv422},
            {"VideoMode640x480Rgb", OrlexManaged::VideoMode::VideoMode640x480Rgb},
            {"VideoMode640x480Y8", OrlexManaged::VideoMode::VideoMode640x480Y8},
            {"VideoMode640x480Y16", OrlexManaged::VideoMode::VideoMode640x480Y16},
            {"VideoMode800x600Yuv422", OrlexManaged::VideoMode::VideoMode800x600Yuv422},
            {"VideoMode800x600Rgb", OrlexManaged::VideoMode::VideoMode800x600Rgb},
            {"VideoMode800x600Y8", OrlexManaged::VideoMode::VideoMode800x600Y8},
            {"VideoMode800x600Y16", OrlexManaged::VideoMode::VideoMode800x600Y16},
            {"VideoMode1024x768Yuv422", OrlexManaged::VideoMode::VideoMode1024x768Yuv422},
            {"VideoMode1024x768Rgb", OrlexManaged::VideoMode::VideoMode1024x768Rgb},
            {"VideoMode1024x768Y8", OrlexManaged::VideoMode::VideoMode1024x768Y8},
            {"VideoMode1024x768Y16", OrlexManaged::VideoMode::VideoMode1024x768Y16},
            {"VideoMode1280x960Yuv422", OrlexManaged::VideoMode::VideoMode1280x960Yuv422},
            {"VideoMode1280x960Rgb", OrlexManaged::VideoMode::VideoMode1280x960Rgb},
            {"VideoMode1280x960Y8", OrlexManaged::VideoMode::VideoMode1280x960Y8},
            {"VideoMode1280x960Y16", OrlexManaged::VideoMode::VideoMode1280x960Y16},
            {"VideoMode1600x1200Yuv422", OrlexManaged::VideoMode::VideoMode1600x1200Yuv422},
            {"VideoMode1600x1200Rgb", OrlexManaged::VideoMode::VideoMode1600x1200Rgb},
            {"VideoMode1600x1200Y8", OrlexManaged::VideoMode::VideoMode1600x1200Y8},
            {"VideoMode1600x1200Y16", OrlexManaged::VideoMode::VideoMode1600x1200Y16},
            {"VideoModeFormat7", OrlexManaged::VideoMode::VideoModeFormat7},
            {"NumberOfVideoModes", OrlexManaged::VideoMode::NumberOfVideoModes},
        });
    // Mode0 to Mode31 are written out one by one, 32 rows, and NumberOfModes makes 33. A further
    // mode would need its own row, whereas a changed NumberOfModes value is picked up by
    // recompiling, since the numbers are read from the enumerators.
    BindEnum<OrlexManaged::Mode>(m, "Mode",
                                 {
                                     {"Mode0", OrlexManaged::Mode::Mode0},
                                     {"Mode1", OrlexManaged::Mode::Mode1},
                                     {"Mode2", OrlexManaged::Mode::Mode2},
                                     {"Mode3", OrlexManaged::Mode::Mode3},
                                     {"Mode4", OrlexManaged::Mode::Mode4},
                                     {"Mode5", OrlexManaged::Mode::Mode5},
                                     {"Mode6", OrlexManaged::Mode::Mode6},
                                     {"Mode7", OrlexManaged::Mode::Mode7},
                                     {"Mode8", OrlexManaged::Mode::Mode8},
                                     {"Mode9", OrlexManaged::Mode::Mode9},
                                     {"Mode10", OrlexManaged::Mode::Mode10},
                                     {"Mode11", OrlexManaged::Mode::Mode11},
                                     {"Mode12", OrlexManaged::Mode::Mode12},
                                     {"Mode13", OrlexManaged::Mode::Mode13},
                                     {"Mode14", OrlexManaged::Mode::Mode14},
                                     {"Mode15", OrlexManaged::Mode::Mode15},
                                     {"Mode16", OrlexManaged::Mode::Mode16},
                                     {"Mode17", OrlexManaged::Mode::Mode17},
                                     {"Mode18", OrlexManaged::Mode::Mode18},
                                     {"Mode19", OrlexManaged::Mode::Mode19},
                                     {"Mode20", OrlexManaged::Mode::Mode20},
                                     {"Mode21", OrlexManaged::Mode::Mode21},
                                     {"Mode22", OrlexManaged::Mode::Mode22},
                                     {"Mode23", OrlexManaged::Mode::Mode23},
                                     {"Mode24", OrlexManaged::Mode::Mode24},
                                     {"Mode25", OrlexManaged::Mode::Mode25},
                                     {"Mode26", OrlexManaged::Mode::Mode26},
                                     {"Mode27", OrlexManaged::Mode::Mode27},
                                     {"Mode28", OrlexManaged::Mode::Mode28},
                                     {"Mode29", OrlexManaged::Mode::Mode29},
                                     {"Mode30", OrlexManaged::Mode::Mode30},
                                     {"Mode31", OrlexManaged::Mode::Mode31},
                                     {"NumberOfModes", OrlexManaged::Mode::NumberOfModes},
                                 });
    // The members keep the PixelFormat prefix, so Python code writes PixelFormat.PixelFormatMono8.
    // Without it a name such as 411Yuv8 would start with a digit and could not be used as an
    // attribute in Python source.
    BindEnum<OrlexManaged::PixelFormat>(
        m, "PixelFormat",
        {
            {"PixelFormatMono8", OrlexManaged::PixelFormat::PixelFormatMono8},
            {"PixelFormat411Yuv8", OrlexManaged::PixelFormat::PixelFormat411Yuv8},
            {"PixelFormat422Yuv8", OrlexManaged::PixelFormat::PixelFormat422Yuv8},
            {"PixelFormat444Yuv8", OrlexManaged::PixelFormat::PixelFormat444Yuv8},
            {"PixelFormatRgb8", OrlexManaged::PixelFormat::PixelFormatRgb8},
            {"PixelFormatMono16", OrlexManaged::PixelFormat::PixelFormatMono16},
            {"PixelFormatRgb16", OrlexManaged::PixelFormat::PixelFormatRgb16},
            {"PixelFormatSignedMono16", OrlexManaged::PixelFormat::PixelFormatSignedMono16},
            {"PixelFormatSignedRgb16", OrlexManaged::PixelFormat::PixelFormatSignedRgb16},
            {"PixelFormatRaw8", OrlexManaged::PixelFormat::PixelFormatRaw8},
            {"PixelFormatRaw16", OrlexManaged::PixelFormat::PixelFormatRaw16},
            {"PixelFormatMono12", OrlexManaged::PixelFormat::PixelFormatMono12},
            {"PixelFormatRaw12", OrlexManaged::PixelFormat::PixelFormatRaw12},
            {"PixelFormatBgr", OrlexManaged::PixelFormat::PixelFormatBgr},
            {"PixelFormatBgru", OrlexManaged::PixelFormat::PixelFormatBgru},
            {"PixelFormatRgb", OrlexManaged::PixelFormat::PixelFormatRgb},
            {"PixelFormatRgbu", OrlexManaged::PixelFormat::PixelFormatRgbu},
            {"PixelFormatBgr16", OrlexManaged::PixelFormat::PixelFormatBgr16},
            {"PixelFormatBgru16", OrlexManaged::PixelFormat::PixelFormatBgru16},
            {"PixelFormat422Yuv8Jpeg", OrlexManaged::PixelFormat::PixelFormat422Yuv8Jpeg},
            {"NumberOfPixelFormats", OrlexManaged::PixelFormat::NumberOfPixelFormats},
        });
    // Row order does not set the numbers. S100 comes first here but has whatever value the native
    // enum gives it, so any comparison of speeds by number rests on the native numbering and not
    // on this table.
    BindEnum<OrlexManaged::BusSpeed>(
        m, "BusSpeed",
        {
            {"S100", OrlexManaged::BusSpeed::S100},
            {"S200", OrlexManaged::BusSpeed::S200},
            {"S400", OrlexManaged::BusSpeed::S400},
            {"S480", OrlexManaged::BusSpeed::S480},
            {"S800", OrlexManaged::BusSpeed::S800},
            {"S1600", OrlexManaged::BusSpeed::S1600},
            {"S3200", OrlexManaged::BusSpeed::S3200},
            {"S5000", OrlexManaged::BusSpeed::S5000},
            {"GigE_10Base_T", OrlexManaged::BusSpeed::GigE_10Base_T},
            {"GigE_100Base_T", OrlexManaged::BusSpeed::GigE_100Base_T},
            {"GigE_1000Base_T", OrlexManaged::BusSpeed::GigE_1000Base_T},
            {"GigE_10000Base_T", OrlexManaged::BusSpeed::GigE_10000Base_T},
            {"Fastest", OrlexManaged::BusSpeed::Fastest},
            {"Any", OrlexManaged::BusSpeed::Any},
            {"Unknown", OrlexManaged::BusSpeed::Unknown},
        });
    BindEnum<OrlexManaged::PCIeBusSpeed>(m, "PCIeBusSpeed",
                                         {
                                             {"Speed_2_5", OrlexManaged::PCIeBusSpeed::Speed_2_5},
                                             {"Speed_5_0", OrlexManaged::PCIeBusSpeed::Speed_5_0},
                                             {"Unknown", OrlexManaged::PCIeBusSpeed::Unknown},
                                         });
    // Usb_None and GigE_None get no underscored twin, because the keyword check looks at the whole
    // name and neither is a keyword.
    BindEnum<OrlexManaged::DriverType>(
        m, "DriverType",
        {
            {"Ieee1394_Cam", OrlexManaged::DriverType::Ieee1394_Cam},
            {"Ieee1394_Pro", OrlexManaged::DriverType::Ieee1394_Pro},
            {"Ieee1394_Juju", OrlexManaged::DriverType::Ieee1394_Juju},
            {"Ieee1394_Video1394", OrlexManaged::DriverType::Ieee1394_Video1394},
            {"Ieee1394_Raw1394", OrlexManaged::DriverType::Ieee1394_Raw1394},
            {"Usb_None", OrlexManaged::DriverType::Usb_None},
            {"Usb_Cam", OrlexManaged::DriverType::Usb_Cam},
            {"Usb3_Pro", OrlexManaged::DriverType::Usb3_Pro},
            {"GigE_None", OrlexManaged::DriverType::GigE_None},
            {"GigE_Filter", OrlexManaged::DriverType::GigE_Filter},
            {"GigE_Pro", OrlexManaged::DriverType::GigE_Pro},
            {"GigE_Lwf", OrlexManaged::DriverType::GigE_Lwf},
            {"Unknown", OrlexManaged::DriverType::Unknown},
        });
    BindEnum<OrlexManaged::ColorProcessingAlgorithm>(
        m, "ColorProcessingAlgorithm",
        {
            {"Default", OrlexManaged::ColorProcessingAlgorithm::Default},
            {"NoColorProcessing", OrlexManaged::ColorProcessingAlgorithm::NoColorProcessing},
            {"NearestNeighbor", OrlexManaged::ColorProcessingAlgorithm::NearestNeighbor},
            {"EdgeSensing", OrlexManaged::ColorProcessingAlgorithm::EdgeSensing},
            {"HQLinear", OrlexManaged::ColorProcessingAlgorithm::HQLinear},
            {"Rigorous", OrlexManaged::ColorProcessingAlgorithm::Rigorous},
            {"IPP", OrlexManaged::ColorProcessingAlgorithm::IPP},
            {"Directional", OrlexManaged::ColorProcessingAlgorithm::Directional},
            {"WeightedDirectional", OrlexManaged::ColorProcessingAlgorithm::WeightedDirectional},
        });
    // Python source has to write the first member as BayerTileFormat.None_; the other four names
    // can be used as they are.
    BindEnum<OrlexManaged::BayerTileFormat>(m, "BayerTileFormat",
                                            {
                                                {"None", OrlexManaged::BayerTileFormat::None},
                                                {"RGGB", OrlexManaged::BayerTileFormat::RGGB},
                                                {"GRBG", OrlexManaged::BayerTileFormat::GRBG},
                                                {"GBRG", OrlexManaged::BayerTileFormat::GBRG},
                                                {"BGGR", OrlexManaged::BayerTileFormat::BGGR},
                                            });
    // Jpeg also exists in TiffOption's CompressionMethod. The two are separate enumerators, so a
    // number taken from one must not be used for the other.
    BindEnum<OrlexManaged::ImageFileFormat>(
        m, "ImageFileFormat",
        {
            {"FromFileExtension", OrlexManaged::ImageFileFormat::FromFileExtension},
            {"Pgm", OrlexManaged::ImageFileFormat::Pgm},
            {"Ppm", OrlexManaged::ImageFileFormat::Ppm},
            {"Bmp", OrlexManaged::ImageFileFormat::Bmp},
            {"Jpeg", OrlexManaged::ImageFileFormat::Jpeg},
            {"Jpeg2000", OrlexManaged::ImageFileFormat::Jpeg2000},
            {"Tiff", OrlexManaged::ImageFileFormat::Tiff},
            {"Png", OrlexManaged::ImageFileFormat::Png},
            {"Raw", OrlexManaged::ImageFileFormat::Raw},
        });
    BindEnum<OrlexManaged::GigEPropertyType>(
        m, "GigEPropertyType",
        {
            {"Heartbeat", OrlexManaged::GigEPropertyType::Heartbeat},
            {"HeartbeatTimeout", OrlexManaged::GigEPropertyType::HeartbeatTimeout},
            {"PacketSize", OrlexManaged::GigEPropertyType::PacketSize},
            {"PacketDelay", OrlexManaged::GigEPropertyType::PacketDelay},
        });
    // Hue and Saturation are also members of PropertyType, again with independent numbers, so the
    // class has to be part of any comparison or stored value.
    BindEnum<OrlexManaged::StatisticsChannel>(
        m, "StatisticsChannel",
        {
            {"Grey", OrlexManaged::StatisticsChannel::Grey},
            {"Red", OrlexManaged::StatisticsChannel::Red},
            {"Green", OrlexManaged::StatisticsChannel::Green},
            {"Blue", OrlexManaged::StatisticsChannel::Blue},
            {"Hue", OrlexManaged::StatisticsChannel::Hue},
            {"Saturation", OrlexManaged::StatisticsChannel::Saturation},
            {"Lightness", OrlexManaged::StatisticsChannel::Lightness},
            {"NumberOfStatisticsChannels",
             OrlexManaged::StatisticsChannel::NumberOfStatisticsChannels},
        });
    BindEnum<OrlexManaged::OSType>(m, "OSType",
                                   {
                                       {"WindowsX86", OrlexManaged::OSType::WindowsX86},
                                       {"WindowsX64", OrlexManaged::OSType::WindowsX64},
                                       {"LinuxX86", OrlexManaged::OSType::LinuxX86},
                                       {"LinuxX64", OrlexManaged::OSType::LinuxX64},
                                       {"Mac", OrlexManaged::OSType::Mac},
                                       {"UnknownOS", OrlexManaged::OSType::UnknownOS},
                                   });
    BindEnum<OrlexManaged::ByteOrder>(m, "ByteOrder",
                                      {
                                          {"LittleEndian", OrlexManaged::ByteOrder::LittleEndian},
                                          {"BigEndian", OrlexManaged::ByteOrder::BigEndian},
                                      });
    // The table holds Ok and Undefined next to the failures, so having an ErrorType value does not
    // by itself mean that something failed; compare it with Ok. A native code without a row here
    // has no name in Python, so this table needs to grow together with the native enum.
    BindEnum<OrlexManaged::ErrorType>(
        m, "ErrorType",
        {
            {"Undefined", OrlexManaged::ErrorType::Undefined},
            {"Ok", OrlexManaged::ErrorType::Ok},
            {"Failed", OrlexManaged::ErrorType::Failed},
            {"NotImplemented", OrlexManaged::ErrorType::NotImplemented},
            {"FailedBusMasterConnection", OrlexManaged::ErrorType::FailedBusMasterConnection},
            {"NotConnected", OrlexManaged::ErrorType::NotConnected},
            {"InitFailed", OrlexManaged::ErrorType::InitFailed},
            {"NotInitialized", OrlexManaged::ErrorType::NotInitialized},
            {"InvalidParameter", OrlexManaged::ErrorType::InvalidParameter},
            {"InvalidSettings", OrlexManaged::ErrorType::InvalidSettings},
            {"InvalidBuManager", OrlexManaged::ErrorType::InvalidBuManager},
            {"MemoryAllocationFailed", OrlexManaged::ErrorType::MemoryAllocationFailed},
            {"LowLevelFailure", OrlexManaged::ErrorType::LowLevelFailure},
            {"NotFound", OrlexManaged::ErrorType::NotFound},
            {"FailedGuid", OrlexManaged::ErrorType::FailedGuid},
            {"InvalidPacketSize", OrlexManaged::ErrorType::InvalidPacketSize},
            {"InvalidMode", OrlexManaged::ErrorType::InvalidMode},
            {"NotInFormat7", OrlexManaged::ErrorType::NotInFormat7},
            {"NotSupported", OrlexManaged::ErrorType::NotSupported},
            {"Timeout", OrlexManaged::ErrorType::Timeout},
            {"BusMasterFailed", OrlexManaged::ErrorType::BusMasterFailed},
            {"InvalidGeneration", OrlexManaged::ErrorType::InvalidGeneration},
            {"LutFailed", OrlexManaged::ErrorType::LutFailed},
            {"IidcFailed", OrlexManaged::ErrorType::IidcFailed},
            {"StrobeFailed", OrlexManaged::ErrorType::StrobeFailed},
            {"TriggerFailed", OrlexManaged::ErrorType::TriggerFailed},
            {"PropertyFailed", OrlexManaged::ErrorType::PropertyFailed},
            {"PropertyNotPresent", OrlexManaged::ErrorType::PropertyNotPresent},
            {"RegisterFailed", OrlexManaged::ErrorType::RegisterFailed},
            {"ReadRegisterFailed", OrlexManaged::ErrorType::ReadRegisterFailed},
            {"WriteRegisterFailed", OrlexManaged::ErrorType::WriteRegisterFailed},
            {"IsochFailed", OrlexManaged::ErrorType::IsochFailed},
            {"IsochAlreadyStarted", OrlexManaged::ErrorType::IsochAlreadyStarted},
            {"IsochNotStarted", OrlexManaged::ErrorType::IsochNotStarted},
            {"IsochStartFailed", OrlexManaged::ErrorType::IsochStartFailed},
            {"IsochRetrieveBufferFailed", OrlexManaged::ErrorType::IsochRetrieveBufferFailed},
            {"IsochStopFailed", OrlexManaged::ErrorType::IsochStopFailed},
            {"IsochSyncFailed", OrlexManaged::ErrorType::IsochSyncFailed},
            {"IsochBandwidthExceeded", OrlexManaged::ErrorType::IsochBandwidthExceeded},
            {"ImageConversionFailed", OrlexManaged::ErrorType::ImageConversionFailed},
            {"ImageLibraryFailure", OrlexManaged::ErrorType::ImageLibraryFailure},
            {"BufferTooSmall", OrlexManaged::ErrorType::BufferTooSmall},
            {"ImageConsistencyError", OrlexManaged::ErrorType::ImageConsistencyError},
            {"IncompatibleDriver", OrlexManaged::ErrorType::IncompatibleDriver},
        });
    // Pixel layouts are described by three classes: PixelFormat, this one and MediaPixelFormat.
    // Each is numbered by its own native enum, so going from one to another takes an explicit
    // mapping and not a cast through the integer.
    BindEnum<OrlexManaged::BitmapPixelFormat>(
        m, "BitmapPixelFormat",
        {
            {"Undefined", OrlexManaged::BitmapPixelFormat::Undefined},
            {"Format8bppIndexed", OrlexManaged::BitmapPixelFormat::Format8bppIndexed},
            {"Format24bppRgb", OrlexManaged::BitmapPixelFormat::Format24bppRgb},
            {"Format32bppRgb", OrlexManaged::BitmapPixelFormat::Format32bppRgb},
        });
    // If one of the BindEnum calls above throws, the function ends there: classes already stored
    // stay on the module, and the later ones, this one included, are never added.
    BindEnum<OrlexManaged::MediaPixelFormat>(
        m, "MediaPixelFormat",
        {
            {"Default", OrlexManaged::MediaPixelFormat::Default},
            {"Gray8", OrlexManaged::MediaPixelFormat::Gray8},
            {"Bgr24", OrlexManaged::MediaPixelFormat::Bgr24},
            {"Bgr32", OrlexManaged::MediaPixelFormat::Bgr32},
        });
}

// Expects the Python class that stands for ManagedTopologyNode as scope, so that class has to be
// created before this call. If its __qualname__ is ManagedTopologyNode, the first enum becomes
// ManagedTopologyNode.NodeType, which mirrors the C++ nesting. Passing a module would also run,
// but NodeType and PortType would then land at the top level.
void BindTopologyNodeEnums(py::handle scope) {
    BindEnum<OrlexManaged::ManagedTopologyNode::NodeType>(
        scope, "NodeType",
        {
            {"Computer", OrlexManaged::ManagedTopologyNode::NodeType::Computer},
            {"Bus", OrlexManaged::ManagedTopologyNode::NodeType::Bus},
            {"Camera", OrlexManaged::ManagedTopologyNode::NodeType::Camera},
            {"Node", OrlexManaged::ManagedTopologyNode::NodeType::Node},
        });
    // PortType.NotConnected describes a port and is unrelated to ErrorType.NotConnected, although
    // the names are the same.
    BindEnum<OrlexManaged::ManagedTopologyNode::PortType>(
        scope, "PortType",
        {
            {"NotConnected", OrlexManaged::ManagedTopologyNode::PortType::NotConnected},
            {"ConnectedToParent", OrlexManaged::ManagedTopologyNode::PortType::ConnectedToParent},
            {"ConnectedToChild", OrlexManaged::ManagedTopologyNode::PortType::ConnectedToChild},
        });
}

// Works like BindTopologyNodeEnums, with the Python class for TiffOption as scope. The two are
// separate functions because each needs a different owning class, which must already exist when
// its enums are attached.
void BindTiffOptionEnums(py::handle scope) {
    // None is a real member here and is written CompressionMethod.None_ in Python source; passing
    // Python's None object is not the same thing. Deflate and AdobeDeflate have separate rows, and
    // they stay distinct members only as long as their native values differ; with equal values,
    // AdobeDeflate, being listed later, would become an alias of Deflate.
    BindEnum<OrlexManaged::TiffOption::CompressionMethod>(
        scope, "CompressionMethod",
        {
            {"None", OrlexManaged::TiffOption::CompressionMethod::None},
            {"PackBits", OrlexManaged::TiffOption::CompressionMethod::PackBits},
            {"Deflate", OrlexManaged::TiffOption::CompressionMethod::Deflate},
            {"AdobeDeflate", OrlexManaged::TiffOption::CompressionMethod::AdobeDeflate},
            {"CcittFax3", OrlexManaged::TiffOption::CompressionMethod::CcittFax3},
            {"CcittFax4", OrlexManaged::TiffOption::CompressionMethod::CcittFax4},
            {"Lzw", OrlexManaged::TiffOption::CompressionMethod::Lzw},
            {"Jpeg", OrlexManaged::TiffOption::CompressionMethod::Jpeg},
        });
}

}  // namespace orlex_py
