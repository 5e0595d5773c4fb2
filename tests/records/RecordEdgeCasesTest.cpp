// The conversion cases the tables do not spell out: defaults meeting defaults, fixed words,
// texts at their length limits, reading counts, and records filled in place.

#include <gtest/gtest.h>

#include <OrlexManaged/OrxException.h>

#include <cstring>
#include <stdexcept>

#include "records/src/Translate.h"
#include "tests/records/RecordTable.h"

namespace {

namespace M = OrlexManaged;
using M::Translate;
using records_test::Bytes;
using records_test::FromBytes;
using records_test::InPlace;
using records_test::kUntouched;
using records_test::ToBytes;

// Checks Translate on records at the edges of their ranges, with ToMgd filling a managed record
// the caller already holds and ToNative writing through a pointer to a native one. Native input is
// built either by setting fields or from raw bytes through FromBytes, with Put copying one value
// to a byte offset that must leave room for it. Output is read back as fields or as raw bytes;
// InPlace keeps a known fill in bytes that were not written, which is how the tests show that a
// rejected record stayed untouched.
template <typename T>
void Put(Bytes& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// ---------------------------------------------------------------------------------------------
// Camera description

TEST(CameraInfoConversion, NativeDefaultsGiveUnknownsZerosAndEmptyTexts) {
    const Orlex::CameraInfo native;
    M::CameraInfo info;
    Translate::ToMgd(&native, info);
    EXPECT_EQ(info.serialNumber(), 0u);
    EXPECT_EQ(info.interfaceType(), M::InterfaceType::Unknown);
    EXPECT_EQ(info.driverType(), M::DriverType::Unknown);
    EXPECT_EQ(info.maximumBusSpeed(), M::BusSpeed::Unknown);
    EXPECT_EQ(info.pcieBusSpeed(), M::PCIeBusSpeed::Unknown);
    EXPECT_EQ(info.bayerTileFormat(), M::BayerTileFormat::None);
    EXPECT_FALSE(info.isColorCamera());
    EXPECT_EQ(info.modelName(), "");
    EXPECT_EQ(info.xmlURL2(), "");
    // A zero native address arrives as a present address with zero bytes, not as an empty
    // optional.
    ASSERT_TRUE(info.macAddress().has_value());
    EXPECT_EQ(info.macAddress()->GetAddressBytes(), Bytes(6, 0));
    // Checks all three before the lines below dereference them.
    ASSERT_TRUE(info.ipAddress() && info.subnetMask() && info.defaultGateway());
    EXPECT_EQ(info.ipAddress()->ToString(), "0.0.0.0");
    EXPECT_EQ(info.subnetMask()->ToString(), "0.0.0.0");
    EXPECT_EQ(info.defaultGateway()->ToString(), "0.0.0.0");
    EXPECT_EQ(info.configROM().keyword(), "");
}

TEST(CameraInfoConversion, UnnamedEnumerationValuePassesUnchanged) {
    Orlex::CameraInfo native;
    // The number has to pass through as it is; mapping values without a name to Unknown would lose
    // it.
    native.interfaceType = static_cast<Orlex::InterfaceType>(9);
    M::CameraInfo info;
    Translate::ToMgd(&native, info);
    EXPECT_EQ(static_cast<int32_t>(info.interfaceType()), 9);
}

// The embedded config ROM lands in the ConfigROM the description already holds.
TEST(CameraInfoConversion, ConfigROMIsFilledInPlace) {
    Orlex::CameraInfo native;
    native.configROM.chipIdLo = 0x12345678;
    std::strcpy(native.configROM.keyword, "IIDC");
    M::CameraInfo info;
    // Taken before the conversion: a reference obtained from configROM() earlier must still refer
    // to the record and show the new values.
    const M::ConfigROM* held = &info.configROM();
    Translate::ToMgd(&native, info);
    EXPECT_EQ(&info.configROM(), held);
    EXPECT_EQ(info.configROM().chipIdLo(), 0x12345678u);
    EXPECT_EQ(info.configROM().keyword(), "IIDC");
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(TextFields, ReadStopsAtNulOrFieldEnd) {
    // The offsets follow the native layout, with 512 bytes for each text: modelName runs from 13
    // to 524 and vendorName from 525 to 1036. A change to that layout has to be repeated here.
    Bytes bytes(sizeof(Orlex::CameraInfo), 0);
    std::memset(bytes.data() + 13, 'm', 511);    // modelName: 511 characters and a NUL
    std::memset(bytes.data() + 525, 'v', 512);   // vendorName: 512, no NUL
    std::memset(bytes.data() + 1037, 's', 512);  // the next field, not part of vendorName
    const auto native = FromBytes<Orlex::CameraInfo>(bytes);
    M::CameraInfo info;
    Translate::ToMgd(&native, info);
    EXPECT_EQ(info.modelName(), std::string(511, 'm'));
    // All 512 characters are used and no NUL follows, so a read that looked only for the
    // terminator would run on into the 's' bytes.
    EXPECT_EQ(info.vendorName(), std::string(512, 'v'));
}

TEST(TextFields, LongestTextIsWrittenWithItsNulInTheLastByte) {
    M::CameraPropertyInfo info;
    // 511 characters and the terminator fill the 512-byte field exactly.
    info.units(std::string(511, 'u'));
    info.unitAbbr("ms");
    InPlace<Orlex::PropertyInfo> native;
    Translate::ToNative(info, native.get());
    EXPECT_EQ(std::string(native.get()->units, 511), std::string(511, 'u'));
    EXPECT_EQ(native.get()->units[511], '\0');
    // The explicit length of 3 includes the terminator in the comparison; what follows it in the
    // field is not checked.
    EXPECT_EQ(std::string(native.get()->unitAbbr, 3), std::string("ms\0", 3));
}

// A text that does not fit (or holds a NUL that would cut it short) is rejected before
// anything of the record is written.
TEST(TextFields, TextThatDoesNotFitIsRejectedBeforeWriting) {
    struct Case {
        std::string units;
        std::string unitAbbr;
        const char* member;
    };
    // 512 characters leave no room for the terminator. In the second case units is valid and only
    // unitAbbr is too long, so both texts must be checked before either is written. The third
    // needs its explicit length, or the string would end at the NUL.
    const Case cases[] = {
        {std::string(512, 'u'), "ms", "units"},
        {"ms", std::string(600, 'a'), "unitAbbr"},
        {std::string("m\0s", 3), "", "units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        M::CameraPropertyInfo info(M::PropertyType::Shutter);
        info.units(c.units);
        info.unitAbbr(c.unitAbbr);
        InPlace<Orlex::PropertyInfo> native;
        // Written out instead of EXPECT_THROW because the message is examined too. ADD_FAILURE
        // does not leave the test, so the byte check below still runs.
        try {
            Translate::ToNative(info, native.get());
            ADD_FAILURE() << "accepted";
        } catch (const M::OrxException&) {
            ADD_FAILURE() << "OrxException";
        } catch (const std::invalid_argument& e) {
            // The message must name the member at fault, since one record can hold several texts.
            EXPECT_NE(std::string(e.what()).find(c.member), std::string::npos) << e.what();
        }
        // Covers the whole record, so the property type, valid in itself, must not have been
        // written either.
        EXPECT_EQ(native.bytes(), Bytes(sizeof(Orlex::PropertyInfo), kUntouched));
    }
}

// ---------------------------------------------------------------------------------------------
// Control records

TEST(ControlConversion, NewPropertyCarriesBrightnessNotTheNativeDefault) {
    Orlex::Property native;
    // Confirms that the native default is not the value expected below, so the 0 must come from
    // the conversion.
    ASSERT_EQ(native.type, Orlex::PropertyType::Unspecified);
    Translate::ToNative(M::CameraProperty(), &native);
    EXPECT_EQ(static_cast<int32_t>(native.type), 0);
    Translate::ToNative(M::CameraProperty(M::PropertyType::Gain), &native);
    EXPECT_EQ(native.type, Orlex::PropertyType::Gain);
}

TEST(ControlConversion, TrueIsWrittenAsOne) {
    M::TriggerModeInfo info;
    info.present(true);
    info.softwareTriggerSupported(true);
    InPlace<Orlex::TriggerModeInfo> native(2);
    Translate::ToNative(info, native.get());
    const Bytes bytes = native.bytes();
    // Reads raw bytes, because a bool field could hide a stored value other than 1. Bytes 0 and 12
    // are the two flags set above; byte 1 was not set and must be 0.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[12], 1);
}

// ---------------------------------------------------------------------------------------------
// Format and configuration records

TEST(FormatConversion, NewConfigurationGivesExactlyTheNativeDefaults) {
    const Orlex::OrxConfig defaults;
    Orlex::OrxConfig native;
    Translate::ToNative(M::OrxConfig(), &native);
    // The named fields give readable failures; the byte comparison at the end covers the rest of
    // the record.
    EXPECT_EQ(native.grabTimeout, -2);
    EXPECT_EQ(native.grabMode, Orlex::GrabMode::Unspecified);
    EXPECT_EQ(native.isochBusSpeed, Orlex::BusSpeed::Any);
    EXPECT_EQ(native.asyncBusSpeed, Orlex::BusSpeed::Any);
    EXPECT_EQ(native.bandwidthAllocation, Orlex::BandwidthAllocation::Unspecified);
    // Every byte but the gap at 21..23.
    Bytes actual = ToBytes(native);
    Bytes expected = ToBytes(defaults);
    // Padding bytes have no defined value, so they are zeroed on both sides before comparing;
    // otherwise equal records could differ.
    std::fill_n(actual.begin() + 21, 3, 0);
    std::fill_n(expected.begin() + 21, 3, 0);
    EXPECT_EQ(actual, expected);
}

TEST(FormatConversion, InfiniteGrabTimeoutTravelsBothWays) {
    Orlex::OrxConfig native;
    native.grabTimeout = -1;
    M::OrxConfig config;
    Translate::ToMgd(&native, config);
    // grabTimeout is a plain number on the managed side, hence the cast of the enumerator.
    EXPECT_EQ(config.grabTimeout(), static_cast<int32_t>(M::GrabTimeout::Infinite));
    Orlex::OrxConfig back;
    Translate::ToNative(config, &back);
    EXPECT_EQ(back.grabTimeout, -1);
}

TEST(FormatConversion, EmbeddedInfoIsFilledInPlace) {
    Bytes bytes(20, 0);
    // Bytes 2 and 3 are the two flags of gain. All others are zero, so the remaining properties
    // must read false.
    bytes[2] = 1;
    bytes[3] = 1;
    const auto native = FromBytes<Orlex::EmbeddedImageInfo>(bytes);
    M::EmbeddedImageInfo info;
    info.timestamp().onOff(true);  // overwritten
    // The address is kept to show that the conversion updates the nested property and does not
    // replace it.
    const M::EmbeddedImageInfoProperty* gain = &info.gain();
    Translate::ToMgd(&native, info);
    EXPECT_EQ(&info.gain(), gain);
    EXPECT_TRUE(info.gain().available());
    EXPECT_TRUE(info.gain().onOff());
    EXPECT_FALSE(info.timestamp().onOff());
    EXPECT_FALSE(info.shutter().available());
    EXPECT_FALSE(info.ROIPosition().onOff());
}

TEST(FormatConversion, NewEmbeddedInfoIsTwentyZeroBytes) {
    InPlace<Orlex::EmbeddedImageInfo> native;
    Translate::ToNative(M::EmbeddedImageInfo(), native.get());
    // A byte that the conversion skipped would keep the fill from InPlace instead of being
    // cleared.
    EXPECT_EQ(native.bytes(), Bytes(20, 0));
}

TEST(FormatConversion, NewFormat7SettingsCarryPixelFormatZero) {
    Orlex::Format7ImageSettings native;
    // Starts from a real format, so the zero below can only come from the conversion.
    native.pixelFormat = Orlex::PixelFormat::PixelFormatMono8;
    Translate::ToNative(M::Format7ImageSettings(), &native);
    // Compared as a number, since zero is what matters here and not a named format.
    EXPECT_EQ(static_cast<int32_t>(native.pixelFormat), 0);
    EXPECT_EQ(native.mode, Orlex::Mode::Mode0);
}

// ---------------------------------------------------------------------------------------------
// Metadata and statistics

TEST(StatisticsConversion, ReadingsFollowTheirCounts) {
    struct Case {
        uint32_t count;
        std::size_t entries;
    };
    // Counts above 8 yield the 8 readings the array holds; the count stays as reported.
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{8, 8}, Case{9, 8}, Case{0xFFFFFFFF, 8}}) {
        SCOPED_TRACE(c.count);
        Orlex::CameraStats native;
        for (std::size_t i = 0; i < 8; ++i) {
            // Voltages are positive and currents negative, so a mix-up of the arrays shows: entry
            // 2 is 3 in one and -3 in the other.
            native.cameraVoltages[i] = 1.0f + static_cast<float>(i);
            native.cameraCurrents[i] = -1.0f - static_cast<float>(i);
        }
        native.numVoltages = c.count;
        native.numCurrents = c.count;
        native.numResendPacketsRequested = 0;
        native.numResendPacketsReceived = 0;
        // A new record for each count, because readings are appended and a reused one would still
        // hold those of the round before.
        M::CameraStats stats;
        Translate::ToMgd(&native, stats);
        EXPECT_EQ(stats.numVoltages(), c.count);
        EXPECT_EQ(stats.numCurrents(), c.count);
        // Stops here on a wrong size, as the loop below indexes up to the expected one.
        ASSERT_EQ(stats.cameraVoltages().size(), c.entries);
        ASSERT_EQ(stats.cameraCurrents().size(), c.entries);
        for (std::size_t i = 0; i < c.entries; ++i) {
            EXPECT_EQ(stats.cameraVoltages()[i], 1.0f + static_cast<float>(i));
            EXPECT_EQ(stats.cameraCurrents()[i], -1.0f - static_cast<float>(i));
        }
    }
}

// Readings are appended to the lists the record holds, and the time stamp lands in the
// record's own TimeStamp.
TEST(StatisticsConversion, ListsAndTimeStampAreFilledInPlace) {
    Orlex::CameraStats native;
    native.numVoltages = 3;
    native.cameraVoltages[0] = 3.3f;
    native.cameraVoltages[1] = 5.0f;
    native.cameraVoltages[2] = 12.0f;
    native.cameraVoltages[3] = 99.0f;  // beyond the count: not read
    // Cut to 32 bits, this value would arrive as 7.
    native.timeStamp.seconds = (int64_t{1} << 32) + 7;
    native.timeStamp.microSeconds = 999999;
    native.cameraPowerUp = true;
    native.numResendPacketsRequested = 11;
    native.numResendPacketsReceived = 10;
    M::CameraStats stats;
    // This reading must survive at the front. Converting into the same record twice therefore adds
    // the readings twice unless the caller clears the lists in between.
    stats.cameraVoltages({0.5f});
    const M::TimeStamp* held = &stats.timeStamp();
    Translate::ToMgd(&native, stats);
    // Exact float comparison works because the values are copied without arithmetic.
    EXPECT_EQ(stats.cameraVoltages(), (std::vector<float>{0.5f, 3.3f, 5.0f, 12.0f}));
    // No current count was set, and the native default leaves this list empty.
    EXPECT_TRUE(stats.cameraCurrents().empty());
    EXPECT_EQ(&stats.timeStamp(), held);
    EXPECT_EQ(stats.timeStamp().seconds(), (int64_t{1} << 32) + 7);
    EXPECT_EQ(stats.timeStamp().microSeconds(), 999999u);
    EXPECT_TRUE(stats.cameraPowerUp());
    EXPECT_EQ(stats.numResendPacketsRequested(), 11u);
    EXPECT_EQ(stats.numResendPacketsReceived(), 10u);
}

TEST(StatisticsConversion, SecondsAbove32BitsSurviveBothWays) {
    Orlex::TimeStamp native;
    // The low 32 bits are all zero, so a conversion that kept only those would give 0.
    native.seconds = int64_t{5} << 33;
    M::TimeStamp ts;
    Translate::ToMgd(&native, ts);
    EXPECT_EQ(ts.seconds(), int64_t{5} << 33);
    Orlex::TimeStamp back;
    Translate::ToNative(ts, &back);
    EXPECT_EQ(back.seconds, int64_t{5} << 33);
}

// ---------------------------------------------------------------------------------------------
// GigE records

TEST(GigEConversion, StreamChannelAddressRoundTrip) {
    Orlex::GigEStreamChannel native;
    // The third octet is zero, so the length is passed explicitly; a string copy would stop there
    // and lose the last octet, 0x64 or 100.
    std::memcpy(native.destinationIpAddress.octets, "\xC0\xA8\x00\x64", 4);
    native.hostPort = 50000;
    M::GigEStreamChannel channel;
    Translate::ToMgd(&native, channel);
    ASSERT_TRUE(channel.destinationIpAddress().has_value());
    EXPECT_EQ(channel.destinationIpAddress()->ToString(), "192.168.0.100");
    Orlex::GigEStreamChannel back;
    Translate::ToNative(channel, &back);
    EXPECT_EQ(0, std::memcmp(back.destinationIpAddress.octets, "\xC0\xA8\x00\x64", 4));
    EXPECT_EQ(back.hostPort, 50000u);
}

TEST(GigEConversion, StreamChannelWithoutDestinationWritesNothing) {
    // A new channel has no destination address, which ToNative refuses instead of sending zeros.
    M::GigEStreamChannel channel;
    // A valid port, which must still not reach the native record when the address is refused.
    channel.hostPort(1234);
    InPlace<Orlex::GigEStreamChannel> native;
    EXPECT_THROW(Translate::ToNative(channel, native.get()), std::invalid_argument);
    EXPECT_EQ(native.bytes(), Bytes(28, kUntouched));
}

TEST(GigEConversion, ConfigurationSendsTheFixedWords) {
    M::GigEConfig config;
    // Only the flag is set; the two words checked below are supplied by the conversion.
    config.enablePacketResend(true);
    Orlex::GigEConfig native;
    Translate::ToNative(config, &native);
    const Bytes bytes = ToBytes(native);
    EXPECT_EQ(bytes[0], 1);
    // Starts at byte 4 and leaves bytes 1 to 3 after the flag unchecked. 0x20 0x4E reads as
    // 0x4E20, which is 20000.
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.end()),
              (Bytes{3, 0, 0, 0, 0x20, 0x4E, 0, 0}));  // 3 and 20000, little-endian
}

