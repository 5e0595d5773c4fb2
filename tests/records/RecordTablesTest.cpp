// Every record family through the same table-driven checks: native bytes to public members,
// public members to native bytes, and the default constructors of both sides.

#include <cctype>
#include <typeinfo>

#include "tests/records/RecordTable.h"

namespace records_test {
namespace {

namespace M = OrlexManaged;

// Native enumeration defaults.
constexpr int64_t kUnknown = -1;
// The interface type's unknown value is 4 rather than -1. As a native default, PutNumber spreads
// it into bytes 04 00 00 00, whereas the -1 of driverType becomes four FF bytes.
constexpr int64_t kInterfaceUnknown = 4;
constexpr int64_t kPropertyUnspecified = 18;

// ---------------------------------------------------------------------------------------------
// Rows shared by more than one record

// Moves the rows of a nested record (built for the nested class) into the table of its owner:
// offsets shift by `base`, accessors go through `inner`, which returns the nested object.
template <typename Owner, typename Inner, typename Get>
void Nest(Table<Owner>& t, std::size_t base, Get inner, std::vector<Field<Inner>> rows) {
    // Number, boolean and text accessors are wrapped below and fixed rows need none, so nested
    // rows have to be of those kinds; an address row would arrive without its accessors.
    for (Field<Inner>& f : rows) {
        Field<Owner> out;
        out.name = f.name;
        // Nested rows count from the start of their own record. With base 3620, the keyword at 40
        // lands at 3660 and ends at 4172, where the nested reserved block starts.
        out.offset = base + f.offset;
        out.size = f.size;
        out.kind = f.kind;
        out.isFloat = f.isFloat;
        out.nativeDefault = f.nativeDefault;
        // The getters only read; the accessor path is the same for reading and writing.
        if (f.getBits) {
            // The inner accessor takes a non-const owner, hence the cast. CheckPublicDefaults
            // passes an object that really is const, so inner may do nothing but return the nested
            // object; changing the owner here would be undefined behaviour.
            out.getBits = [g = f.getBits, inner](const Owner& o) {
                return g(inner(const_cast<Owner&>(o)));
            };
            // The inner accessor has to return a reference into the owner, because the nested
            // setter binds to it and the written value must end up in the owner itself.
            out.setBits = [s = f.setBits, inner](Owner& o, uint64_t v) { s(inner(o), v); };
        }
        if (f.getText) {
            out.getText = [g = f.getText, inner](const Owner& o) {
                return g(inner(const_cast<Owner&>(o)));
            };
            out.setText = [s = f.setText, inner](Owner& o, std::string v) {
                s(inner(o), std::move(v));
            };
        }
        // Appending gives a nested row a new index, and the test patterns depend on the index.
        // nodeVendorId is row 0 in its own table but row 29 in the camera description, so the low
        // byte of its variant 0 pattern is 30 there instead of 1.
        t.fields.push_back(std::move(out));
    }
}

// The config ROM rows (alone at 0, inside a camera description at 3620).
std::vector<Field<M::ConfigROM>> ConfigROMRows() {
    using P = M::ConfigROM;
    // NUM takes a row's size from the return type of the public getter, not from the table. These
    // ten numbers fill bytes 0 to 39 only if each getter returns a 4-byte type; a type of another
    // width shows up in TableCoversRecord as an overlap or a hole.
    return {
        NUM(nodeVendorId, 0, 0),
        NUM(chipIdHi, 4, 0),
        NUM(chipIdLo, 8, 0),
        NUM(unitSpecId, 12, 0),
        NUM(unitSWVer, 16, 0),
        NUM(unitSubSWVer, 20, 0),
        NUM(vendorUniqueInfo0, 24, 0),
        NUM(vendorUniqueInfo1, 28, 0),
        NUM(vendorUniqueInfo2, 32, 0),
        NUM(vendorUniqueInfo3, 36, 0),
        TEXT(keyword, 40),
    };
}
// Starts where the 512-byte keyword ends (40 + 512 = 552) and runs to 616. It is kept apart from
// the rows because Nest shifts rows only; an owner has to shift this range itself.
constexpr std::pair<std::size_t, std::size_t> kConfigROMReserved = {552, 64};

// The time stamp rows (alone at 0, inside the camera statistics at 120).
std::vector<Field<M::TimeStamp>> TimeStampRows() {
    using P = M::TimeStamp;
    // The seconds take eight bytes, so microSeconds starts at 8; the four numbers after it take
    // four bytes each and end at 24.
    return {
        NUM(seconds, 0, 0),     NUM(microSeconds, 8, 0), NUM(cycleSeconds, 12, 0),
        NUM(cycleCount, 16, 0), NUM(cycleOffset, 20, 0),
    };
}
// Bytes 24 to 55, making the time stamp 56 bytes long. Inside the camera statistics it therefore
// ends at 120 + 56 = 176, where the resend counters begin.
constexpr std::pair<std::size_t, std::size_t> kTimeStampReserved = {24, 32};

// Image region and pixel format: Format7ImageSettings (after its mode) and GigEImageSettings.
template <typename P>
void AddImageRegion(Table<P>& t, std::size_t base) {
    // Five 4-byte numbers and a reserved block, 52 bytes from the base. The macros need the name
    // P, which here is the template parameter, so the same rows bind to whichever public class is
    // passed in.
    t.fields.push_back(NUM(offsetX, base + 0, 0));
    t.fields.push_back(NUM(offsetY, base + 4, 0));
    t.fields.push_back(NUM(width, base + 8, 0));
    t.fields.push_back(NUM(height, base + 12, 0));
    t.fields.push_back(NUM(pixelFormat, base + 16, 0));
    // The reserved block belongs to this helper, so callers must not list it again, or
    // TableCoversRecord reports an overlap.
    t.zeroRanges.push_back({base + 20, 32});
}

// Image size limits and steps: Format7Info (after its mode) and GigEImageSettingsInfo.
template <typename P>
void AddImageLimits(Table<P>& t, std::size_t base) {
    // Eight 4-byte numbers, 32 bytes from the base. No reserved block is added, because what
    // follows differs: Format7Info continues with packet sizes, while GigEImageSettingsInfo goes
    // straight to its reserved bytes.
    t.fields.push_back(NUM(maxWidth, base + 0, 0));
    t.fields.push_back(NUM(maxHeight, base + 4, 0));
    t.fields.push_back(NUM(offsetHStepSize, base + 8, 0));
    t.fields.push_back(NUM(offsetVStepSize, base + 12, 0));
    t.fields.push_back(NUM(imageHStepSize, base + 16, 0));
    t.fields.push_back(NUM(imageVStepSize, base + 20, 0));
    t.fields.push_back(NUM(pixelFormatBitField, base + 24, 0));
    t.fields.push_back(NUM(vendorPixelFormatBitField, base + 28, 0));
}

// ---------------------------------------------------------------------------------------------
// One case per record

struct ConfigROMCase {
    using Native = Orlex::ConfigROM;
    using Public = M::ConfigROM;
    // A case supplies the native type, the public type and Make(), which builds a fresh table with
    // offsets counted from the start of the native record. The typed tests rely on exactly these
    // three names.
    static Table<Public> Make() {
        Table<Public> t;
        t.fields = ConfigROMRows();
        t.zeroRanges.push_back(kConfigROMReserved);
        return t;
    }
};

struct CameraInfoCase {
    using Native = Orlex::CameraInfo;
    using Public = M::CameraInfo;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // The texts are byte arrays and need no alignment, so the first follows the boolean
        // directly at 13. Seven texts of 512 bytes then end at 3597. busNumber and nodeNumber are
        // two bytes wide, at 3608 and 3610.
        t.fields = {
            NUM(serialNumber, 0, 0),
            NUM(interfaceType, 4, kInterfaceUnknown),
            NUM(driverType, 8, kUnknown),
            BOOL(isColorCamera, 12, 0),
            TEXT(modelName, 13),
            TEXT(vendorName, 525),
            TEXT(sensorInfo, 1037),
            TEXT(sensorResolution, 1549),
            TEXT(driverName, 2061),
            TEXT(firmwareVersion, 2573),
            TEXT(firmwareBuildTime, 3085),
            NUM(maximumBusSpeed, 3600, kUnknown),
            NUM(bayerTileFormat, 3604, 0),
            NUM(busNumber, 3608, 0),
            NUM(nodeNumber, 3610, 0),
            NUM(pcieBusSpeed, 3612, kUnknown),
            NUM(iidcVersion, 3616, 0),
            NUM(gigEMajorVersion, 4236, 0),
            NUM(gigEMinorVersion, 4240, 0),
            TEXT(userDefinedName, 4244),
            TEXT(xmlURL1, 4756),
            TEXT(xmlURL2, 5268),
            ADDRESS(macAddress, 5780, 6),
            ADDRESS(ipAddress, 5786, 4),
            ADDRESS(subnetMask, 5790, 4),
            ADDRESS(defaultGateway, 5794, 4),
            NUM(ccpStatus, 5800, 0),
            NUM(applicationIPAddress, 5804, 0),
            NUM(applicationPort, 5808, 0),
        };
        // From the end of applicationPort (5808 + 4) to the end of the record at 5876.
        t.zeroRanges.push_back({5812, 64});
        // The config ROM fills the hole left between iidcVersion, which ends at 3620, and
        // gigEMajorVersion at 4236.
        Nest(
            t, 3620, [](P& p) -> M::ConfigROM& { return p.configROM(); }, ConfigROMRows());
        // Shifted by hand to 4172, since Nest does not touch ranges; its 64 bytes end exactly at
        // 4236.
        t.zeroRanges.push_back({3620 + kConfigROMReserved.first, kConfigROMReserved.second});
        // The first gap brings the numbers after the texts from 3597 up to 3600. The second
        // follows the addresses: 5780 plus 6 plus three times 4 is 5798, and ccpStatus starts at
        // 5800.
        t.gaps = {{3597, 3}, {5798, 2}};
        return t;
    }
};

struct PropertyInfoCase {
    using Native = Orlex::PropertyInfo;
    using Public = M::CameraPropertyInfo;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // The native constructor sets type to 18, but a new public object is expected to hold 0,
        // because publicDefaultsAreNativeDefaults stays false for this table.
        t.fields = {
            NUM(type, 0, kPropertyUnspecified),
            BOOL(present, 4, 0),
            BOOL(autoSupported, 5, 0),
            BOOL(manualSupported, 6, 0),
            BOOL(onOffSupported, 7, 0),
            BOOL(onePushSupported, 8, 0),
            BOOL(absValSupported, 9, 0),
            BOOL(readOutSupported, 10, 0),
            NUM(min, 12, 0),
            NUM(max, 16, 0),
            NUM(absMin, 20, 0),
            NUM(absMax, 24, 0),
            TEXT(units, 28),
            TEXT(unitAbbr, 540),
        };
        t.zeroRanges.push_back({1052, 32});
        // Seven one-byte booleans from 4 end at 11, one byte short of the alignment that min needs
        // at 12.
        t.gaps = {{11, 1}};
        return t;
    }
};

