#pragma once

// The device library's records: plain structs with exact byte layouts, the wire format between
// applications and the library. Sizes and offsets are pinned below; defaults are set by the
// default constructors. Bytes a default constructor leaves unset (alignment gaps, and the few
// fields listed as such) hold no defined value until the library writes them.
//
// Layout rules: little-endian; booleans and byte arrays aligned to 1, 16-bit numbers to 2,
// 32-bit numbers, floats and enumerations to 4, 64-bit numbers to 8. A boolean is one byte:
// 0 is false, any other value true. A text field is 512 bytes holding a NUL-terminated string,
// or 512 characters when no NUL is present.

#include <cstddef>
#include <cstdint>

#include <Orlex/Enumerations.h>

namespace Orlex {

static_assert(sizeof(bool) == 1, "native booleans are one byte");
static_assert(sizeof(float) == 4);

// Size of every text field.
inline constexpr std::size_t kTextFieldSize = 512;

// ---------------------------------------------------------------------------------------------
// Camera description

// A MAC address: its six octets in written order.
struct MACAddress {
    uint8_t octets[6] = {};
};
static_assert(sizeof(MACAddress) == 6);
static_assert(alignof(MACAddress) == 1);
static_assert(offsetof(MACAddress, octets) == 0);

// An IPv4 address: its four octets in network order (192.168.1.10 is C0 A8 01 0A).
struct IPAddress {
    uint8_t octets[4] = {};
};
static_assert(sizeof(IPAddress) == 4);
static_assert(alignof(IPAddress) == 1);
static_assert(offsetof(IPAddress, octets) == 0);

// The IEEE 1394 configuration ROM entries of a camera.
struct ConfigROM {
    uint32_t nodeVendorId = 0;
    uint32_t chipIdHi = 0;
    uint32_t chipIdLo = 0;
    uint32_t unitSpecId = 0;
    uint32_t unitSWVer = 0;
    uint32_t unitSubSWVer = 0;
    uint32_t vendorUniqueInfo0 = 0;
    uint32_t vendorUniqueInfo1 = 0;
    uint32_t vendorUniqueInfo2 = 0;
    uint32_t vendorUniqueInfo3 = 0;
    char keyword[kTextFieldSize] = {};
    uint32_t reserved[16] = {};
};
static_assert(sizeof(ConfigROM) == 616);
static_assert(offsetof(ConfigROM, nodeVendorId) == 0);
static_assert(offsetof(ConfigROM, chipIdHi) == 4);
static_assert(offsetof(ConfigROM, chipIdLo) == 8);
static_assert(offsetof(ConfigROM, unitSpecId) == 12);
static_assert(offsetof(ConfigROM, unitSWVer) == 16);
static_assert(offsetof(ConfigROM, unitSubSWVer) == 20);
static_assert(offsetof(ConfigROM, vendorUniqueInfo0) == 24);
static_assert(offsetof(ConfigROM, vendorUniqueInfo1) == 28);
static_assert(offsetof(ConfigROM, vendorUniqueInfo2) == 32);
static_assert(offsetof(ConfigROM, vendorUniqueInfo3) == 36);
static_assert(offsetof(ConfigROM, keyword) == 40);
static_assert(offsetof(ConfigROM, reserved) == 552);

// A camera's description. The field order differs from the public record's: bayerTileFormat,
// busNumber and nodeNumber lie between maximumBusSpeed and pcieBusSpeed.
struct CameraInfo {
    uint32_t serialNumber = 0;
    InterfaceType interfaceType = InterfaceType::Unknown;
    DriverType driverType = DriverType::Unknown;
    bool isColorCamera = false;
    char modelName[kTextFieldSize] = {};
    char vendorName[kTextFieldSize] = {};
    char sensorInfo[kTextFieldSize] = {};
    char sensorResolution[kTextFieldSize] = {};
    char driverName[kTextFieldSize] = {};
    char firmwareVersion[kTextFieldSize] = {};
    char firmwareBuildTime[kTextFieldSize] = {};
    // 3 bytes alignment gap
    BusSpeed maximumBusSpeed = BusSpeed::Unknown;
    BayerTileFormat bayerTileFormat = BayerTileFormat::None;
    uint16_t busNumber = 0;
    uint16_t nodeNumber = 0;
    PCIeBusSpeed pcieBusSpeed = PCIeBusSpeed::Unknown;
    uint32_t iidcVersion = 0;
    ConfigROM configROM;
    uint32_t gigEMajorVersion = 0;
    uint32_t gigEMinorVersion = 0;
    char userDefinedName[kTextFieldSize] = {};
    char xmlURL1[kTextFieldSize] = {};
    char xmlURL2[kTextFieldSize] = {};
    MACAddress macAddress;
    IPAddress ipAddress;
    IPAddress subnetMask;
    IPAddress defaultGateway;
    // 2 bytes alignment gap
    uint32_t ccpStatus = 0;
    uint32_t applicationIPAddress = 0;
    uint32_t applicationPort = 0;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(CameraInfo) == 5876);
static_assert(offsetof(CameraInfo, serialNumber) == 0);
static_assert(offsetof(CameraInfo, interfaceType) == 4);
static_assert(offsetof(CameraInfo, driverType) == 8);
static_assert(offsetof(CameraInfo, isColorCamera) == 12);
static_assert(offsetof(CameraInfo, modelName) == 13);
static_assert(offsetof(CameraInfo, vendorName) == 525);
static_assert(offsetof(CameraInfo, sensorInfo) == 1037);
static_assert(offsetof(CameraInfo, sensorResolution) == 1549);
static_assert(offsetof(CameraInfo, driverName) == 2061);
static_assert(offsetof(CameraInfo, firmwareVersion) == 2573);
static_assert(offsetof(CameraInfo, firmwareBuildTime) == 3085);
static_assert(offsetof(CameraInfo, maximumBusSpeed) == 3600);
static_assert(offsetof(CameraInfo, bayerTileFormat) == 3604);
static_assert(offsetof(CameraInfo, busNumber) == 3608);
static_assert(offsetof(CameraInfo, nodeNumber) == 3610);
static_assert(offsetof(CameraInfo, pcieBusSpeed) == 3612);
static_assert(offsetof(CameraInfo, iidcVersion) == 3616);
static_assert(offsetof(CameraInfo, configROM) == 3620);
static_assert(offsetof(CameraInfo, gigEMajorVersion) == 4236);
static_assert(offsetof(CameraInfo, gigEMinorVersion) == 4240);
static_assert(offsetof(CameraInfo, userDefinedName) == 4244);
static_assert(offsetof(CameraInfo, xmlURL1) == 4756);
static_assert(offsetof(CameraInfo, xmlURL2) == 5268);
static_assert(offsetof(CameraInfo, macAddress) == 5780);
static_assert(offsetof(CameraInfo, ipAddress) == 5786);
static_assert(offsetof(CameraInfo, subnetMask) == 5790);
static_assert(offsetof(CameraInfo, defaultGateway) == 5794);
static_assert(offsetof(CameraInfo, ccpStatus) == 5800);
static_assert(offsetof(CameraInfo, applicationIPAddress) == 5804);
static_assert(offsetof(CameraInfo, applicationPort) == 5808);
static_assert(offsetof(CameraInfo, reserved) == 5812);

// ---------------------------------------------------------------------------------------------
// Control records

// What one camera property supports. `type` is the input of the query.
struct PropertyInfo {
    PropertyType type = PropertyType::Unspecified;
    bool present = false;
    bool autoSupported = false;
    bool manualSupported = false;
    bool onOffSupported = false;
    bool onePushSupported = false;
    bool absValSupported = false;
    bool readOutSupported = false;
    // 1 byte alignment gap
    uint32_t min = 0;
    uint32_t max = 0;
    float absMin = 0.0f;
    float absMax = 0.0f;
    char units[kTextFieldSize] = {};
    char unitAbbr[kTextFieldSize] = {};
    uint32_t reserved[8] = {};
};
static_assert(sizeof(PropertyInfo) == 1084);
static_assert(offsetof(PropertyInfo, type) == 0);
static_assert(offsetof(PropertyInfo, present) == 4);
static_assert(offsetof(PropertyInfo, autoSupported) == 5);
static_assert(offsetof(PropertyInfo, manualSupported) == 6);
static_assert(offsetof(PropertyInfo, onOffSupported) == 7);
static_assert(offsetof(PropertyInfo, onePushSupported) == 8);
static_assert(offsetof(PropertyInfo, absValSupported) == 9);
static_assert(offsetof(PropertyInfo, readOutSupported) == 10);
static_assert(offsetof(PropertyInfo, min) == 12);
static_assert(offsetof(PropertyInfo, max) == 16);
static_assert(offsetof(PropertyInfo, absMin) == 20);
static_assert(offsetof(PropertyInfo, absMax) == 24);
static_assert(offsetof(PropertyInfo, units) == 28);
static_assert(offsetof(PropertyInfo, unitAbbr) == 540);
static_assert(offsetof(PropertyInfo, reserved) == 1052);

// The state of one camera property. `type` is the input of a query.
struct Property {
    PropertyType type = PropertyType::Unspecified;
    bool present = false;
    bool absControl = false;
    bool onePush = false;
    bool onOff = false;
    bool autoManualMode = false;
    // 3 bytes alignment gap
    uint32_t valueA = 0;
    uint32_t valueB = 0;
    float absValue = 0.0f;
    uint32_t reserved[8] = {};
};
static_assert(sizeof(Property) == 56);
static_assert(offsetof(Property, type) == 0);
static_assert(offsetof(Property, present) == 4);
static_assert(offsetof(Property, absControl) == 5);
static_assert(offsetof(Property, onePush) == 6);
static_assert(offsetof(Property, onOff) == 7);
static_assert(offsetof(Property, autoManualMode) == 8);
static_assert(offsetof(Property, valueA) == 12);
static_assert(offsetof(Property, valueB) == 16);
static_assert(offsetof(Property, absValue) == 20);
static_assert(offsetof(Property, reserved) == 24);

// What the trigger supports.
struct TriggerModeInfo {
    bool present = false;
    bool readOutSupported = false;
    bool onOffSupported = false;
    bool polaritySupported = false;
    bool valueReadable = false;
    // 3 bytes alignment gap
    uint32_t sourceMask = 0;
    bool softwareTriggerSupported = false;
    // 3 bytes alignment gap
    uint32_t modeMask = 0;
    uint32_t reserved[8] = {};
};
static_assert(sizeof(TriggerModeInfo) == 52);
static_assert(offsetof(TriggerModeInfo, present) == 0);
static_assert(offsetof(TriggerModeInfo, readOutSupported) == 1);
static_assert(offsetof(TriggerModeInfo, onOffSupported) == 2);
static_assert(offsetof(TriggerModeInfo, polaritySupported) == 3);
static_assert(offsetof(TriggerModeInfo, valueReadable) == 4);
static_assert(offsetof(TriggerModeInfo, sourceMask) == 8);
static_assert(offsetof(TriggerModeInfo, softwareTriggerSupported) == 12);
static_assert(offsetof(TriggerModeInfo, modeMask) == 16);
static_assert(offsetof(TriggerModeInfo, reserved) == 20);

// The trigger setting.
struct TriggerMode {
    bool onOff = false;
    // 3 bytes alignment gap
    uint32_t polarity = 0;
    uint32_t source = 0;
    uint32_t mode = 0;
    uint32_t parameter = 0;
    uint32_t reserved[8] = {};
};
static_assert(sizeof(TriggerMode) == 52);
static_assert(offsetof(TriggerMode, onOff) == 0);
static_assert(offsetof(TriggerMode, polarity) == 4);
static_assert(offsetof(TriggerMode, source) == 8);
static_assert(offsetof(TriggerMode, mode) == 12);
static_assert(offsetof(TriggerMode, parameter) == 16);
static_assert(offsetof(TriggerMode, reserved) == 20);

// What one strobe output supports. `source` is the input of the query.
struct StrobeInfo {
    uint32_t source = 0;
    bool present = false;
    bool readOutSupported = false;
    bool onOffSupported = false;
    bool polaritySupported = false;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    uint32_t reserved[8] = {};
};
static_assert(sizeof(StrobeInfo) == 48);
static_assert(offsetof(StrobeInfo, source) == 0);
static_assert(offsetof(StrobeInfo, present) == 4);
static_assert(offsetof(StrobeInfo, readOutSupported) == 5);
static_assert(offsetof(StrobeInfo, onOffSupported) == 6);
static_assert(offsetof(StrobeInfo, polaritySupported) == 7);
static_assert(offsetof(StrobeInfo, minValue) == 8);
static_assert(offsetof(StrobeInfo, maxValue) == 12);
static_assert(offsetof(StrobeInfo, reserved) == 16);

// The setting of one strobe output. `source` is the input of a query.
struct StrobeControl {
    uint32_t source = 0;
    bool onOff = false;
    // 3 bytes alignment gap
    uint32_t polarity = 0;
    float delay = 0.0f;
    float duration = 0.0f;
    uint32_t reserved[8] = {};
};
static_assert(sizeof(StrobeControl) == 52);
static_assert(offsetof(StrobeControl, source) == 0);
static_assert(offsetof(StrobeControl, onOff) == 4);
static_assert(offsetof(StrobeControl, polarity) == 8);
static_assert(offsetof(StrobeControl, delay) == 12);
static_assert(offsetof(StrobeControl, duration) == 16);
static_assert(offsetof(StrobeControl, reserved) == 20);

// The geometry of the camera's look-up table.
struct LUTData {
    bool supported = false;
    bool enabled = false;
    // 2 bytes alignment gap
    uint32_t numBanks = 0;
    uint32_t numChannels = 0;
    uint32_t inputBitDepth = 0;
    uint32_t outputBitDepth = 0;
    uint32_t numEntries = 0;
    uint32_t reserved[8] = {};
};
static_assert(sizeof(LUTData) == 56);
static_assert(offsetof(LUTData, supported) == 0);
static_assert(offsetof(LUTData, enabled) == 1);
static_assert(offsetof(LUTData, numBanks) == 4);
static_assert(offsetof(LUTData, numChannels) == 8);
static_assert(offsetof(LUTData, inputBitDepth) == 12);
static_assert(offsetof(LUTData, outputBitDepth) == 16);
static_assert(offsetof(LUTData, numEntries) == 20);
static_assert(offsetof(LUTData, reserved) == 24);

// ---------------------------------------------------------------------------------------------
// Format and configuration records

// A Format7 mode with its region of interest and pixel format.
struct Format7ImageSettings {
    Mode mode = Mode::Mode0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat pixelFormat = static_cast<PixelFormat>(0);
    uint32_t reserved[8] = {};
};
static_assert(sizeof(Format7ImageSettings) == 56);
static_assert(offsetof(Format7ImageSettings, mode) == 0);
static_assert(offsetof(Format7ImageSettings, offsetX) == 4);
static_assert(offsetof(Format7ImageSettings, offsetY) == 8);
static_assert(offsetof(Format7ImageSettings, width) == 12);
static_assert(offsetof(Format7ImageSettings, height) == 16);
static_assert(offsetof(Format7ImageSettings, pixelFormat) == 20);
static_assert(offsetof(Format7ImageSettings, reserved) == 24);

// What one Format7 mode supports. `mode` is the input of the query.
struct Format7Info {
    Mode mode = Mode::Mode0;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t offsetHStepSize = 0;
    uint32_t offsetVStepSize = 0;
    uint32_t imageHStepSize = 0;
    uint32_t imageVStepSize = 0;
    uint32_t pixelFormatBitField = 0;
    uint32_t vendorPixelFormatBitField = 0;
    uint32_t packetSize = 0;
    uint32_t minPacketSize = 0;
    uint32_t maxPacketSize = 0;
    float percentage = 0.0f;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(Format7Info) == 116);
static_assert(offsetof(Format7Info, mode) == 0);
static_assert(offsetof(Format7Info, maxWidth) == 4);
static_assert(offsetof(Format7Info, maxHeight) == 8);
static_assert(offsetof(Format7Info, offsetHStepSize) == 12);
static_assert(offsetof(Format7Info, offsetVStepSize) == 16);
static_assert(offsetof(Format7Info, imageHStepSize) == 20);
static_assert(offsetof(Format7Info, imageVStepSize) == 24);
static_assert(offsetof(Format7Info, pixelFormatBitField) == 28);
static_assert(offsetof(Format7Info, vendorPixelFormatBitField) == 32);
static_assert(offsetof(Format7Info, packetSize) == 36);
static_assert(offsetof(Format7Info, minPacketSize) == 40);
static_assert(offsetof(Format7Info, maxPacketSize) == 44);
static_assert(offsetof(Format7Info, percentage) == 48);
static_assert(offsetof(Format7Info, reserved) == 52);

// Packet sizes the camera accepts for given Format7 settings.
struct Format7PacketInfo {
    uint32_t recommendedBytesPerPacket = 0;
    uint32_t maxBytesPerPacket = 0;
    uint32_t unitBytesPerPacket = 0;
    uint32_t reserved[8] = {};
};
static_assert(sizeof(Format7PacketInfo) == 44);
static_assert(offsetof(Format7PacketInfo, recommendedBytesPerPacket) == 0);
static_assert(offsetof(Format7PacketInfo, maxBytesPerPacket) == 4);
static_assert(offsetof(Format7PacketInfo, unitBytesPerPacket) == 8);
static_assert(offsetof(Format7PacketInfo, reserved) == 12);

// A camera object's acquisition and bus configuration. grabTimeout is a time-out in
// milliseconds or one of the GrabTimeout values (0, -1, -2).
struct OrxConfig {
    uint32_t numBuffers = 0;
    uint32_t numImageNotifications = 0;
    uint32_t minNumImageNotifications = 0;
    int32_t grabTimeout = static_cast<int32_t>(GrabTimeout::Unspecified);
    GrabMode grabMode = GrabMode::Unspecified;
    bool highPerformanceRetrieveBuffer = false;
    // 3 bytes alignment gap
    BusSpeed isochBusSpeed = BusSpeed::Any;
    BusSpeed asyncBusSpeed = BusSpeed::Any;
    BandwidthAllocation bandwidthAllocation = BandwidthAllocation::Unspecified;
    uint32_t registerTimeoutRetries = 0;
    uint32_t registerTimeout = 0;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(OrxConfig) == 108);
static_assert(offsetof(OrxConfig, numBuffers) == 0);
static_assert(offsetof(OrxConfig, numImageNotifications) == 4);
static_assert(offsetof(OrxConfig, minNumImageNotifications) == 8);
static_assert(offsetof(OrxConfig, grabTimeout) == 12);
static_assert(offsetof(OrxConfig, grabMode) == 16);
static_assert(offsetof(OrxConfig, highPerformanceRetrieveBuffer) == 20);
static_assert(offsetof(OrxConfig, isochBusSpeed) == 24);
static_assert(offsetof(OrxConfig, asyncBusSpeed) == 28);
static_assert(offsetof(OrxConfig, bandwidthAllocation) == 32);
static_assert(offsetof(OrxConfig, registerTimeoutRetries) == 36);
static_assert(offsetof(OrxConfig, registerTimeout) == 40);
static_assert(offsetof(OrxConfig, reserved) == 44);

// Availability and state of one value a camera can embed in its images.
struct EmbeddedImageInfoProperty {
    bool available = false;
    bool onOff = false;
};
static_assert(sizeof(EmbeddedImageInfoProperty) == 2);
static_assert(alignof(EmbeddedImageInfoProperty) == 1);
static_assert(offsetof(EmbeddedImageInfoProperty, available) == 0);
static_assert(offsetof(EmbeddedImageInfoProperty, onOff) == 1);

// The ten embeddable values; no reserved block.
struct EmbeddedImageInfo {
    EmbeddedImageInfoProperty timestamp;
    EmbeddedImageInfoProperty gain;
    EmbeddedImageInfoProperty shutter;
    EmbeddedImageInfoProperty brightness;
    EmbeddedImageInfoProperty exposure;
    EmbeddedImageInfoProperty whiteBalance;
    EmbeddedImageInfoProperty frameCounter;
    EmbeddedImageInfoProperty strobePattern;
    EmbeddedImageInfoProperty GPIOPinState;
    EmbeddedImageInfoProperty ROIPosition;
};
static_assert(sizeof(EmbeddedImageInfo) == 20);
static_assert(offsetof(EmbeddedImageInfo, timestamp) == 0);
static_assert(offsetof(EmbeddedImageInfo, gain) == 2);
static_assert(offsetof(EmbeddedImageInfo, shutter) == 4);
static_assert(offsetof(EmbeddedImageInfo, brightness) == 6);
static_assert(offsetof(EmbeddedImageInfo, exposure) == 8);
static_assert(offsetof(EmbeddedImageInfo, whiteBalance) == 10);
static_assert(offsetof(EmbeddedImageInfo, frameCounter) == 12);
static_assert(offsetof(EmbeddedImageInfo, strobePattern) == 14);
static_assert(offsetof(EmbeddedImageInfo, GPIOPinState) == 16);
static_assert(offsetof(EmbeddedImageInfo, ROIPosition) == 18);

// ---------------------------------------------------------------------------------------------
// Image metadata and statistics records

// Values a camera embeds in an image, as raw 32-bit words.
struct ImageMetadata {
    uint32_t embeddedTimeStamp = 0;
    uint32_t embeddedGain = 0;
    uint32_t embeddedShutter = 0;
    uint32_t embeddedBrightness = 0;
    uint32_t embeddedExposure = 0;
    uint32_t embeddedWhiteBalance = 0;
    uint32_t embeddedFrameCounter = 0;
    uint32_t embeddedStrobePattern = 0;
    uint32_t embeddedGPIOPinState = 0;
    uint32_t embeddedROIPosition = 0;
    uint32_t reserved[31] = {};
};
static_assert(sizeof(ImageMetadata) == 164);
static_assert(offsetof(ImageMetadata, embeddedTimeStamp) == 0);
static_assert(offsetof(ImageMetadata, embeddedGain) == 4);
static_assert(offsetof(ImageMetadata, embeddedShutter) == 8);
static_assert(offsetof(ImageMetadata, embeddedBrightness) == 12);
static_assert(offsetof(ImageMetadata, embeddedExposure) == 16);
static_assert(offsetof(ImageMetadata, embeddedWhiteBalance) == 20);
static_assert(offsetof(ImageMetadata, embeddedFrameCounter) == 24);
static_assert(offsetof(ImageMetadata, embeddedStrobePattern) == 28);
static_assert(offsetof(ImageMetadata, embeddedGPIOPinState) == 32);
static_assert(offsetof(ImageMetadata, embeddedROIPosition) == 36);
static_assert(offsetof(ImageMetadata, reserved) == 40);

// A point in time (seconds and microseconds) with the IEEE 1394 cycle time.
struct alignas(8) TimeStamp {
    int64_t seconds = 0;
    uint32_t microSeconds = 0;
    uint32_t cycleSeconds = 0;
    uint32_t cycleCount = 0;
    uint32_t cycleOffset = 0;
    uint32_t reserved[8] = {};
};
static_assert(sizeof(TimeStamp) == 56);
static_assert(alignof(TimeStamp) == 8);
static_assert(offsetof(TimeStamp, seconds) == 0);
static_assert(offsetof(TimeStamp, microSeconds) == 8);
static_assert(offsetof(TimeStamp, cycleSeconds) == 12);
static_assert(offsetof(TimeStamp, cycleCount) == 16);
static_assert(offsetof(TimeStamp, cycleOffset) == 20);
static_assert(offsetof(TimeStamp, reserved) == 24);

// Maximum number of voltage and current readings in CameraStats.
inline constexpr std::size_t kMaxCameraReadings = 8;

// A camera's error counters, power and temperature readings and the time of the reading.
// numVoltages and numCurrents count the valid entries of the two arrays. The default
// constructor leaves the two resend counters unset.
struct CameraStats {
    uint32_t imageDropped = 0;
    uint32_t imageCorrupt = 0;
    uint32_t imageXmitFailed = 0;
    uint32_t imageDriverDropped = 0;
    uint32_t regReadFailed = 0;
    uint32_t regWriteFailed = 0;
    uint32_t portErrors = 0;
    bool cameraPowerUp = false;
    // 3 bytes alignment gap
    float cameraVoltages[kMaxCameraReadings] = {};
    uint32_t numVoltages = 0;
    float cameraCurrents[kMaxCameraReadings] = {};
    uint32_t numCurrents = 0;
    uint32_t temperature = 0;
    uint32_t timeSinceInitialization = 0;
    uint32_t timeSinceBusReset = 0;
    // 4 bytes alignment gap
    TimeStamp timeStamp;
    uint32_t numResendPacketsRequested;
    uint32_t numResendPacketsReceived;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(CameraStats) == 248);
static_assert(offsetof(CameraStats, imageDropped) == 0);
static_assert(offsetof(CameraStats, imageCorrupt) == 4);
static_assert(offsetof(CameraStats, imageXmitFailed) == 8);
static_assert(offsetof(CameraStats, imageDriverDropped) == 12);
static_assert(offsetof(CameraStats, regReadFailed) == 16);
static_assert(offsetof(CameraStats, regWriteFailed) == 20);
static_assert(offsetof(CameraStats, portErrors) == 24);
static_assert(offsetof(CameraStats, cameraPowerUp) == 28);
static_assert(offsetof(CameraStats, cameraVoltages) == 32);
static_assert(offsetof(CameraStats, numVoltages) == 64);
static_assert(offsetof(CameraStats, cameraCurrents) == 68);
static_assert(offsetof(CameraStats, numCurrents) == 100);
static_assert(offsetof(CameraStats, temperature) == 104);
static_assert(offsetof(CameraStats, timeSinceInitialization) == 108);
static_assert(offsetof(CameraStats, timeSinceBusReset) == 112);
static_assert(offsetof(CameraStats, timeStamp) == 120);
static_assert(offsetof(CameraStats, numResendPacketsRequested) == 176);
static_assert(offsetof(CameraStats, numResendPacketsReceived) == 180);
static_assert(offsetof(CameraStats, reserved) == 184);

// ---------------------------------------------------------------------------------------------
// GigE records

// One GigE-specific camera property. No defaults: a query writes propType and the library
// fills the rest.
struct GigEProperty {
    GigEPropertyType propType;
    bool isReadable;
    bool isWritable;
    // 2 bytes alignment gap
    uint32_t min;
    uint32_t max;
    uint32_t value;
};
static_assert(sizeof(GigEProperty) == 20);
static_assert(offsetof(GigEProperty, propType) == 0);
static_assert(offsetof(GigEProperty, isReadable) == 4);
static_assert(offsetof(GigEProperty, isWritable) == 5);
static_assert(offsetof(GigEProperty, min) == 8);
static_assert(offsetof(GigEProperty, max) == 12);
static_assert(offsetof(GigEProperty, value) == 16);

// The setting of one image stream channel; no reserved block.
struct GigEStreamChannel {
    uint32_t networkInterfaceIndex = 0;
    uint32_t hostPort = 0;
    bool doNotFragment = false;
    // 3 bytes alignment gap
    uint32_t packetSize = 0;
    uint32_t interPacketDelay = 0;
    IPAddress destinationIpAddress;
    uint32_t sourcePort = 0;
};
static_assert(sizeof(GigEStreamChannel) == 28);
static_assert(offsetof(GigEStreamChannel, networkInterfaceIndex) == 0);
static_assert(offsetof(GigEStreamChannel, hostPort) == 4);
static_assert(offsetof(GigEStreamChannel, doNotFragment) == 8);
static_assert(offsetof(GigEStreamChannel, packetSize) == 12);
static_assert(offsetof(GigEStreamChannel, interPacketDelay) == 16);
static_assert(offsetof(GigEStreamChannel, destinationIpAddress) == 20);
static_assert(offsetof(GigEStreamChannel, sourcePort) == 24);

// A GigE camera object's configuration. The two words after the flag are not part of the
// wrapper's public record; it always sends their defaults.
struct GigEConfig {
    bool enablePacketResend = false;
    // 3 bytes alignment gap
    uint32_t configWord1 = 3;
    uint32_t configWord2 = 20000;
};
static_assert(sizeof(GigEConfig) == 12);
static_assert(offsetof(GigEConfig, enablePacketResend) == 0);
static_assert(offsetof(GigEConfig, configWord1) == 4);
static_assert(offsetof(GigEConfig, configWord2) == 8);

// What a GigE camera's image settings support.
struct GigEImageSettingsInfo {
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t offsetHStepSize = 0;
    uint32_t offsetVStepSize = 0;
    uint32_t imageHStepSize = 0;
    uint32_t imageVStepSize = 0;
    uint32_t pixelFormatBitField = 0;
    uint32_t vendorPixelFormatBitField = 0;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(GigEImageSettingsInfo) == 96);
static_assert(offsetof(GigEImageSettingsInfo, maxWidth) == 0);
static_assert(offsetof(GigEImageSettingsInfo, maxHeight) == 4);
static_assert(offsetof(GigEImageSettingsInfo, offsetHStepSize) == 8);
static_assert(offsetof(GigEImageSettingsInfo, offsetVStepSize) == 12);
static_assert(offsetof(GigEImageSettingsInfo, imageHStepSize) == 16);
static_assert(offsetof(GigEImageSettingsInfo, imageVStepSize) == 20);
static_assert(offsetof(GigEImageSettingsInfo, pixelFormatBitField) == 24);
static_assert(offsetof(GigEImageSettingsInfo, vendorPixelFormatBitField) == 28);
static_assert(offsetof(GigEImageSettingsInfo, reserved) == 32);

// A GigE camera's image region and pixel format.
struct GigEImageSettings {
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat pixelFormat = static_cast<PixelFormat>(0);
    uint32_t reserved[8] = {};
};
static_assert(sizeof(GigEImageSettings) == 52);
static_assert(offsetof(GigEImageSettings, offsetX) == 0);
static_assert(offsetof(GigEImageSettings, offsetY) == 4);
static_assert(offsetof(GigEImageSettings, width) == 8);
static_assert(offsetof(GigEImageSettings, height) == 12);
static_assert(offsetof(GigEImageSettings, pixelFormat) == 16);
static_assert(offsetof(GigEImageSettings, reserved) == 20);

// ---------------------------------------------------------------------------------------------
// System records (no defaults: the library writes every field)

// The host: operating system, memory, processor, drivers, libraries, graphics, screen.
struct SystemInfo {
    OSType osType;
    char osDescription[kTextFieldSize];
    ByteOrder byteOrder;
    uint32_t systemMemorySize;
    char cpuDescription[kTextFieldSize];
    uint32_t numCpuCores;
    char driverList[kTextFieldSize];
    char libraryList[kTextFieldSize];
    char gpuDescription[kTextFieldSize];
    uint32_t screenWidth;
    uint32_t screenHeight;
    uint32_t reserved[16];
};
static_assert(sizeof(SystemInfo) == 2648);
static_assert(offsetof(SystemInfo, osType) == 0);
static_assert(offsetof(SystemInfo, osDescription) == 4);
static_assert(offsetof(SystemInfo, byteOrder) == 516);
static_assert(offsetof(SystemInfo, systemMemorySize) == 520);
static_assert(offsetof(SystemInfo, cpuDescription) == 524);
static_assert(offsetof(SystemInfo, numCpuCores) == 1036);
static_assert(offsetof(SystemInfo, driverList) == 1040);
static_assert(offsetof(SystemInfo, libraryList) == 1552);
static_assert(offsetof(SystemInfo, gpuDescription) == 2064);
static_assert(offsetof(SystemInfo, screenWidth) == 2576);
static_assert(offsetof(SystemInfo, screenHeight) == 2580);
static_assert(offsetof(SystemInfo, reserved) == 2584);

// The version of the device library.
struct OrxVersion {
    uint32_t major;
    uint32_t minor;
    uint32_t type;
    uint32_t build;
};
static_assert(sizeof(OrxVersion) == 16);
static_assert(offsetof(OrxVersion, major) == 0);
static_assert(offsetof(OrxVersion, minor) == 4);
static_assert(offsetof(OrxVersion, type) == 8);
static_assert(offsetof(OrxVersion, build) == 12);

}  // namespace Orlex