TEST(GigEConversion, PropertyFlagsReadSeparately) {
    // Two neighbouring flags with opposite values, so reading one in place of the other fails.
    Bytes bytes(20, 0);
    bytes[4] = 1;  // isReadable
    bytes[5] = 0;  // isWritable
    const auto native = FromBytes<Orlex::GigEProperty>(bytes);
    M::GigEProperty property;
    Translate::ToMgd(&native, property);
    EXPECT_TRUE(property.isReadable());
    EXPECT_FALSE(property.isWritable());
}

TEST(GigEConversion, ImageSettingsRoundTripReproducesTheFields) {
    Bytes bytes(sizeof(Orlex::GigEImageSettings), 0);
    // Every field gets a different value, so two that were swapped in one direction only would
    // show in the bytes.
    Put<uint32_t>(bytes, 0, 16);
    Put<uint32_t>(bytes, 4, 8);
    Put<uint32_t>(bytes, 8, 640);
    Put<uint32_t>(bytes, 12, 480);
    Put<uint32_t>(bytes, 16, 0x80000000u);  // Mono8
    const auto native = FromBytes<Orlex::GigEImageSettings>(bytes);
    M::GigEImageSettings settings;
    Translate::ToMgd(&native, settings);
    Orlex::GigEImageSettings back;
    Translate::ToNative(settings, &back);
    // Compares the complete record, so any bytes after the five words must come back as zero too.
    EXPECT_EQ(ToBytes(back), bytes);
}