struct PropertyCase {
    using Native = Orlex::Property;
    using Public = M::CameraProperty;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {
            NUM(type, 0, kPropertyUnspecified),
            BOOL(present, 4, 0),
            BOOL(absControl, 5, 0),
            BOOL(onePush, 6, 0),
            BOOL(onOff, 7, 0),
            BOOL(autoManualMode, 8, 0),
            NUM(valueA, 12, 0),
            NUM(valueB, 16, 0),
            NUM(absValue, 20, 0),
        };
        t.zeroRanges.push_back({24, 32});
        // Five booleans from 4 end at 9, so three bytes are skipped before valueA at 12.
        t.gaps = {{9, 3}};
        return t;
    }
};

struct TriggerModeInfoCase {
    using Native = Orlex::TriggerModeInfo;
    using Public = M::TriggerModeInfo;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // softwareTriggerSupported sits between two 4-byte masks, which is why this record has a
        // second gap: 5 to 7 before sourceMask and 13 to 15 before modeMask.
        t.fields = {
            BOOL(present, 0, 0),
            BOOL(readOutSupported, 1, 0),
            BOOL(onOffSupported, 2, 0),
            BOOL(polaritySupported, 3, 0),
            BOOL(valueReadable, 4, 0),
            NUM(sourceMask, 8, 0),
            BOOL(softwareTriggerSupported, 12, 0),
            NUM(modeMask, 16, 0),
        };
        t.zeroRanges.push_back({20, 32});
        t.gaps = {{5, 3}, {13, 3}};
        return t;
    }
};

