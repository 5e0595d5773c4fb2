/*
 * Value records for custom image modes, packet sizes, acquisition configuration and the
 * information embedded in images. The Format7 records divide the work: one carries the chosen
 * region and pixel format, one the limits and step sizes of a mode, and one the packet sizes, and
 * a caller combines them because they do not refer to each other. Setters store values unchecked
 * against any limit. Most fields start at zero or false, but OrxConfig starts several of its
 * fields at named "unspecified" or "any" values, and EmbeddedImageInfo also hands out mutable
 * references so that its members can be edited in place.
 */
#pragma once

#include <cstdint>
#include <utility>

#include <OrlexManaged/Enumerations.h>

namespace OrlexManaged {

// A Format7 (custom image) mode with its region of interest and pixel format. A new record's
// pixelFormat holds 0, which names no PixelFormat member.
class Format7ImageSettings {
  public:
    // Gives a region of zero width and height at offset 0, so the size has to be set before the
    // record describes a usable image.
    Format7ImageSettings() = default;

    Mode mode() const { return m_mode; }
    void mode(Mode value) { m_mode = value; }
    uint32_t offsetX() const { return m_offsetX; }
    // Moves the region without changing its width. With offsetX 16 and width 640 the region covers
    // columns 16 to 655.
    void offsetX(uint32_t value) { m_offsetX = value; }
    uint32_t offsetY() const { return m_offsetY; }
    void offsetY(uint32_t value) { m_offsetY = value; }
    uint32_t width() const { return m_width; }
    // Not compared with Format7Info::maxWidth. When checking a region, include the offset as well,
    // since offset plus width is what must fit.
    void width(uint32_t value) { m_width = value; }
    uint32_t height() const { return m_height; }
    void height(uint32_t value) { m_height = value; }
    PixelFormat pixelFormat() const { return m_pixelFormat; }
    void pixelFormat(PixelFormat value) { m_pixelFormat = value; }

  private:
    Mode m_mode{};
    uint32_t m_offsetX = 0;
    uint32_t m_offsetY = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    // The braces, not an enumerator, supply the 0, so a switch over PixelFormat needs a default
    // branch to catch a record that was not filled.
    PixelFormat m_pixelFormat{};
};

// What one Format7 mode supports.
class Format7Info {
  public:
    Format7Info() = default;

    Mode mode() const { return m_mode; }
    // Only labels the record. Changing the mode does not refresh the limits, which still describe
    // whatever mode they were filled for.
    void mode(Mode value) { m_mode = value; }
    uint32_t maxWidth() const { return m_maxWidth; }
    void maxWidth(uint32_t value) { m_maxWidth = value; }
    uint32_t maxHeight() const { return m_maxHeight; }
    void maxHeight(uint32_t value) { m_maxHeight = value; }
    // Starts at 0, as do the other step sizes. Check for 0 before dividing by a step or taking a
    // remainder, since integer division by zero is undefined.
    uint32_t offsetHStepSize() const { return m_offsetHStepSize; }
    void offsetHStepSize(uint32_t value) { m_offsetHStepSize = value; }
    uint32_t offsetVStepSize() const { return m_offsetVStepSize; }
    void offsetVStepSize(uint32_t value) { m_offsetVStepSize = value; }
    uint32_t imageHStepSize() const { return m_imageHStepSize; }
    void imageHStepSize(uint32_t value) { m_imageHStepSize = value; }
    uint32_t imageVStepSize() const { return m_imageVStepSize; }
    void imageVStepSize(uint32_t value) { m_imageVStepSize = value; }
    // The supported pixel formats as a set of PixelFormat bits.
    uint32_t pixelFormatBitField() const { return m_pixelFormatBitField; }
    // Test a format with (pixelFormatBitField() & static_cast<uint32_t>(format)) != 0. A field of
    // 0x3 contains the bits 0x1 and 0x2 but not 0x4. The 0 of a new Format7ImageSettings fails
    // this test for every field value.
    void pixelFormatBitField(uint32_t value) { m_pixelFormatBitField = value; }
    // Vendor-specific pixel formats, as reported.
    uint32_t vendorPixelFormatBitField() const { return m_vendorPixelFormatBitField; }
    // Kept apart from pixelFormatBitField, so setting a bit here does not make the format show up
    // in the other set.
    void vendorPixelFormatBitField(uint32_t value) { m_vendorPixelFormatBitField = value; }
    uint32_t packetSize() const { return m_packetSize; }
    // The current size is not clamped to minPacketSize and maxPacketSize, which are plain
    // neighbours with setters of their own.
    void packetSize(uint32_t value) { m_packetSize = value; }
    uint32_t minPacketSize() const { return m_minPacketSize; }
    void minPacketSize(uint32_t value) { m_minPacketSize = value; }
    uint32_t maxPacketSize() const { return m_maxPacketSize; }
    void maxPacketSize(uint32_t value) { m_maxPacketSize = value; }
    float percentage() const { return m_percentage; }
    // A stored number, not recalculated when packetSize or maxPacketSize changes, so set it again
    // after changing them.
    void percentage(float value) { m_percentage = value; }

