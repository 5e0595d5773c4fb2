#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include <Orlex/Enumerations.h>
#include <Orlex/ErrorType.h>
#include <Orlex/Records.h>
#include <OrlexManaged/CameraInfo.h>
#include <OrlexManaged/ControlRecords.h>
#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/ErrorType.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/FormatRecords.h>
#include <OrlexManaged/GigERecords.h>
#include <OrlexManaged/IPAddress.h>
#include <OrlexManaged/MetadataRecords.h>
#include <OrlexManaged/PhysicalAddress.h>
#include <OrlexManaged/SystemRecords.h>

namespace OrlexManaged {

// Conversions between the public values and the device library's records and enumerations.
// Stateless; safe from any thread.
class ORLEX_MANAGED_API Translate {
  public:
    Translate() = delete;

    // Enumerations: the 32-bit value passes unchanged in both directions, named or not.
#define ORLEX_TRANSLATE_PAIR(Managed, Native) \
    static Native translate(Managed value) {  \
        return Same<Native>(value);           \
    }                                         \
    static Managed translate(Native value) {  \
        return Same<Managed>(value);          \
    }

    ORLEX_TRANSLATE_PAIR(GigEPropertyType, Orlex::GigEPropertyType)
    ORLEX_TRANSLATE_PAIR(ByteOrder, Orlex::ByteOrder)
    ORLEX_TRANSLATE_PAIR(OSType, Orlex::OSType)
    ORLEX_TRANSLATE_PAIR(StatisticsChannel, Orlex::StatisticsChannel)
    ORLEX_TRANSLATE_PAIR(ImageFileFormat, Orlex::ImageFileFormat)
    ORLEX_TRANSLATE_PAIR(ColorProcessingAlgorithm, Orlex::ColorProcessingAlgorithm)
    ORLEX_TRANSLATE_PAIR(PCIeBusSpeed, Orlex::PCIeBusSpeed)
    ORLEX_TRANSLATE_PAIR(BusSpeed, Orlex::BusSpeed)
    ORLEX_TRANSLATE_PAIR(Mode, Orlex::Mode)
    ORLEX_TRANSLATE_PAIR(BayerTileFormat, Orlex::BayerTileFormat)
    ORLEX_TRANSLATE_PAIR(PixelFormat, Orlex::PixelFormat)
    ORLEX_TRANSLATE_PAIR(VideoMode, Orlex::VideoMode)
    ORLEX_TRANSLATE_PAIR(FrameRate, Orlex::FrameRate)
    ORLEX_TRANSLATE_PAIR(PropertyType, Orlex::PropertyType)
    ORLEX_TRANSLATE_PAIR(DriverType, Orlex::DriverType)
    ORLEX_TRANSLATE_PAIR(InterfaceType, Orlex::InterfaceType)
    ORLEX_TRANSLATE_PAIR(BandwidthAllocation, Orlex::BandwidthAllocation)
    ORLEX_TRANSLATE_PAIR(GrabMode, Orlex::GrabMode)
    ORLEX_TRANSLATE_PAIR(ErrorType, Orlex::ErrorType)
#undef ORLEX_TRANSLATE_PAIR

    // Records. ToMgd writes every converted native member into the given public record (nested
    // records and lists are filled in place); ToNative writes the public record's members into
    // the given native record, which the caller has given its defaults, and leaves reserved
    // blocks, alignment gaps and unlisted bytes untouched. A ToNative that throws has written
    // nothing.

    // Camera description. The embedded config ROM is converted into the record's configROM.
    static void ToMgd(const Orlex::CameraInfo* native, CameraInfo& mgd);
    static void ToMgd(const Orlex::ConfigROM* native, ConfigROM& mgd);

    // Addresses. ToMgd replaces `out` with a new address. ToNative throws std::invalid_argument
    // for an absent address and std::out_of_range for one with fewer bytes than the native
    // field; of a longer address (IPv6 into an IPv4 field) it writes the leading bytes.
    static void ToMgd(const Orlex::MACAddress* native, PhysicalAddress& out);
    static void ToMgd(const Orlex::MACAddress* native, std::optional<PhysicalAddress>& out);
    static void ToNative(const PhysicalAddress& mgd, Orlex::MACAddress* native);
    static void ToNative(const std::optional<PhysicalAddress>& mgd, Orlex::MACAddress* native);
    static void ToMgd(const Orlex::IPAddress* native, IPAddress& out);
    static void ToMgd(const Orlex::IPAddress* native, std::optional<IPAddress>& out);
    static void ToNative(const IPAddress& mgd, Orlex::IPAddress* native);
    static void ToNative(const std::optional<IPAddress>& mgd, Orlex::IPAddress* native);