struct TriggerModeCase {
    using Native = Orlex::TriggerMode;
    using Public = M::TriggerMode;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {
            BOOL(onOff, 0, 0), NUM(polarity, 4, 0),   NUM(source, 8, 0),
            NUM(mode, 12, 0),  NUM(parameter, 16, 0),
        };
        t.zeroRanges.push_back({20, 32});
        // The lone boolean at 0 is padded up to polarity at 4.
        t.gaps = {{1, 3}};
        return t;
    }
};

struct StrobeInfoCase {
    using Native = Orlex::StrobeInfo;
    using Public = M::StrobeInfo;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // The four booleans fill bytes 4 to 7 completely, so minValue follows at 8 and the record
        // has no gap to list.
        t.fields = {
            NUM(source, 0, 0),          BOOL(present, 4, 0),           BOOL(readOutSupported, 5, 0),
            BOOL(onOffSupported, 6, 0), BOOL(polaritySupported, 7, 0), NUM(minValue, 8, 0),
            NUM(maxValue, 12, 0),
        };
        t.zeroRanges.push_back({16, 32});
        return t;
    }
};

struct StrobeControlCase {
    using Native = Orlex::StrobeControl;
    using Public = M::StrobeControl;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {
            NUM(source, 0, 0), BOOL(onOff, 4, 0),    NUM(polarity, 8, 0),
            NUM(delay, 12, 0), NUM(duration, 16, 0),
        };
        t.zeroRanges.push_back({20, 32});
        // A single boolean at 4 this time, padded up to polarity at 8.
        t.gaps = {{5, 3}};
        return t;
    }
};

