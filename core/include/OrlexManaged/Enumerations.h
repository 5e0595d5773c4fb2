/*
 * Defines the numeric vocabulary that the wrapper shares with its callers: modes, formats, speeds,
 * drivers and selectors. Every enumeration has a fixed int32_t underlying type, so any 32-bit
 * number can be cast to it and back without loss, even one that has no name. The numbers are
 * therefore part of the contract, and renumbering or reordering entries changes what is exchanged
 * with the device library. Placeholders differ between the types: some use -1, others the number
 * after the last real entry, so zero is often a real choice.
 */
#pragma once

#include <cstdint>

// The enumerations of the public surface. Each holds the same 32-bit numbers as the device
// library's enumeration of the same name, and values that no enumerator names pass unchanged.
namespace OrlexManaged {

// Kind of a bus event.
enum class ManagedCallbackType : int32_t { BusReset = 0, Arrival = 1, Removal = 2 };

// Zero is DropFrames, so a value-initialised variable means a real mode and not Unspecified, which
// has to be set explicitly.
enum class GrabMode : int32_t { DropFrames = 0, BufferFrames = 1, Unspecified = 2 };

// Named values of the grab time-out in milliseconds; any non-negative number is a time-out too.
enum class GrabTimeout : int32_t { None = 0, Infinite = -1, Unspecified = -2 };

enum class BandwidthAllocation : int32_t { Off = 0, On = 1, Unsupported = 2, Unspecified = 3 };

// Unknown is 4 here, while BusSpeed, PCIeBusSpeed and DriverType use -1 for it, so a test for a
// negative number does not work across these types.
enum class InterfaceType : int32_t { Ieee1394 = 0, Usb2 = 1, Usb3 = 2, GigE = 3, Unknown = 4 };

enum class PropertyType : int32_t {
    Brightness = 0,
    AutoExposure = 1,
    Sharpness = 2,
    WhiteBalance = 3,
    Hue = 4,
    Saturation = 5,
    Gamma = 6,
    Iris = 7,
    Focus = 8,
    Zoom = 9,
    Pan = 10,
    Tilt = 11,
    Shutter = 12,
    Gain = 13,
    TriggerMode = 14,
    TriggerDelay = 15,
    FrameRate = 16,
    Temperature = 17,
    // One past the last real property, so a loop over the properties runs from 0 up to but not
    // including 18.
    Unspecified = 18,
};

// The values are indexes, not rates, and an underscore in a name stands for the decimal point:
// FrameRate7_5 is 7.5 frames per second but has the number 2.
enum class FrameRate : int32_t {
    FrameRate1_875 = 0,
    FrameRate3_75 = 1,
    FrameRate7_5 = 2,
    FrameRate15 = 3,
    FrameRate30 = 4,
    FrameRate60 = 5,
    FrameRate120 = 6,
    FrameRate240 = 7,
    FrameRateFormat7 = 8,
    // A count and not a rate: entries 0 to 8 make 9, with FrameRateFormat7 included although it
    // names no fixed rate.
    NumberOfFrameRates = 9,
};

enum class VideoMode : int32_t {
    VideoMode160x120Yuv444 = 0,
    VideoMode320x240Yuv422 = 1,
    VideoMode640x480Yuv411 = 2,
    VideoMode640x480Yuv422 = 3,
    VideoMode640x480Rgb = 4,
    VideoMode640x480Y8 = 5,
    VideoMode640x480Y16 = 6,
    VideoMode800x600Yuv422 = 7,
    VideoMode800x600Rgb = 8,
    VideoMode800x600Y8 = 9,
    VideoMode800x600Y16 = 10,
    VideoMode1024x768Yuv422 = 11,
    VideoMode1024x768Rgb = 12,
    VideoMode1024x768Y8 = 13,
    VideoMode1024x768Y16 = 14,
    VideoMode1280x960Yuv422 = 15,
    VideoMode1280x960Rgb = 16,
    VideoMode1280x960Y8 = 17,
    VideoMode1280x960Y16 = 18,
    VideoMode1600x1200Yuv422 = 19,
    VideoMode1600x1200Rgb = 20,
    VideoMode1600x1200Y8 = 21,
    VideoMode1600x1200Y16 = 22,
    // Names no size or pixel format, unlike the entries before it, yet it is included in the count
    // of 24 that follows.
    VideoModeFormat7 = 23,
    NumberOfVideoModes = 24,
};

// Format7 and GigE imaging modes Mode0 .. Mode31.
enum class Mode : int32_t {
    Mode0 = 0,
    // The entries from here to Mode31 take their numbers from their position, so Mode5 is 5.
    // Inserting or removing one would shift all the later modes away from the device library's
    // numbers.
    Mode1,
    Mode2,
    Mode3,
    Mode4,
    Mode5,
    Mode6,
    Mode7,
    Mode8,
    Mode9,
    Mode10,
    Mode11,
    Mode12,
    Mode13,
    Mode14,
    Mode15,
    Mode16,
    Mode17,
    Mode18,
    Mode19,
    Mode20,
    Mode21,
    Mode22,
    Mode23,
    Mode24,
    Mode25,
    Mode26,
    Mode27,
    Mode28,
    Mode29,
    Mode30,
    Mode31,
    NumberOfModes = 32,
};

// Pixel formats as bit patterns; the top bit makes some of them negative as signed values.
enum class PixelFormat : int32_t {
    // 0x80000000 is 2147483648, one more than int32_t can hold, so the enumerator needs the cast;
    // its signed value is -2147483648.
    PixelFormatMono8 = static_cast<int32_t>(0x80000000u),
    PixelFormat411Yuv8 = 0x40000000,
    PixelFormat422Yuv8 = 0x20000000,
    PixelFormat444Yuv8 = 0x10000000,
    PixelFormatRgb8 = 0x08000000,
    PixelFormatMono16 = 0x04000000,
    PixelFormatRgb16 = 0x02000000,
    PixelFormatSignedMono16 = 0x01000000,
    PixelFormatSignedRgb16 = 0x00800000,
    PixelFormatRaw8 = 0x00400000,
    PixelFormatRaw16 = 0x00200000,
    PixelFormatMono12 = 0x00100000,
    PixelFormatRaw12 = 0x00080000,
    // Shares its top bit with PixelFormatMono8, and PixelFormatBgru shares one with
    // PixelFormat411Yuv8. Compare whole values, since a test of a single bit would take one format
    // for another.
    PixelFormatBgr = static_cast<int32_t>(0x80000008u),
    PixelFormatBgru = 0x40000008,
    // An alias with the same value as PixelFormatRgb8, so a switch cannot have a case for both.
    PixelFormatRgb = PixelFormatRgb8,
    PixelFormatRgbu = 0x40000002,
    PixelFormatBgr16 = 0x02000001,
    PixelFormatBgru16 = 0x02000002,
    PixelFormat422Yuv8Jpeg = 0x40000001,
    // Counts the names above, the alias included, so there are 19 distinct values. It is not an
    // upper bound for the values, which are bit patterns.
    NumberOfPixelFormats = 20,
};

// The numbers do not rank the speeds: GigE_10Base_T is 8 and S5000 is 7. Fastest and Any name no
// particular speed.
enum class BusSpeed : int32_t {
    S100 = 0,
    S200 = 1,
    S400 = 2,
    S480 = 3,
    S800 = 4,
    S1600 = 5,
    S3200 = 6,
    S5000 = 7,
    GigE_10Base_T = 8,
    GigE_100Base_T = 9,
    GigE_1000Base_T = 10,
    GigE_10000Base_T = 11,
    Fastest = 12,
    Any = 13,
    Unknown = -1,
};

enum class PCIeBusSpeed : int32_t { Speed_2_5 = 0, Speed_5_0 = 1, Unknown = -1 };

// Usb_None and GigE_None are 5 and 8, and zero is Ieee1394_Cam, so the absence of a driver cannot
// be tested by comparing with zero.
enum class DriverType : int32_t {
    Ieee1394_Cam = 0,
    Ieee1394_Pro = 1,
    Ieee1394_Juju = 2,
    Ieee1394_Video1394 = 3,
    Ieee1394_Raw1394 = 4,
    Usb_None = 5,
    Usb_Cam = 6,
    Usb3_Pro = 7,
    GigE_None = 8,
    GigE_Filter = 9,
    GigE_Pro = 10,
    GigE_Lwf = 11,
    Unknown = -1,
};

enum class ColorProcessingAlgorithm : int32_t {
    Default = 0,
    NoColorProcessing = 1,
    NearestNeighbor = 2,
    EdgeSensing = 3,
    HQLinear = 4,
    Rigorous = 5,
    IPP = 6,
    Directional = 7,
    WeightedDirectional = 8,
};

// The letters give the 2x2 colour tile row by row: RGGB is red, green above green, blue.
enum class BayerTileFormat : int32_t { None = 0, RGGB = 1, GRBG = 2, GBRG = 3, BGGR = 4 };

// Zero is Pgm, so choosing the format by file extension has to be requested with -1.
enum class ImageFileFormat : int32_t {
    FromFileExtension = -1,
    Pgm = 0,
    Ppm = 1,
    Bmp = 2,
    Jpeg = 3,
    Jpeg2000 = 4,
    Tiff = 5,
    Png = 6,
    Raw = 7,
};

enum class GigEPropertyType : int32_t {
    Heartbeat = 0,
    HeartbeatTimeout = 1,
    PacketSize = 2,
    PacketDelay = 3,
};

enum class StatisticsChannel : int32_t {
    Grey = 0,
    Red = 1,
    Green = 2,
    Blue = 3,
    Hue = 4,
    Saturation = 5,
    Lightness = 6,
    NumberOfStatisticsChannels = 7,
};

enum class OSType : int32_t {
    WindowsX86 = 0,
    WindowsX64 = 1,
    LinuxX86 = 2,
    LinuxX64 = 3,
    Mac = 4,
    UnknownOS = 5,
};

enum class ByteOrder : int32_t { LittleEndian = 0, BigEndian = 1 };

}  // namespace OrlexManaged
