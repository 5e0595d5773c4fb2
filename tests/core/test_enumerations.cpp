// Enumerations cross between the public and the native side unchanged, named or not.

#include <gtest/gtest.h>

#include "records/src/Translate.h"

using OrlexManaged::Translate;
namespace M = OrlexManaged;
namespace N = Orlex;

// Pins the numeric values themselves. Reordering an enumeration or inserting a name would still
// compile, but would change the meaning of numbers already saved.
TEST(Enumerations, NumbersThatApplicationsStore) {
    EXPECT_EQ(static_cast<int32_t>(M::PixelFormat::PixelFormatMono8), INT32_MIN);
    // INT32_MIN + 8, which is 0x80000008 as a bit pattern. The format values use the sign bit, so
    // they have to be compared as signed 32-bit numbers.
    EXPECT_EQ(static_cast<int32_t>(M::PixelFormat::PixelFormatBgr), -2147483640);
    EXPECT_EQ(M::PixelFormat::PixelFormatRgb, M::PixelFormat::PixelFormatRgb8);
    EXPECT_EQ(static_cast<int32_t>(M::PixelFormat::PixelFormat422Yuv8Jpeg), 0x40000001);
    EXPECT_EQ(static_cast<int32_t>(M::PixelFormat::NumberOfPixelFormats), 20);
    EXPECT_EQ(static_cast<int32_t>(M::ErrorType::InvalidBuManager), 9);
    EXPECT_EQ(static_cast<int32_t>(M::ErrorType::IncompatibleDriver), 42);
    EXPECT_EQ(static_cast<int32_t>(M::BusSpeed::Unknown), -1);
    EXPECT_EQ(static_cast<int32_t>(M::BusSpeed::Any), 13);
    EXPECT_EQ(static_cast<int32_t>(M::Mode::Mode5), 5);
    EXPECT_EQ(static_cast<int32_t>(M::Mode::NumberOfModes), 32);
    EXPECT_EQ(static_cast<int32_t>(M::VideoMode::VideoModeFormat7), 23);
    EXPECT_EQ(static_cast<int32_t>(M::GrabTimeout::Unspecified), -2);
    EXPECT_EQ(static_cast<int32_t>(M::ImageFileFormat::FromFileExtension), -1);
    EXPECT_EQ(static_cast<int32_t>(M::DriverType::GigE_Lwf), 11);
    EXPECT_EQ(static_cast<int32_t>(M::ManagedCallbackType::Removal), 2);
}

// Every pair, with a named value and a value no enumerator has, in both directions.
template <typename Managed, typename Native>
void ExpectIdentity(Managed named, int32_t unnamed) {
    // A translation written as a switch over known names would lose the unnamed value, and one
    // that went through a narrower or unsigned type could damage INT32_MIN or -1.
    for (int32_t v : {static_cast<int32_t>(named), unnamed, INT32_MIN, -1}) {
        // Initialising a Native and then a Managed also checks the pairing at compile time: an
        // overload returning some other enumeration would not convert.
        Native n = Translate::translate(static_cast<Managed>(v));
        EXPECT_EQ(static_cast<int32_t>(n), v);
        Managed back = Translate::translate(n);
        EXPECT_EQ(static_cast<int32_t>(back), v);
    }
}

TEST(Enumerations, TranslatePassesEveryValueUnchanged) {
    ExpectIdentity<M::GigEPropertyType, N::GigEPropertyType>(M::GigEPropertyType::PacketDelay, 9);
    ExpectIdentity<M::ByteOrder, N::ByteOrder>(M::ByteOrder::BigEndian, 2);
    ExpectIdentity<M::OSType, N::OSType>(M::OSType::LinuxX64, 77);
    ExpectIdentity<M::StatisticsChannel, N::StatisticsChannel>(M::StatisticsChannel::Hue, 8);
    ExpectIdentity<M::ImageFileFormat, N::ImageFileFormat>(M::ImageFileFormat::Png, 8);
    ExpectIdentity<M::ColorProcessingAlgorithm, N::ColorProcessingAlgorithm>(
        M::ColorProcessingAlgorithm::HQLinear, 9);
    ExpectIdentity<M::PCIeBusSpeed, N::PCIeBusSpeed>(M::PCIeBusSpeed::Speed_5_0, 2);
    ExpectIdentity<M::BusSpeed, N::BusSpeed>(M::BusSpeed::S3200, 14);
    // 32 already belongs to NumberOfModes, so 33 is used as the value without a name.
    ExpectIdentity<M::Mode, N::Mode>(M::Mode::Mode31, 33);
    ExpectIdentity<M::BayerTileFormat, N::BayerTileFormat>(M::BayerTileFormat::GBRG, 5);
    // A single bit that no format uses, to show that flag-like values are not checked against the
    // known ones.
    ExpectIdentity<M::PixelFormat, N::PixelFormat>(M::PixelFormat::PixelFormatBgr, 0x00000100);
    ExpectIdentity<M::VideoMode, N::VideoMode>(M::VideoMode::VideoMode640x480Y8, 99);
    ExpectIdentity<M::FrameRate, N::FrameRate>(M::FrameRate::FrameRate240, 10);
    ExpectIdentity<M::PropertyType, N::PropertyType>(M::PropertyType::Temperature, 19);
    ExpectIdentity<M::DriverType, N::DriverType>(M::DriverType::Usb3_Pro, 12);
    ExpectIdentity<M::InterfaceType, N::InterfaceType>(M::InterfaceType::GigE, 5);
    ExpectIdentity<M::BandwidthAllocation, N::BandwidthAllocation>(M::BandwidthAllocation::On, 4);
    ExpectIdentity<M::GrabMode, N::GrabMode>(M::GrabMode::BufferFrames, 3);
    // The unnamed value lies just past IncompatibleDriver, which is 42.
    ExpectIdentity<M::ErrorType, N::ErrorType>(M::ErrorType::BufferTooSmall, 43);
}

// Passing numbers through unchanged does not prove that both sides give a number the same name, so
// two names are compared directly.
TEST(Enumerations, NativeAndPublicErrorTypesAgreeByName) {
    EXPECT_EQ(Translate::translate(N::ErrorType::NotFound), M::ErrorType::NotFound);
    EXPECT_EQ(Translate::translate(N::ErrorType::Undefined), M::ErrorType::Undefined);
    EXPECT_STREQ(N::ErrorTypeName(N::ErrorType::IsochNotStarted), "IsochNotStarted");
    // A number without a name still gives a printable string and not a null pointer.
    EXPECT_STREQ(N::ErrorTypeName(static_cast<N::ErrorType>(77)), "Unnamed");
}