struct LUTDataCase {
    using Native = Orlex::LUTData;
    using Public = M::LutData;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {
            BOOL(supported, 0, 0),  BOOL(enabled, 1, 0),       NUM(numBanks, 4, 0),
            NUM(numChannels, 8, 0), NUM(inputBitDepth, 12, 0), NUM(outputBitDepth, 16, 0),
            NUM(numEntries, 20, 0),
        };
        t.zeroRanges.push_back({24, 32});
        // Two booleans at the start, padded up to numBanks at 4.
        t.gaps = {{2, 2}};
        return t;
    }
};

struct Format7ImageSettingsCase {
    using Native = Orlex::Format7ImageSettings;
    using Public = M::Format7ImageSettings;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {NUM(mode, 0, 0)};
        // Must follow the assignment to fields, which would discard rows already added. With base
        // 4 the pixel format is at 20 and the reserved block covers 24 to 55.
        AddImageRegion(t, 4);
        return t;
    }
};

struct GigEImageSettingsCase {
    using Native = Orlex::GigEImageSettings;
    using Public = M::GigEImageSettings;
    static Table<Public> Make() {
        Table<Public> t;
        // The same rows without a mode in front: they start at 0, and each index is one lower than
        // in Format7ImageSettings, so the patterns differ as well.
        AddImageRegion(t, 0);
        return t;
    }
};

struct Format7InfoCase {
    using Native = Orlex::Format7Info;
    using Public = M::Format7Info;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {NUM(mode, 0, 0)};
        // The limits occupy 4 to 35, and the packet rows pushed next continue at 36 without a gap.
        AddImageLimits(t, 4);
        t.fields.push_back(NUM(packetSize, 36, 0));
        t.fields.push_back(NUM(minPacketSize, 40, 0));
        t.fields.push_back(NUM(maxPacketSize, 44, 0));
        t.fields.push_back(NUM(percentage, 48, 0));
        t.zeroRanges.push_back({52, 64});
        return t;
    }
};

struct GigEImageSettingsInfoCase {
    using Native = Orlex::GigEImageSettingsInfo;
    using Public = M::GigEImageSettingsInfo;
    static Table<Public> Make() {
        Table<Public> t;
        AddImageLimits(t, 0);
        // The limits end at 32 here, so the reserved block follows them directly.
        t.zeroRanges.push_back({32, 64});
        return t;
    }
};

struct Format7PacketInfoCase {
    using Native = Orlex::Format7PacketInfo;
    using Public = M::Format7PacketInfo;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {
            NUM(recommendedBytesPerPacket, 0, 0),
            NUM(maxBytesPerPacket, 4, 0),
            NUM(unitBytesPerPacket, 8, 0),
        };
        t.zeroRanges.push_back({12, 32});
        return t;
    }
};