// ---------------------------------------------------------------------------------------------
// System records

TEST(SystemConversion, AllZeroRecord) {
    // Built from zero bytes instead of the default constructor. Zero is a named value in both
    // enumerations below, so an unfilled record reads as an ordinary system and not as unknown.
    const auto native = FromBytes<Orlex::SystemInfo>(Bytes(sizeof(Orlex::SystemInfo), 0));
    M::SystemInfo info;
    // An empty native text must replace the old one, not leave it standing.
    info.osDescription("stale");
    Translate::ToMgd(&native, info);
    EXPECT_EQ(info.osType(), M::OSType::WindowsX86);
    EXPECT_EQ(info.byteOrder(), M::ByteOrder::LittleEndian);
    EXPECT_EQ(info.osDescription(), "");
    EXPECT_EQ(info.gpuDescription(), "");
    EXPECT_EQ(info.screenHeight(), 0u);
}

TEST(SystemConversion, VersionWords) {
    // Four different numbers in member order, so a swapped pair would show.
    Orlex::OrxVersion native{1, 2, 3, 4};
    M::OrxVersion version;
    Translate::ToMgd(&native, version);
    EXPECT_EQ(version.major(), 1u);
    EXPECT_EQ(version.minor(), 2u);
    EXPECT_EQ(version.type(), 3u);
    EXPECT_EQ(version.build(), 4u);
}

}  // namespace
