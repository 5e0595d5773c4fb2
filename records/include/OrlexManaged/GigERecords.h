/*
 * Value records for GigE camera settings, with no behaviour beyond storing. Setters keep whatever
 * they are given, without range or consistency checks, and getters hand back the stored member;
 * the two share a name and differ by argument, so `width()` reads and `width(640)` writes. Numbers
 * and enumerations start at 0, flags at false and the stream channel's address empty, so a new
 * record has defined contents. Translate carries the records to and from the device library's
 * structs: ToMgd fills an existing record, ToNative writes one out. There is no locking, so
 * sharing a record that changes between threads needs outside synchronisation.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/IPAddress.h>

namespace OrlexManaged {

// One GigE-specific camera property with its access rights, range and value.
class GigEProperty {
  public:
    GigEProperty() = default;

    GigEPropertyType propType() const { return m_propType; }
    void propType(GigEPropertyType value) { m_propType = value; }
    bool isReadable() const { return m_isReadable; }
    void isReadable(bool value) { m_isReadable = value; }
    bool isWritable() const { return m_isWritable; }
    void isWritable(bool value) { m_isWritable = value; }
    uint32_t min() const { return m_min; }
    // The bounds are stored, not enforced: min(1500) after max(1000) is accepted, and moving
    // either bound does not clamp value().
    void min(uint32_t value) { m_min = value; }
    uint32_t max() const { return m_max; }
    void max(uint32_t value) { m_max = value; }
    uint32_t value() const { return m_value; }
    // Nothing compares the number with min(), max() or isWritable(). With a range of 0 to 100,
    // value(250) is kept as 250, so a caller that wants the limits respected must test them first.
    void value(uint32_t value) { m_value = value; }

  private:
    // The braces give the enumeration the value 0 instead of leaving it indeterminate.
    GigEPropertyType m_propType{};
    bool m_isReadable = false;
    bool m_isWritable = false;
    uint32_t m_min = 0;
    uint32_t m_max = 0;
    uint32_t m_value = 0;
};

// The setting of one image stream channel. A new record has no destination address; one is
// needed to send the record.
class GigEStreamChannel {
  public:
    GigEStreamChannel() = default;

    uint32_t networkInterfaceIndex() const { return m_networkInterfaceIndex; }
    void networkInterfaceIndex(uint32_t value) { m_networkInterfaceIndex = value; }
    uint32_t hostPort() const { return m_hostPort; }
    void hostPort(uint32_t value) { m_hostPort = value; }
    bool doNotFragment() const { return m_doNotFragment; }
    void doNotFragment(bool value) { m_doNotFragment = value; }
    uint32_t packetSize() const { return m_packetSize; }
    void packetSize(uint32_t value) { m_packetSize = value; }
    uint32_t interPacketDelay() const { return m_interPacketDelay; }
    void interPacketDelay(uint32_t value) { m_interPacketDelay = value; }
    // The reference points at the member, so it shows later setter calls and dies with the record.
    // Test has_value() before dereferencing.
    const std::optional<IPAddress>& destinationIpAddress() const { return m_destinationIpAddress; }
    // Accepts an IPAddress, an optional or std::nullopt. The last clears the address, after which
    // Translate::ToNative refuses the record.
    void destinationIpAddress(std::optional<IPAddress> value) {
        m_destinationIpAddress = std::move(value);
    }
    uint32_t sourcePort() const { return m_sourcePort; }
    void sourcePort(uint32_t value) { m_sourcePort = value; }

  private:
    uint32_t m_networkInterfaceIndex = 0;
    uint32_t m_hostPort = 0;
    bool m_doNotFragment = false;
    uint32_t m_packetSize = 0;
    uint32_t m_interPacketDelay = 0;
    std::optional<IPAddress> m_destinationIpAddress;
    uint32_t m_sourcePort = 0;
};

// The GigE camera object's configuration.
class GigEConfig {
  public:
    GigEConfig() = default;

    bool enablePacketResend() const { return m_enablePacketResend; }
    void enablePacketResend(bool value) { m_enablePacketResend = value; }

  private:
    bool m_enablePacketResend = false;
};

// What a GigE camera's image settings support.
class GigEImageSettingsInfo {
  public:
    GigEImageSettingsInfo() = default;

    uint32_t maxWidth() const { return m_maxWidth; }
    void maxWidth(uint32_t value) { m_maxWidth = value; }
    uint32_t maxHeight() const { return m_maxHeight; }
    void maxHeight(uint32_t value) { m_maxHeight = value; }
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
    // To test for one format, AND this with the format's value cast to uint32_t; a non-zero result
    // means the bit is set.
    void pixelFormatBitField(uint32_t value) { m_pixelFormatBitField = value; }
    // Vendor-specific pixel formats, as reported.
    uint32_t vendorPixelFormatBitField() const { return m_vendorPixelFormatBitField; }
    void vendorPixelFormatBitField(uint32_t value) { m_vendorPixelFormatBitField = value; }

  private:
    uint32_t m_maxWidth = 0;
    uint32_t m_maxHeight = 0;
    // The step sizes are 0 until filled in, so check them before using one as a divisor or in a
    // remainder.
    uint32_t m_offsetHStepSize = 0;
    uint32_t m_offsetVStepSize = 0;
    uint32_t m_imageHStepSize = 0;
    uint32_t m_imageVStepSize = 0;
    uint32_t m_pixelFormatBitField = 0;
    uint32_t m_vendorPixelFormatBitField = 0;
};

// A GigE camera's image region and pixel format. A new record's pixelFormat holds 0, which
// names no PixelFormat member.
class GigEImageSettings {
  public:
    GigEImageSettings() = default;

    uint32_t offsetX() const { return m_offsetX; }
    void offsetX(uint32_t value) { m_offsetX = value; }
    uint32_t offsetY() const { return m_offsetY; }
    void offsetY(uint32_t value) { m_offsetY = value; }
    uint32_t width() const { return m_width; }
    void width(uint32_t value) { m_width = value; }
    uint32_t height() const { return m_height; }
    void height(uint32_t value) { m_height = value; }
    PixelFormat pixelFormat() const { return m_pixelFormat; }
    // The format is not looked up in GigEImageSettingsInfo's bit field, and Translate passes its
    // 32-bit value on unchanged.
    void pixelFormat(PixelFormat value) { m_pixelFormat = value; }

  private:
    // The region is not checked against GigEImageSettingsInfo: with a maxWidth of 1280, offsetX
    // 1000 and width 640 are stored although they reach 1640.
    uint32_t m_offsetX = 0;
    uint32_t m_offsetY = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    PixelFormat m_pixelFormat{};
};

}  // namespace OrlexManaged