struct OrxConfigCase {
    using Native = Orlex::OrxConfig;
    using Public = M::OrxConfig;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // Several defaults are not zero. The grabTimeout of -2 is expected in native memory as
        // bytes FE FF FF FF.
        t.fields = {
            NUM(numBuffers, 0, 0),
            NUM(numImageNotifications, 4, 0),
            NUM(minNumImageNotifications, 8, 0),
            NUM(grabTimeout, 12, -2),
            NUM(grabMode, 16, 2),
            BOOL(highPerformanceRetrieveBuffer, 20, 0),
            NUM(isochBusSpeed, 24, 13),
            NUM(asyncBusSpeed, 28, 13),
            NUM(bandwidthAllocation, 32, 3),
            NUM(registerTimeoutRetries, 36, 0),
            NUM(registerTimeout, 40, 0),
        };
        t.zeroRanges.push_back({44, 64});
        // Makes CheckPublicDefaults compare a new public object with the defaults above, cut to
        // the field's width: -2 in four bytes becomes 0xFFFFFFFE, the same bits ToBits gives for
        // the member. Without the flag the check would expect 0.
        t.publicDefaultsAreNativeDefaults = true;
        t.gaps = {{21, 3}};
        return t;
    }
};

struct EmbeddedImageInfoPropertyCase {
    using Native = Orlex::EmbeddedImageInfoProperty;
    using Public = M::EmbeddedImageInfoProperty;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // Two single bytes are the whole record, which is why ten of these pack into
        // EmbeddedImageInfo at steps of two.
        t.fields = {BOOL(available, 0, 0), BOOL(onOff, 1, 0)};
        return t;
    }
};

struct EmbeddedImageInfoCase {
    using Native = Orlex::EmbeddedImageInfo;
    using Public = M::EmbeddedImageInfo;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // The order of the rows matters. The available flags have even indexes and the onOff flags
        // odd ones, so BoolByte gives the two flags of a pair opposite values in both variants (0
        // and 2, then 0xFF and 0), and a conversion that swaps them fails.
        t.fields = {
            BOOL(timestamp().available, 0, 0),      BOOL(timestamp().onOff, 1, 0),
            BOOL(gain().available, 2, 0),           BOOL(gain().onOff, 3, 0),
            BOOL(shutter().available, 4, 0),        BOOL(shutter().onOff, 5, 0),
            BOOL(brightness().available, 6, 0),     BOOL(brightness().onOff, 7, 0),
            BOOL(exposure().available, 8, 0),       BOOL(exposure().onOff, 9, 0),
            BOOL(whiteBalance().available, 10, 0),  BOOL(whiteBalance().onOff, 11, 0),
            BOOL(frameCounter().available, 12, 0),  BOOL(frameCounter().onOff, 13, 0),
            BOOL(strobePattern().available, 14, 0), BOOL(strobePattern().onOff, 15, 0),
            BOOL(GPIOPinState().available, 16, 0),  BOOL(GPIOPinState().onOff, 17, 0),
            BOOL(ROIPosition().available, 18, 0),   BOOL(ROIPosition().onOff, 19, 0),
        };
        return t;
    }
};

struct ImageMetadataCase {
    using Native = Orlex::ImageMetadata;
    using Public = M::ImageMetadata;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {
            NUM(embeddedTimeStamp, 0, 0),     NUM(embeddedGain, 4, 0),
            NUM(embeddedShutter, 8, 0),       NUM(embeddedBrightness, 12, 0),
            NUM(embeddedExposure, 16, 0),     NUM(embeddedWhiteBalance, 20, 0),
            NUM(embeddedFrameCounter, 24, 0), NUM(embeddedStrobePattern, 28, 0),
            NUM(embeddedGPIOPinState, 32, 0), NUM(embeddedROIPosition, 36, 0),
        };
        // Ten 4-byte numbers end at 40, and the reserved block takes the record to 164 bytes.
        t.zeroRanges.push_back({40, 124});
        return t;
    }
};

struct TimeStampCase {
    using Native = Orlex::TimeStamp;
    using Public = M::TimeStamp;
    static Table<Public> Make() {
        Table<Public> t;
        // Used at base 0 as they are; CameraStatsCase shifts the same rows to 120.
        t.fields = TimeStampRows();
        t.zeroRanges.push_back(kTimeStampReserved);
        return t;
    }
};