  private:
    Mode m_mode{};
    uint32_t m_maxWidth = 0;
    uint32_t m_maxHeight = 0;
    uint32_t m_offsetHStepSize = 0;
    uint32_t m_offsetVStepSize = 0;
    uint32_t m_imageHStepSize = 0;
    uint32_t m_imageVStepSize = 0;
    uint32_t m_pixelFormatBitField = 0;
    uint32_t m_vendorPixelFormatBitField = 0;
    uint32_t m_packetSize = 0;
    uint32_t m_minPacketSize = 0;
    uint32_t m_maxPacketSize = 0;
    float m_percentage = 0.0f;
};

// Packet sizes the camera accepts for given Format7 settings.
class Format7PacketInfo {
  public:
    Format7PacketInfo() = default;

    // Supplied from outside, not worked out from the other two fields. A new record holds 0 in all
    // three.
    uint32_t recommendedBytesPerPacket() const { return m_recommendedBytesPerPacket; }
    void recommendedBytesPerPacket(uint32_t value) { m_recommendedBytesPerPacket = value; }
    uint32_t maxBytesPerPacket() const { return m_maxBytesPerPacket; }
    void maxBytesPerPacket(uint32_t value) { m_maxBytesPerPacket = value; }
    uint32_t unitBytesPerPacket() const { return m_unitBytesPerPacket; }
    // Changing the unit does not round the other two sizes to a multiple of it. As it starts at 0,
    // check it before using it as a divisor.
    void unitBytesPerPacket(uint32_t value) { m_unitBytesPerPacket = value; }

  private:
    uint32_t m_recommendedBytesPerPacket = 0;
    uint32_t m_maxBytesPerPacket = 0;
    uint32_t m_unitBytesPerPacket = 0;
};

// The camera object's acquisition and bus configuration.
class OrxConfig {
  public:
    // A new configuration is not a request for all zeros: the grab time-out, grab mode, bus speeds
    // and bandwidth start at named values, while the buffer, notification and register fields
    // start at 0.
    OrxConfig() = default;

    uint32_t numBuffers() const { return m_numBuffers; }
    void numBuffers(uint32_t value) { m_numBuffers = value; }
    uint32_t numImageNotifications() const { return m_numImageNotifications; }
    void numImageNotifications(uint32_t value) { m_numImageNotifications = value; }
    uint32_t minNumImageNotifications() const { return m_minNumImageNotifications; }
    void minNumImageNotifications(uint32_t value) { m_minNumImageNotifications = value; }
    // Time-out of an image retrieval in milliseconds, or a GrabTimeout value (0, -1, -2).
    int32_t grabTimeout() const { return m_grabTimeout; }
    // Signed because some special values are negative. Held in an unsigned field, -1 would turn
    // into 4294967295 and look like a very long time-out.
    void grabTimeout(int32_t value) { m_grabTimeout = value; }
    GrabMode grabMode() const { return m_grabMode; }
    void grabMode(GrabMode value) { m_grabMode = value; }
    bool highPerformanceRetrieveBuffer() const { return m_highPerformanceRetrieveBuffer; }
    void highPerformanceRetrieveBuffer(bool value) { m_highPerformanceRetrieveBuffer = value; }
    // The isochronous and asynchronous speeds are separate settings; changing one leaves the other
    // as it was.
    BusSpeed isochBusSpeed() const { return m_isochBusSpeed; }
    void isochBusSpeed(BusSpeed value) { m_isochBusSpeed = value; }
    BusSpeed asyncBusSpeed() const { return m_asyncBusSpeed; }
    void asyncBusSpeed(BusSpeed value) { m_asyncBusSpeed = value; }
    BandwidthAllocation bandwidthAllocation() const { return m_bandwidthAllocation; }
    void bandwidthAllocation(BandwidthAllocation value) { m_bandwidthAllocation = value; }
    uint32_t registerTimeoutRetries() const { return m_registerTimeoutRetries; }
    void registerTimeoutRetries(uint32_t value) { m_registerTimeoutRetries = value; }
    // The record states no unit for this value and, unlike grabTimeout, lists no special values
    // for it.
    uint32_t registerTimeout() const { return m_registerTimeout; }
    void registerTimeout(uint32_t value) { m_registerTimeout = value; }

  private:
    uint32_t m_numBuffers = 0;
    uint32_t m_numImageNotifications = 0;
    uint32_t m_minNumImageNotifications = 0;
    // The cast stores the enumerator's number in a plain integer, because the same field must also
    // take any count of milliseconds.
    int32_t m_grabTimeout = static_cast<int32_t>(GrabTimeout::Unspecified);
    // Named explicitly instead of using empty braces, which would give the value 0 whatever
    // Unspecified is equal to.
    GrabMode m_grabMode = GrabMode::Unspecified;
    bool m_highPerformanceRetrieveBuffer = false;
    // Starts with no particular speed chosen; the asynchronous speed below starts the same way.
    BusSpeed m_isochBusSpeed = BusSpeed::Any;
    BusSpeed m_asyncBusSpeed = BusSpeed::Any;
    BandwidthAllocation m_bandwidthAllocation = BandwidthAllocation::Unspecified;
    uint32_t m_registerTimeoutRetries = 0;
    uint32_t m_registerTimeout = 0;
};

// Availability and state of one value a camera can embed in its images.
class EmbeddedImageInfoProperty {
  public:
    EmbeddedImageInfoProperty() = default;

