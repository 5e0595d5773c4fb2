#pragma once

#include <cstdint>
#include <type_traits>

#include <Orlex/Enumerations.h>
#include <Orlex/ErrorType.h>
#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/ErrorType.h>
#include <OrlexManaged/Export.h>

namespace OrlexManaged {

// Conversions between the public values and the device library's records and enumerations.
// Stateless; safe from any thread.
class ORLEX_MANAGED_API Translate {
  public:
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

  private:
    // The one body every enumeration pair shares.
    template <typename To, typename From>
    static To Same(From value) {
        static_assert(sizeof(To) == 4 && sizeof(From) == 4);
        return static_cast<To>(static_cast<int32_t>(value));
    }
};

}  // namespace OrlexManaged