struct CameraStatsCase {
    using Native = Orlex::CameraStats;
    using Public = M::CameraStats;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // The offsets jump from 28 to 64 and from 68 to 100 because a 32-byte reading array stands
        // before each of the two counts. The native constructor leaves the last two counters
        // unset, so the defaults check expects them to keep the 0xA5 filler.
        t.fields = {
            NUM(imageDropped, 0, 0),
            NUM(imageCorrupt, 4, 0),
            NUM(imageXmitFailed, 8, 0),
            NUM(imageDriverDropped, 12, 0),
            NUM(regReadFailed, 16, 0),
            NUM(regWriteFailed, 20, 0),
            NUM(portErrors, 24, 0),
            BOOL(cameraPowerUp, 28, 0),
            NUM(numVoltages, 64, 0),
            NUM(numCurrents, 100, 0),
            NUM(temperature, 104, 0),
            NUM(timeSinceInitialization, 108, 0),
            NUM(timeSinceBusReset, 112, 0),
            NUM(numResendPacketsRequested, 176, UNSET),
            NUM(numResendPacketsReceived, 180, UNSET),
        };
        // The reading arrays (their conversion is checked on its own) and the reserved block.
        t.zeroRanges = {{32, 32}, {68, 32}, {184, 64}};
        // The time stamp rows fill the hole between timeSinceBusReset and the resend counters.
        Nest(
            t, 120, [](P& p) -> M::TimeStamp& { return p.timeStamp(); }, TimeStampRows());
        // Has to come after the assignment to zeroRanges, which would otherwise drop this entry.
        // The range covers 144 to 175.
        t.zeroRanges.push_back({120 + kTimeStampReserved.first, kTimeStampReserved.second});
        // timeSinceBusReset ends at 116, but the time stamp begins with an 8-byte number and so
        // starts at 120, the next multiple of eight.
        t.gaps = {{29, 3}, {116, 4}};
        return t;
    }
};

struct GigEPropertyCase {
    using Native = Orlex::GigEProperty;
    using Public = M::GigEProperty;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // The native constructor sets none of these, so after construction the listed bytes must
        // still hold the filler the memory had before.
        t.fields = {
            NUM(propType, 0, UNSET), BOOL(isReadable, 4, UNSET), BOOL(isWritable, 5, UNSET),
            NUM(min, 8, UNSET),      NUM(max, 12, UNSET),        NUM(value, 16, UNSET),
        };
        t.gaps = {{6, 2}};
        return t;
    }
};

struct GigEStreamChannelCase {
    using Native = Orlex::GigEStreamChannel;
    using Public = M::GigEStreamChannel;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {
            NUM(networkInterfaceIndex, 0, 0), NUM(hostPort, 4, 0),
            BOOL(doNotFragment, 8, 0),        NUM(packetSize, 12, 0),
            NUM(interPacketDelay, 16, 0),     ADDRESS(destinationIpAddress, 20, 4),
            NUM(sourcePort, 24, 0),
        };
        t.gaps = {{9, 3}};
        return t;
    }
};

struct GigEConfigCase {
    using Native = Orlex::GigEConfig;
    using Public = M::GigEConfig;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // The two fixed rows have no public member. They keep the table complete and check the
        // native defaults (20000 is expected as bytes 20 4E 00 00), while
        // PublicToNativeWritesListedBytesOnly expects bytes 4 to 11 to stay as they were.
        t.fields = {
            BOOL(enablePacketResend, 0, 0),
            FIXED("word at 4", 4, 4, 3),
            FIXED("word at 8", 8, 4, 20000),
        };
        t.gaps = {{1, 3}};
        return t;
    }
};