    // The camera can embed this value.
    bool available() const { return m_available; }
    // Does not touch onOff: withdrawing availability leaves an earlier "on" in place, so readers
    // that need both conditions must test both flags.
    void available(bool value) { m_available = value; }
    // Embedding of this value is switched on.
    bool onOff() const { return m_onOff; }
    // Can be set to true while available is false; the record keeps the two flags just as they
    // were given.
    void onOff(bool value) { m_onOff = value; }

  private:
    bool m_available = false;
    bool m_onOff = false;
};

// The ten values a camera can embed in its images; each member is filled in place.
class EmbeddedImageInfo {
  public:
    // Every member starts as neither available nor switched on.
    EmbeddedImageInfo() = default;

    // Picked for a const record and gives read access only. Each of the ten values has this same
    // set of three overloads.
    const EmbeddedImageInfoProperty& timestamp() const { return m_timestamp; }
    // Picked for a non-const record. info.timestamp().onOff(true) switches the flag inside `info`
    // and keeps its available flag, whereas the same call on a copied property would leave `info`
    // unchanged.
    EmbeddedImageInfoProperty& timestamp() { return m_timestamp; }
    // Replaces both flags at once. Passing a new property with only onOff set would therefore
    // reset available to false; use the mutable reference to change a single flag.
    void timestamp(EmbeddedImageInfoProperty value) { m_timestamp = std::move(value); }
    const EmbeddedImageInfoProperty& gain() const { return m_gain; }
    EmbeddedImageInfoProperty& gain() { return m_gain; }
    void gain(EmbeddedImageInfoProperty value) { m_gain = std::move(value); }
    const EmbeddedImageInfoProperty& shutter() const { return m_shutter; }
    EmbeddedImageInfoProperty& shutter() { return m_shutter; }
    void shutter(EmbeddedImageInfoProperty value) { m_shutter = std::move(value); }
    const EmbeddedImageInfoProperty& brightness() const { return m_brightness; }
    EmbeddedImageInfoProperty& brightness() { return m_brightness; }
    void brightness(EmbeddedImageInfoProperty value) { m_brightness = std::move(value); }
    const EmbeddedImageInfoProperty& exposure() const { return m_exposure; }
    EmbeddedImageInfoProperty& exposure() { return m_exposure; }
    void exposure(EmbeddedImageInfoProperty value) { m_exposure = std::move(value); }
    const EmbeddedImageInfoProperty& whiteBalance() const { return m_whiteBalance; }
    EmbeddedImageInfoProperty& whiteBalance() { return m_whiteBalance; }
    void whiteBalance(EmbeddedImageInfoProperty value) { m_whiteBalance = std::move(value); }
    const EmbeddedImageInfoProperty& frameCounter() const { return m_frameCounter; }
    EmbeddedImageInfoProperty& frameCounter() { return m_frameCounter; }
    void frameCounter(EmbeddedImageInfoProperty value) { m_frameCounter = std::move(value); }
    const EmbeddedImageInfoProperty& strobePattern() const { return m_strobePattern; }
    EmbeddedImageInfoProperty& strobePattern() { return m_strobePattern; }
    void strobePattern(EmbeddedImageInfoProperty value) { m_strobePattern = std::move(value); }
    const EmbeddedImageInfoProperty& GPIOPinState() const { return m_GPIOPinState; }
    EmbeddedImageInfoProperty& GPIOPinState() { return m_GPIOPinState; }
    void GPIOPinState(EmbeddedImageInfoProperty value) { m_GPIOPinState = std::move(value); }
    const EmbeddedImageInfoProperty& ROIPosition() const { return m_ROIPosition; }
    EmbeddedImageInfoProperty& ROIPosition() { return m_ROIPosition; }
    void ROIPosition(EmbeddedImageInfoProperty value) { m_ROIPosition = std::move(value); }

  private:
    // Held by value, so copying an EmbeddedImageInfo gives ten independent properties, and
    // references returned by the getters are valid only while this record exists.
    EmbeddedImageInfoProperty m_timestamp;
    EmbeddedImageInfoProperty m_gain;
    EmbeddedImageInfoProperty m_shutter;
    EmbeddedImageInfoProperty m_brightness;
    EmbeddedImageInfoProperty m_exposure;
    EmbeddedImageInfoProperty m_whiteBalance;
    EmbeddedImageInfoProperty m_frameCounter;
    EmbeddedImageInfoProperty m_strobePattern;
    EmbeddedImageInfoProperty m_GPIOPinState;
    EmbeddedImageInfoProperty m_ROIPosition;
};

}  // namespace OrlexManaged