    // Control records. The property information's texts must fit their fields (at most 511
    // bytes, no NUL); otherwise ToNative throws std::invalid_argument naming the member.
    static void ToMgd(const Orlex::PropertyInfo* native, CameraPropertyInfo& mgd);
    static void ToNative(const CameraPropertyInfo& mgd, Orlex::PropertyInfo* native);
    static void ToMgd(const Orlex::Property* native, CameraProperty& mgd);
    static void ToNative(const CameraProperty& mgd, Orlex::Property* native);
    static void ToMgd(const Orlex::TriggerModeInfo* native, TriggerModeInfo& mgd);
    static void ToNative(const TriggerModeInfo& mgd, Orlex::TriggerModeInfo* native);
    static void ToMgd(const Orlex::TriggerMode* native, TriggerMode& mgd);
    static void ToNative(const TriggerMode& mgd, Orlex::TriggerMode* native);
    static void ToMgd(const Orlex::StrobeInfo* native, StrobeInfo& mgd);
    static void ToNative(const StrobeInfo& mgd, Orlex::StrobeInfo* native);
    static void ToMgd(const Orlex::StrobeControl* native, StrobeControl& mgd);
    static void ToNative(const StrobeControl& mgd, Orlex::StrobeControl* native);
    static void ToMgd(const Orlex::LUTData* native, LutData& mgd);
    static void ToNative(const LutData& mgd, Orlex::LUTData* native);

    // Format and configuration records.
    static void ToMgd(const Orlex::Format7ImageSettings* native, Format7ImageSettings& mgd);
    static void ToNative(const Format7ImageSettings& mgd, Orlex::Format7ImageSettings* native);
    static void ToMgd(const Orlex::Format7Info* native, Format7Info& mgd);
    static void ToNative(const Format7Info& mgd, Orlex::Format7Info* native);
    static void ToMgd(const Orlex::Format7PacketInfo* native, Format7PacketInfo& mgd);
    static void ToNative(const Format7PacketInfo& mgd, Orlex::Format7PacketInfo* native);
    static void ToMgd(const Orlex::OrxConfig* native, OrxConfig& mgd);
    static void ToNative(const OrxConfig& mgd, Orlex::OrxConfig* native);
    static void ToMgd(const Orlex::EmbeddedImageInfoProperty* native,
                      EmbeddedImageInfoProperty& mgd);
    static void ToNative(const EmbeddedImageInfoProperty& mgd,
                         Orlex::EmbeddedImageInfoProperty* native);
    static void ToMgd(const Orlex::EmbeddedImageInfo* native, EmbeddedImageInfo& mgd);
    static void ToNative(const EmbeddedImageInfo& mgd, Orlex::EmbeddedImageInfo* native);

    // Image metadata and statistics. The statistics' readings are appended to the lists the
    // record holds, at most 8 of each whatever count the device library reports.
    static void ToMgd(const Orlex::ImageMetadata* native, ImageMetadata& mgd);
    static void ToNative(const ImageMetadata& mgd, Orlex::ImageMetadata* native);
    static void ToMgd(const Orlex::TimeStamp* native, TimeStamp& mgd);
    static void ToNative(const TimeStamp& mgd, Orlex::TimeStamp* native);
    static void ToMgd(const Orlex::CameraStats* native, CameraStats& mgd);

    // GigE records. The stream channel needs a destination address (std::invalid_argument
    // otherwise). The configuration touches byte 0 only: the two words after it keep whatever
    // the caller wrote there.
    static void ToMgd(const Orlex::GigEProperty* native, GigEProperty& mgd);
    static void ToNative(const GigEProperty& mgd, Orlex::GigEProperty* native);
    static void ToMgd(const Orlex::GigEStreamChannel* native, GigEStreamChannel& mgd);
    static void ToNative(const GigEStreamChannel& mgd, Orlex::GigEStreamChannel* native);
    static void ToMgd(const Orlex::GigEConfig* native, GigEConfig& mgd);
    static void ToNative(const GigEConfig& mgd, Orlex::GigEConfig* native);
    static void ToMgd(const Orlex::GigEImageSettingsInfo* native, GigEImageSettingsInfo& mgd);
    static void ToNative(const GigEImageSettingsInfo& mgd, Orlex::GigEImageSettingsInfo* native);
    static void ToMgd(const Orlex::GigEImageSettings* native, GigEImageSettings& mgd);
    static void ToNative(const GigEImageSettings& mgd, Orlex::GigEImageSettings* native);

    // System records (native to public only).
    static void ToMgd(const Orlex::SystemInfo* native, SystemInfo& mgd);
    static void ToMgd(const Orlex::OrxVersion* native, OrxVersion& mgd);

  private:
    // The one body every enumeration pair shares.
    template <typename To, typename From>
    static To Same(From value) {
        static_assert(sizeof(To) == 4 && sizeof(From) == 4);
        return static_cast<To>(static_cast<int32_t>(value));
    }
};

}  // namespace OrlexManaged