struct SystemInfoCase {
    using Native = Orlex::SystemInfo;
    using Public = M::SystemInfo;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        t.fields = {
            NUM(osType, 0, UNSET),          TEXT(osDescription, 4),
            NUM(byteOrder, 516, UNSET),     NUM(systemMemorySize, 520, UNSET),
            TEXT(cpuDescription, 524),      NUM(numCpuCores, 1036, UNSET),
            TEXT(driverList, 1040),         TEXT(libraryList, 1552),
            TEXT(gpuDescription, 2064),     NUM(screenWidth, 2576, UNSET),
            NUM(screenHeight, 2580, UNSET),
        };
        // TEXT takes no default argument and MakeText records 0, which would make the defaults
        // check expect zeroed texts. The loop has to run after all rows are in place.
        for (auto& f : t.fields) {
            f.nativeDefault = std::nullopt;  // no defaults at all, texts included
        }
        // Listed as unset rather than zero: the bytes count as covered, but the defaults check
        // expects the filler in them instead of zeros.
        t.unsetRanges.push_back({2584, 64});
        return t;
    }
};

struct OrxVersionCase {
    using Native = Orlex::OrxVersion;
    using Public = M::OrxVersion;
    static Table<Public> Make() {
        using P = Public;
        Table<P> t;
        // Four 4-byte numbers and nothing else, so the record needs no reserved, unset or gap
        // ranges.
        t.fields = {
            NUM(major, 0, UNSET),
            NUM(minor, 4, UNSET),
            NUM(type, 8, UNSET),
            NUM(build, 12, UNSET),
        };
        return t;
    }
};

// ---------------------------------------------------------------------------------------------

template <typename Case>
class RecordTableTest : public ::testing::Test {};

using Cases =
    ::testing::Types<ConfigROMCase, CameraInfoCase, PropertyInfoCase, PropertyCase,
                     TriggerModeInfoCase, TriggerModeCase, StrobeInfoCase, StrobeControlCase,
                     LUTDataCase, Format7ImageSettingsCase, GigEImageSettingsCase, Format7InfoCase,
                     GigEImageSettingsInfoCase, Format7PacketInfoCase, OrxConfigCase,
                     EmbeddedImageInfoPropertyCase, EmbeddedImageInfoCase, ImageMetadataCase,
                     TimeStampCase, CameraStatsCase, GigEPropertyCase, GigEStreamChannelCase,
                     GigEConfigCase, SystemInfoCase, OrxVersionCase>;

class CaseNames {
  public:
    // GoogleTest calls this for each type in the list to name its test suite. The name comes from
    // the native record, which sits directly in the Orlex namespace, so N5Orlex10CameraInfoE is
    // cut to 10CameraInfoE and then to CameraInfo.
    template <typename T>
    static std::string GetName(int) {
        std::string name = typeid(typename T::Native).name();
        // Mangled "N5Orlex<len><Name>E": keep the record name.
        const auto pos = name.find("Orlex");
        name = name.substr(pos + 5);
        // Removes the length prefix. An identifier cannot start with a digit, so the loop stops at
        // the first character of the record's name.
        while (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) {
            name.erase(0, 1);
        }
        // Drops a single E, the one closing the nested name; an E that belongs to the record's own
        // name stays.
        if (!name.empty() && name.back() == 'E') {
            name.pop_back();
        }
        return name;
    }
};

// Gives suites such as RecordTableTest/CameraInfo instead of a bare index, so a failure or a
// filter names the record.
TYPED_TEST_SUITE(RecordTableTest, Cases, CaseNames);

// True when a call of ToNative with these argument types compiles. The call is not executed, so
// the answer is known at compile time.
template <typename N, typename P>
concept HasToNative = requires(const P& mgd, N* native) {
    OrlexManaged::Translate::ToNative(mgd, native);
};

// The table accounts for every byte of the record exactly once (fields, reserved blocks and
// gaps), so a field missing from the table shows up here.
TYPED_TEST(RecordTableTest, TableCoversRecord) {
    using N = typename TypeParam::Native;
    const auto table = TypeParam::Make();
    // One entry per byte of the record: -1 while unclaimed, the row's index once a field claims
    // it, -2 once a range does.
    std::vector<int> owner(sizeof(N), -1);
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const auto& f = table.fields[i];
        // Checked before the loop because the loop writes to owner by offset; a row reaching past
        // the record would write outside the vector.
        ASSERT_LE(f.offset + f.size, sizeof(N)) << f.name;
        for (std::size_t b = f.offset; b < f.offset + f.size; ++b) {
            ASSERT_EQ(owner[b], -1) << f.name << " overlaps at " << b;
            owner[b] = static_cast<int>(i);
        }
    }
    // The three lists have the same type, so the braces copy them into a temporary list that lives
    // as long as the loop.
    for (const auto& ranges : {table.zeroRanges, table.unsetRanges, table.gaps}) {
        for (const auto& [offset, size] : ranges) {
            for (std::size_t b = offset; b < offset + size; ++b) {
                ASSERT_EQ(owner[b], -1) << "range overlaps at " << b;
                owner[b] = -2;
            }
        }
    }
    // Catches bytes that no row mentions, for instance when the native record grows at its end and
    // the table does not.
    for (std::size_t b = 0; b < sizeof(N); ++b) {
        ASSERT_NE(owner[b], -1) << "byte " << b << " is in no row of the table";
    }
}

TYPED_TEST(RecordTableTest, NativeToPublicReadsEveryField) {
    using N = typename TypeParam::Native;
    using P = typename TypeParam::Public;
    const auto table = TypeParam::Make();
    // Both variants are needed to show that a member follows its field. A 4-byte number in row 0
    // reads 0x83323101 in the first and 0x83323141 in the second, so a constant or stale value
    // cannot match both.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        // A failed assertion inside the helper leaves only the helper, so the other variant still
        // runs. N is named explicitly because the table's type carries just the public class.
        CheckToMgd<N, P>(table, variant);
    }
}

TYPED_TEST(RecordTableTest, NativeDefaultConstructor) {
    // The record is constructed over memory filled with 0xA5, so a zero found there was written by
    // the constructor and not left over from the memory.
    CheckNativeDefaults<typename TypeParam::Native>(TypeParam::Make());
}

TYPED_TEST(RecordTableTest, PublicConstructor) {
    // Addresses differ between the two sides: the native default is all zero bytes, while a new
    // public object holds no address.
    CheckPublicDefaults(TypeParam::Make());
}

// The records that also travel from the application to the device library.
template <typename Case>
class RecordToNativeTest : public ::testing::Test {};

using BothWays =
    ::testing::Types<PropertyInfoCase, PropertyCase, TriggerModeInfoCase, TriggerModeCase,
                     StrobeInfoCase, StrobeControlCase, LUTDataCase, Format7ImageSettingsCase,
                     GigEImageSettingsCase, Format7InfoCase, GigEImageSettingsInfoCase,
                     Format7PacketInfoCase, OrxConfigCase, EmbeddedImageInfoPropertyCase,
                     EmbeddedImageInfoCase, ImageMetadataCase, TimeStampCase, GigEPropertyCase,
                     GigEStreamChannelCase, GigEConfigCase>;
// These twenty records and the five refused by the assertions at the end make up the full list in
// Cases. Giving a record a ToNative conversion, or taking one away, means changing both places.
TYPED_TEST_SUITE(RecordToNativeTest, BothWays, CaseNames);

TYPED_TEST(RecordToNativeTest, PublicToNativeWritesListedBytesOnly) {
    using N = typename TypeParam::Native;
    using P = typename TypeParam::Public;
    const auto table = TypeParam::Make();
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        // The helper refills the native memory with 0xA5 after construction, so even the
        // constructor's zeros in reserved blocks are gone, and a conversion that writes there is
        // noticed. Booleans come back normalised: a pattern byte of 2 sets the member to true,
        // which must be written as 1.
        CheckToNative<N, P>(table, variant);
    }
}

// Nothing sends these to the device library, so there is no conversion that could.
static_assert(!HasToNative<Orlex::CameraInfo, OrlexManaged::CameraInfo>);
static_assert(!HasToNative<Orlex::ConfigROM, OrlexManaged::ConfigROM>);
// Concerns the statistics as a whole; the TimeStamp nested in them does have a conversion of its
// own and is in BothWays.
static_assert(!HasToNative<Orlex::CameraStats, OrlexManaged::CameraStats>);
static_assert(!HasToNative<Orlex::SystemInfo, OrlexManaged::SystemInfo>);
static_assert(!HasToNative<Orlex::OrxVersion, OrlexManaged::OrxVersion>);
// The counterpart to the refusals above: it shows that the concept can be satisfied, so they do
// not hold merely because the tested expression never compiles.
static_assert(HasToNative<Orlex::OrxConfig, OrlexManaged::OrxConfig>);

}  // namespace
}  // namespace records_test
