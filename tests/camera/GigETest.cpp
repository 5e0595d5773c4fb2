// GigE cameras through the wrapper, the device library and the simulated GigE camera: the
// bootstrap registers against the GigE Vision offsets and the CameraSpec, texts and the
// device description through GVCP memory, the command and status registers in the GVCP address
// space, the GigE properties over their registers, stream channels, the memory length rule,
// refusals and injected faults.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include <Orlex/Camera.h>
#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

#include "bus/src/GuidConversion.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Throws.h"

namespace {

namespace M = OrlexManaged;
namespace Sim = Orlex::Simulation;
using orlex_test::Throws;

// The simulation hands out native guids while the wrapper's calls take managed ones. The wrapper's
// own conversion is used, so every connection in these tests depends on it as well.
M::ManagedVelGuid ToManaged(const Orlex::VelGuid& g) {
    M::ManagedVelGuid m;
    M::detail::ConvertToManagedGuid(&g, &m);
    return m;
}

// Tests that plug further cameras add 1 or 2 to this number, which keeps the serials on the bus
// distinct. The text register test spells it out as "7710001", so the two must change together.
constexpr uint32_t kSerial = 7710001;

Sim::CameraSpec GigESpec(uint32_t serial = kSerial) {
    Sim::CameraSpec spec;
    spec.serialNumber = serial;
    spec.interfaceType = Orlex::InterfaceType::GigE;
    spec.modelName = "Orlex Sim GigE 20x6";
    spec.vendorName = "Orlex Imaging";
    spec.sensorInfo = "Simulated CMOS, GigE Vision";
    spec.firmwareVersion = "2.1.0";
    spec.width = 20;
    spec.height = 6;
    // With manual pacing the tests ask for frames through ProduceFrames, so they can rely on exact
    // frame counts and block ids.
    spec.pacing = Sim::StreamPacing::Manual;
    spec.macAddress = {0x02, 0x4f, 0x52, 0xaa, 0xbb, 0xcc};
    spec.ipAddress = {192, 0, 2, 10};
    spec.subnetMask = {255, 255, 255, 0};
    spec.defaultGateway = {192, 0, 2, 1};
    return spec;
}

// Each test starts with one simulated camera plugged in and connected. Calls to the simulation
// take the native guid as it is, calls to the wrapper take it through ToManaged.
class GigE : public orlex_test::SimFixture {
  protected:
    void SetUp() override {
        // The base fixture is set up before the camera is plugged in, and TearDown runs the other
        // way round: disconnect first, then the base.
        SimFixture::SetUp();
        guid = Sim::PlugCamera(GigESpec());
        camera.Connect(ToManaged(guid));
    }
    void TearDown() override {
        // Some control tests have already disconnected the camera when they end, so this can be
        // the second Disconnect in a row and must do no harm then.
        camera.Disconnect();
        SimFixture::TearDown();
    }

    // The buffer starts as zeros and the camera fills whole words, so a size that is not a
    // multiple of 4 comes back with zeros in its last bytes. Callers round the size up when those
    // bytes matter.
    std::vector<uint8_t> Memory(uint32_t address, size_t size) {
        std::vector<uint8_t> bytes(size);
        camera.ReadGVCPMemory(address, bytes);
        return bytes;
    }

    // The binning test replaces this guid for each of its cases, so code that needs the camera
    // should read it at the time of the call and not keep a copy.
    Orlex::VelGuid guid;
    M::ManagedGigECamera camera;
};

TEST_F(GigE, BootstrapRegistersAtTheStandardOffsetsDescribeTheCamera) {
    struct Case {
        uint32_t address;
        uint32_t value;
        const char* what;
    };
    // Several values are sums of bits. 0x400005DC is the do-not-fragment bit 0x40000000 plus
    // 0x5DC, which is 1500. The interface capability 7 has all three address methods, while the
    // configuration 6 leaves out the lowest bit, persistent IP. These are the values of a freshly
    // connected camera, so nothing may be written before the loop.
    const Case cases[] = {
        {0x0000, 0x00020000, "version 2.0"},
        {0x0004, 0x80000001, "device mode: big-endian, transmitter, UTF-8"},
        {0x0008, 0x0000024f, "MAC high"},
        {0x000C, 0x52aabbcc, "MAC low"},
        {0x0010, 0x00000007, "network interface capability: LLA, DHCP, persistent IP"},
        {0x0014, 0x00000006, "network interface configuration: LLA, DHCP"},
        {0x0024, 0xC000020A, "current IP 192.0.2.10"},
        {0x0034, 0xFFFFFF00, "current subnet mask"},
        {0x0044, 0xC0000201, "current gateway 192.0.2.1"},
        {0x0600, 1, "network interfaces"},
        {0x064C, 0, "persistent IP"},
        {0x065C, 0, "persistent mask"},
        {0x066C, 0, "persistent gateway"},
        {0x0670, 1000, "link speed"},
        {0x0900, 1, "message channels"},
        {0x0904, 1, "stream channels"},
        {0x092C, 0x80000000, "GVSP capability: SCSP"},
        {0x0934, 0xF0000003, "GVCP capability: UN SN HD LS, PACKETRESEND WRITEMEM"},
        {0x0938, 3000, "heartbeat timeout"},
        {0x093C, 0, "timestamp frequency high"},
        {0x0940, 1000000000, "timestamp frequency low: 1 GHz"},
        {0x0954, 0, "GVCP configuration: heartbeat on"},
        {0x0B00, 0, "message channel port"},
        {0x0B10, 0, "message channel destination"},
        {0x0D00, 0, "SCP0"},
        {0x0D04, 0x400005DC, "SCPS0: do not fragment, 1500 bytes"},
        {0x0D08, 0, "SCPD0"},
        {0x0D18, 0, "SCDA0"},
        {0x0D1C, 0xC000, "SCSP0"},
        {0x0D24, 0, "SCCFG0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(camera.ReadGVCPRegister(c.address), c.value)
            << std::hex << c.address << " " << c.what;
    }
    // A register read is the numeric value of the wire's big-endian bytes.
    EXPECT_EQ(Memory(0x0008, 8), (std::vector<uint8_t>{0, 0, 0x02, 0x4f, 0x52, 0xaa, 0xbb, 0xcc}));
}

// The fields have fixed sizes and the texts are shorter, so the whole field is compared: this
// catches a wrong text as well as stray bytes after it.
TEST_F(GigE, TextRegistersThroughGvcpMemoryAreTheSpecTextsNulPadded) {
    struct Case {
        uint32_t address;
        size_t size;
        std::string text;
    };
    const Case cases[] = {
        {0x0048, 32, "Orlex Imaging"}, {0x0068, 32, "Orlex Sim GigE 20x6"},
        {0x0088, 32, "2.1.0"},         {0x00A8, 48, "Simulated CMOS, GigE Vision"},
        {0x00D8, 16, "7710001"},       {0x00E8, 16, ""},
    };
    for (const Case& c : cases) {
        // Every text in the table has to fit its field, since the copy below writes the text's
        // full length into a buffer of the field's size.
        std::vector<uint8_t> expected(c.size, 0);
        std::memcpy(expected.data(), c.text.data(), c.text.size());
        EXPECT_EQ(Memory(c.address, c.size), expected) << c.text;
    }
    // The first character is the top byte of the word: 0x4F is 'O' and 0x65, the lowest byte, is
    // 'e'.
    EXPECT_EQ(camera.ReadGVCPRegister(0x0048), 0x4F726C65u);  // "Orle"
}

// The URL has the form "Local:name;address;length" with both numbers in hexadecimal. The test
// takes it apart, then reads the description from the address and length it found there.
TEST_F(GigE, TheFirstUrlLocatesTheUncompressedDeviceDescription) {
    const std::vector<uint8_t> urlBytes = Memory(0x0200, 512);
    // The string ends at the first NUL, so the padding of the 512-byte field does not get into it.
    const std::string url(reinterpret_cast<const char*>(urlBytes.data()));
    ASSERT_EQ(url.rfind("Local:", 0), 0u) << url;
    // If there is no semicolon at all, a is npos and a + 1 wraps round to 0, so the second search
    // fails as well. The check on b therefore covers both separators.
    const size_t a = url.find(';'), b = url.find(';', a + 1);
    ASSERT_NE(b, std::string::npos) << url;
    // The 6 skips "Local:", so the file name runs from there to the first semicolon.
    EXPECT_EQ(url.substr(6, a - 6), "Orlex_Sim.xml");  // .xml: not zipped
    const uint32_t address = std::stoul(url.substr(a + 1, b - a - 1), nullptr, 16);
    const uint32_t length = std::stoul(url.substr(b + 1), nullptr, 16);
    EXPECT_EQ(address, 0x10000u);
    ASSERT_GT(length, 100u);
    EXPECT_EQ(Memory(0x0400, 512), std::vector<uint8_t>(512, 0)) << "no second URL";

    // The length is rounded up to whole words because a read fills only those, and two more words
    // are added to see what follows the file. A length of 101 would give 104 + 8 = 112 bytes.
    const std::vector<uint8_t> bytes = Memory(address, (length + 3) / 4 * 4 + 8);
    const std::string xml(bytes.begin(), bytes.begin() + length);
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("<RegisterDescription ModelName=\"Orlex Sim GigE 20x6\""),
              std::string::npos);
    EXPECT_NE(xml.find("<MaskedIntReg Name=\"GevSCPSPacketSizeReg\">\n    <Address>0xD04"),
              std::string::npos);
    // This is offset 0x81C, the register behind the Shutter property, at its place in the GVCP
    // space: 0xF0F00000 + 0x81C.
    EXPECT_NE(xml.find("<Address>0xF0F0081C</Address>"), std::string::npos) << "ExposureTime";
    EXPECT_NE(xml.find("<Value>20</Value>"), std::string::npos) << "Width";
    // The closing tag has 22 characters and the line feed makes 23. The text must end right there,
    // so a length that is too long or too short shows up here.
    EXPECT_EQ(xml.substr(xml.size() - 23), "</RegisterDescription>\n");
    // The bytes checked are the up to three that pad the last word and the eight read beyond it.
    for (size_t i = length; i < bytes.size(); ++i) {
        EXPECT_EQ(bytes[i], 0) << "past the file at " << i;
    }
}

TEST_F(GigE, CommandRegistersSitAtF0F00000InTheGvcpSpace) {
    for (uint32_t offset : {0x400u, 0x404u, 0x51Cu, 0x800u, 0x81Cu, 0x820u, 0x830u}) {
        // The same register is read by two routes: ReadRegister takes the bare offset,
        // ReadGVCPRegister the full address.
        EXPECT_EQ(camera.ReadRegister(offset), camera.ReadGVCPRegister(0xF0F00000 + offset))
            << std::hex << offset;
    }
    M::CameraProperty shutter = camera.GetProperty(M::PropertyType::Shutter);
    // Absolute control is switched off so that the integer value A is what sets the register's low
    // 12 bits.
    shutter.absControl(false);
    // Adding 3 to the current value makes sure the check below cannot pass on what the register
    // held before.
    shutter.valueA(shutter.valueA() + 3);
    camera.SetProperty(shutter);
    EXPECT_EQ(camera.ReadGVCPRegister(0xF0F0081C) & 0xFFF, shutter.valueA());

    const uint32_t gain = camera.ReadGVCPRegister(0xF0F00820);
    // Just the low 12 bits, which hold the value, are replaced. The upper bits are written back as
    // they were read, so the property's mode flags do not change along with it.
    camera.WriteGVCPRegister(0xF0F00820, (gain & ~0xFFFu) | 5);
    EXPECT_EQ(camera.GetProperty(M::PropertyType::Gain).valueA(), 5u);
    EXPECT_EQ(camera.ReadRegister(0x820) & 0xFFF, 5u);
}

// Each case goes from the property to the register and back through the property. The writes after
// the loop start from the register, so an error that cancels itself out in one direction would
// still be seen.
TEST_F(GigE, GigEPropertiesMapToTheirRegistersBothWays) {
    struct Case {
        M::GigEPropertyType type;
        uint32_t min, max;
        uint32_t value;
        uint32_t address;
        uint32_t registerValue;  // after SetGigEProperty(value)
    };
    // The heartbeat is inverted between the two views: bit 0 of 0x0954 disables it, so the
    // property value 0 stores 1 and the value 1 stores 0. A packet size goes in the low bits and
    // keeps the do-not-fragment bit: 9000 is 0x2328 and gives 0x40002328. The rows share one
    // camera, and the second row turns the heartbeat back on after the first.
    const Case cases[] = {
        {M::GigEPropertyType::Heartbeat, 0, 1, 0, 0x0954, 0x00000001},
        {M::GigEPropertyType::Heartbeat, 0, 1, 1, 0x0954, 0x00000000},
        {M::GigEPropertyType::HeartbeatTimeout, 500, 600000, 5000, 0x0938, 5000},
        {M::GigEPropertyType::PacketSize, 576, 9000, 9000, 0x0D04, 0x40002328},
        {M::GigEPropertyType::PacketSize, 576, 9000, 576, 0x0D04, 0x40000240},
        {M::GigEPropertyType::PacketDelay, 0, 1000000, 2500, 0x0D08, 2500},
    };
    for (const Case& c : cases) {
        M::GigEProperty p = camera.GetGigEProperty(c.type);
        EXPECT_TRUE(p.isReadable());
        EXPECT_TRUE(p.isWritable());
        EXPECT_EQ(p.min(), c.min);
        EXPECT_EQ(p.max(), c.max);
        p.value(c.value);
        // The record that is set is the one just read, with a new value.
        camera.SetGigEProperty(p);
        EXPECT_EQ(camera.ReadGVCPRegister(c.address), c.registerValue)
            << static_cast<int>(c.type) << " " << c.value;
        EXPECT_EQ(camera.GetGigEProperty(c.type).value(), c.value);
    }
    // And from the registers to the properties.
    camera.WriteGVCPRegister(0x0938, 7000);
    EXPECT_EQ(camera.GetGigEProperty(M::GigEPropertyType::HeartbeatTimeout).value(), 7000u);
    camera.WriteGVCPRegister(0x0954, 1);
    EXPECT_EQ(camera.GetGigEProperty(M::GigEPropertyType::Heartbeat).value(), 0u);
    camera.WriteGVCPRegister(0x0D04, 0x80000000u | 4000);  // fire test bit, 4000 bytes
    // The property shows the size bits alone: the register now holds 0x80000FA0, and 0xFA0 is
    // 4000.
    EXPECT_EQ(camera.GetGigEProperty(M::GigEPropertyType::PacketSize).value(), 4000u);
    camera.WriteGVCPRegister(0x0D08, 123);
    EXPECT_EQ(camera.GetGigEProperty(M::GigEPropertyType::PacketDelay).value(), 123u);
}

// The numeric cases lie one step outside the ranges that the previous test reads as min and max,
// such as 499 and 600001 for the range 500 to 600000.
TEST_F(GigE, GigEPropertyValuesOutOfRangeAreRefusedAndChangeNothing) {
    struct Case {
        M::GigEPropertyType type;
        uint32_t value;
        uint32_t address;
    };
    const Case cases[] = {
        {M::GigEPropertyType::Heartbeat, 2, 0x0954},
        {M::GigEPropertyType::HeartbeatTimeout, 499, 0x0938},
        {M::GigEPropertyType::HeartbeatTimeout, 600001, 0x0938},
        {M::GigEPropertyType::PacketSize, 575, 0x0D04},
        {M::GigEPropertyType::PacketSize, 9001, 0x0D04},
        {M::GigEPropertyType::PacketDelay, 1000001, 0x0D08},
    };
    for (const Case& c : cases) {
        const uint32_t before = camera.ReadGVCPRegister(c.address);
        // The record is filled with a type and a value and nothing else. Its own min and max say
        // nothing useful, so the refusal must come from the limits known to the library or the
        // camera.
        M::GigEProperty p;
        p.propType(c.type);
        p.value(c.value);
        EXPECT_EQ(Throws([&] { camera.SetGigEProperty(p); }).Type(), M::ErrorType::InvalidParameter)
            << c.value;
        EXPECT_EQ(camera.ReadGVCPRegister(c.address), before);
    }
    // The type is checked as well as the value: the number 4 stands for no GigE property and is
    // refused on a read.
    EXPECT_EQ(Throws([&] { camera.GetGigEProperty(static_cast<M::GigEPropertyType>(4)); }).Type(),
              M::ErrorType::InvalidParameter);
}

// The addresses cover fixed bootstrap values, texts, the URL, the stream source port and the first
// word of the description itself.
TEST_F(GigE, ReadOnlyRegistersAndTheDescriptionRefuseWrites) {
    for (uint32_t address :
         {0x0000u, 0x0008u, 0x0024u, 0x0048u, 0x00D8u, 0x0200u, 0x0904u, 0x0D1Cu, 0x10000u}) {
        // The value is read before and after the attempt, so a write that reports an error but
        // still goes through would be noticed.
        const uint32_t before = camera.ReadGVCPRegister(address);
        const M::OrxException e = Throws([&] { camera.WriteGVCPRegister(address, 0x12345678); });
        EXPECT_EQ(e.Type(), M::ErrorType::WriteRegisterFailed) << std::hex << address;
        EXPECT_EQ(camera.ReadGVCPRegister(address), before) << std::hex << address;
    }
    // A stream packet size the camera cannot send is refused by the camera itself.
    EXPECT_EQ(Throws([&] { camera.WriteGVCPRegister(0x0D04, 100); }).Type(),
              M::ErrorType::WriteRegisterFailed);
    // A heartbeat timeout below the least the camera takes becomes that least.
    camera.WriteGVCPRegister(0x0938, 10);
    // This differs from the property call: SetGigEProperty refuses 499 with InvalidParameter,
    // while a plain register write of 10 succeeds and is raised to 500.
    EXPECT_EQ(camera.ReadGVCPRegister(0x0938), 500u);
}

TEST_F(GigE, UserNameAndPersistentAddressesAreWritable) {
    // The name is padded to 8 bytes, two whole words, because bytes beyond the last whole word
    // would not be written.
    const std::vector<uint8_t> name = {'l', 'i', 'n', 'e', ' ', '3', 0, 0};
    camera.WriteGVCPMemory(0x00E8, name);
    EXPECT_EQ(Memory(0x00E8, 8), name);
    camera.WriteGVCPRegisterBlock(0x064C, std::vector<uint32_t>{0xC0000263});
    camera.WriteGVCPRegister(0x065C, 0xFFFFFF00);
    // Three words from 0x064C reach up to 0x0654. The mask at 0x065C lies 16 bytes on and is
    // therefore read on its own.
    std::vector<uint32_t> block(3);
    camera.ReadGVCPRegisterBlock(0x064C, block);
    EXPECT_EQ(block[0], 0xC0000263u);
    EXPECT_EQ(camera.ReadGVCPRegister(0x065C), 0xFFFFFF00u);
    // The current address is not the persistent one until the camera takes it.
    EXPECT_EQ(camera.ReadGVCPRegister(0x0024), 0xC000020Au);
}

TEST_F(GigE, TimestampLatchAndReset) {
    // The latch freezes the 64-bit count, so both halves belong to the same moment. Without it the
    // low half could roll over between the two reads. It also means that the order in which the
    // two reads run does not matter.
    auto latched = [&] {
        camera.WriteGVCPRegister(0x0944, 0x2);  // latch
        return static_cast<uint64_t>(camera.ReadGVCPRegister(0x0948)) << 32 |
               camera.ReadGVCPRegister(0x094C);
    };
    const uint64_t first = latched();
    const uint64_t second = latched();
    EXPECT_GT(first, 0u);
    EXPECT_GT(second, first);
    // The count starts again from zero here. The next call latches once more, and that reading
    // covers just the time since the reset, so it falls below the earlier one.
    camera.WriteGVCPRegister(0x0944, 0x1 | 0x2);  // reset, then latch
    const uint64_t afterReset = latched();
    EXPECT_LT(afterReset, second);
}

TEST_F(GigE, MemoryLengthsCountWholeWords) {
    // 10 bytes: two words go to the camera, the last two bytes do not.
    const std::vector<uint8_t> ten = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    camera.WriteGVCPMemory(0x00E8, ten);
    // Reading 12 bytes makes the third word visible: it is still zero, so 'i' and 'j' were dropped
    // and not written as a padded word.
    EXPECT_EQ(Memory(0x00E8, 12),
              (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0, 0, 0, 0}));
    // A read of 10 bytes fills two words and leaves the rest zero.
    std::vector<uint8_t> read(10, 0xEE);
    camera.ReadGVCPMemory(0x0048, read);
    EXPECT_EQ(read, (std::vector<uint8_t>{'O', 'r', 'l', 'e', 'x', ' ', 'I', 'm', 0, 0}));
    // 3 bytes are no whole word: nothing is written.
    camera.WriteGVCPMemory(0x00E8, std::vector<uint8_t>{'x', 'y', 'z'});
    // No error is raised for the short write. The letters left by the 10-byte write above are
    // still there.
    EXPECT_EQ(Memory(0x00E8, 4), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

// The record is set through the wrapper and then checked twice, on the raw registers and on a
// second record read back, so a mistake made the same way in both directions would still show.
TEST_F(GigE, StreamChannelRecordsRoundTripThroughTheRegisters) {
    EXPECT_EQ(camera.GetNumStreamChannels(), 1u);
    M::GigEStreamChannel ch = camera.GetGigEStreamChannelInfo(0);
    EXPECT_EQ(ch.packetSize(), 1500u);
    EXPECT_TRUE(ch.doNotFragment());
    EXPECT_EQ(ch.sourcePort(), 0xC000u);
    ch.hostPort(50010);
    ch.packetSize(8000);
    // With the flag off the top bits of 0x0D04 are clear, so the register below reads as plainly
    // 8000 and not 0x40001F40.
    ch.doNotFragment(false);
    ch.interPacketDelay(700);
    ch.destinationIpAddress(M::IPAddress{192, 0, 2, 100});
    ch.sourcePort(1);  // the camera's own: not written
    camera.SetGigEStreamChannelInfo(0, ch);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D00), 50010u);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D04), 8000u);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D08), 700u);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D18), 0xC0000264u);
    const M::GigEStreamChannel back = camera.GetGigEStreamChannelInfo(0);
    EXPECT_EQ(back.hostPort(), 50010u);
    EXPECT_EQ(back.packetSize(), 8000u);
    EXPECT_FALSE(back.doNotFragment());
    EXPECT_EQ(back.interPacketDelay(), 700u);
    EXPECT_EQ(back.destinationIpAddress()->GetAddressBytes(),
              (std::vector<uint8_t>{192, 0, 2, 100}));
    // The 1 set above had no effect: the source port is the camera's and is reported unchanged.
    EXPECT_EQ(back.sourcePort(), 0xC000u);
    // The PacketSize property and the record of channel 0 share the register 0x0D04, so setting
    // one changes the other.
    EXPECT_EQ(camera.GetGigEProperty(M::GigEPropertyType::PacketSize).value(), 8000u);

    // The camera has one channel, so index 0 is valid and index 1 is already past the end, for
    // reading and for setting alike.
    EXPECT_EQ(Throws([&] { camera.GetGigEStreamChannelInfo(1); }).Type(),
              M::ErrorType::InvalidParameter);
    EXPECT_EQ(Throws([&] { camera.SetGigEStreamChannelInfo(1, ch); }).Type(),
              M::ErrorType::InvalidParameter);
    // A record left as constructed is refused with std::invalid_argument and not with the
    // wrapper's OrxException. The host port checked next shows that nothing of it reached the
    // camera.
    EXPECT_THROW(camera.SetGigEStreamChannelInfo(0, M::GigEStreamChannel()), std::invalid_argument);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D00), 50010u);
}

TEST_F(GigE, BroadcastWritesReachEveryConnectedGigECameraOnly) {
    M::ManagedGigECamera second;
    second.Connect(ToManaged(Sim::PlugCamera(GigESpec(kSerial + 1))));
    // The interface type is left at its default here, which gives a camera that is not GigE and
    // has no GVCP registers.
    Sim::CameraSpec usb;
    usb.serialNumber = kSerial + 2;
    usb.width = 20;
    usb.height = 6;
    M::ManagedCamera third;
    third.Connect(ToManaged(Sim::PlugCamera(usb)));

    // The third argument asks for the broadcast. The call goes through one camera object, yet the
    // other GigE camera takes the value as well.
    camera.WriteGVCPRegister(0x0938, 4000, true);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0938), 4000u);
    EXPECT_EQ(second.ReadGVCPRegister(0x0938), 4000u);
    std::vector<uint32_t> raw(1);
    // The third camera is read at the plain address 0x0938, where a stray broadcast write would
    // have left 4000.
    third.ReadRegisterBlock(0, 0x0938, raw);
    EXPECT_EQ(raw[0], 0u) << "a camera without GVCP is left alone";
    // The overload without broadcast writes one camera.
    camera.WriteGVCPRegister(0x0938, 6000);
    EXPECT_EQ(second.ReadGVCPRegister(0x0938), 4000u);
}

TEST_F(GigE, GigEOperationsNeedAGigENativeCamera) {
    // The native object is declared before the wrapper that borrows it, so it is destroyed after
    // it and the wrapper's pointer stays good to the end.
    Orlex::Camera other;  // a native camera of another class, borrowed
    M::ManagedGigECamera borrower;
    borrower.SetCamera(&other);
    // The fault armed below would be used up by a native register read. If the count is still one
    // higher after the calls, the wrapper refused them by itself, judging by the class of its
    // camera.
    const uint32_t faults = Sim::PendingFaults();
    Sim::Fault fault;
    fault.operation = Sim::Operation::CameraReadGVCPRegister;
    Sim::InjectFault(fault);
    EXPECT_EQ(Throws([&] { borrower.ReadGVCPRegister(0); }).Type(), M::ErrorType::NotSupported);
    EXPECT_EQ(Throws([&] { borrower.GetGigEProperty(M::GigEPropertyType::PacketSize); }).Type(),
              M::ErrorType::NotSupported);
    // The buffer holds a known pattern, so the check after the refusal shows that not a byte was
    // touched.
    std::vector<uint8_t> bytes(8, 7);
    EXPECT_EQ(Throws([&] { borrower.ReadGVCPMemory(0, bytes); }).Type(),
              M::ErrorType::NotSupported);
    EXPECT_EQ(bytes, std::vector<uint8_t>(8, 7));
    EXPECT_EQ(Sim::PendingFaults(), faults + 1) << "no native call was made";
    // The armed fault was not used, so it has to be removed or it would stay pending for later
    // calls.
    Sim::ClearFaults();

    // A wrapper with no camera at all reports NotConnected. NotSupported is kept for one that has
    // a camera of the wrong class.
    M::ManagedGigECamera empty;
    EXPECT_EQ(Throws([&] { empty.ReadGVCPRegister(0); }).Type(), M::ErrorType::NotConnected);
}

// For each operation one fault is armed and one call made. The call must fail with the expected
// error, use up the fault and leave the caller's buffer as it was.
TEST_F(GigE, EveryNewOperationFailsAsInjectedAndLeavesBuffersAlone) {
    using Op = Sim::Operation;
    // Twelve bytes are three whole words, so the same buffer serves the memory read and the block
    // read.
    const std::vector<uint8_t> pattern(12, 0xA5);
    struct Case {
        Op op;
        // Calls that return no data through a buffer ignore the second argument, and the buffer
        // check then passes trivially.
        std::function<void(M::ManagedGigECamera&, std::vector<uint8_t>&)> call;
    };
    const Case cases[] = {
        {Op::CameraWriteGVCPRegister, [](auto& c, auto&) { c.WriteGVCPRegister(0x0938, 4000); }},
        {Op::CameraReadGVCPRegister, [](auto& c, auto&) { (void)c.ReadGVCPRegister(0); }},
        {Op::CameraWriteGVCPRegisterBlock,
         [](auto& c, auto&) { c.WriteGVCPRegisterBlock(0x0938, std::vector<uint32_t>{4000}); }},
        {Op::CameraReadGVCPRegisterBlock,
         [](auto& c, auto& b) {
             // A block read works on 32-bit words, not bytes. The pattern is copied into words
             // first and copied back when the call throws, so the common check on the buffer would
             // see any word the failed read had changed.
             std::vector<uint32_t> words(3);
             std::memcpy(words.data(), b.data(), 12);
             try {
                 c.ReadGVCPRegisterBlock(0, words);
             } catch (...) {
                 std::memcpy(b.data(), words.data(), 12);
                 // The exception must go on to the caller, which checks its type.
                 throw;
             }
         }},
        {Op::CameraWriteGVCPMemory,
         [](auto& c, auto&) { c.WriteGVCPMemory(0x00E8, std::vector<uint8_t>(4, 'q')); }},
        {Op::CameraReadGVCPMemory, [](auto& c, auto& b) { c.ReadGVCPMemory(0x0048, b); }},
        {Op::CameraGetGigEProperty,
         [](auto& c, auto&) { (void)c.GetGigEProperty(M::GigEPropertyType::PacketSize); }},
        {Op::CameraSetGigEProperty,
         [](auto& c, auto&) {
             M::GigEProperty p;
             p.propType(M::GigEPropertyType::HeartbeatTimeout);
             p.value(4000);
             c.SetGigEProperty(p);
         }},
        {Op::CameraGetNumStreamChannels, [](auto& c, auto&) { (void)c.GetNumStreamChannels(); }},
        {Op::CameraGetGigEStreamChannelInfo,
         [](auto& c, auto&) { (void)c.GetGigEStreamChannelInfo(0); }},
        {Op::CameraSetGigEStreamChannelInfo,
         [](auto& c, auto&) {
             // The channel is read first, and that read succeeds because the armed fault names the
             // set operation and not this one.
             M::GigEStreamChannel ch = c.GetGigEStreamChannelInfo(0);
             ch.packetSize(4000);
             c.SetGigEStreamChannelInfo(0, ch);
         }},
        // A failing session: the register access error and the transport's cause.
        {Op::SessionReadRegister, [](auto& c, auto&) { (void)c.ReadGVCPRegister(0); }},
        {Op::SessionReadMemory, [](auto& c, auto& b) { c.ReadGVCPMemory(0x0048, b); }},
        {Op::SessionWriteRegister, [](auto& c, auto&) { c.WriteGVCPRegister(0x0938, 4000); }},
    };
    for (const Case& c : cases) {
        Sim::Fault fault;
        fault.operation = c.op;
        // The fault is tied to this camera, so a call on another device would not use it up.
        fault.device = guid;
        fault.error = orlex_test::MakeError(Orlex::ErrorType::BusMasterFailed, "injected", 1);
        Sim::InjectFault(fault);
        std::vector<uint8_t> buffer = pattern;
        const M::OrxException e = Throws([&] { c.call(camera, buffer); });
        // These three faults sit one layer lower, in the transport. The library turns them into
        // its own register access error and keeps the injected one in the trace, while faults on
        // the camera operations come out with their own type.
        const bool session = c.op == Op::SessionReadRegister || c.op == Op::SessionReadMemory ||
                             c.op == Op::SessionWriteRegister;
        if (session) {
            EXPECT_TRUE(e.Type() == M::ErrorType::ReadRegisterFailed ||
                        e.Type() == M::ErrorType::WriteRegisterFailed)
                << static_cast<int>(c.op);
            EXPECT_NE(e.NativeErrorTrace().find("injected"), std::string::npos);
        } else {
            EXPECT_EQ(e.Type(), M::ErrorType::BusMasterFailed) << static_cast<int>(c.op);
        }
        EXPECT_EQ(buffer, pattern) << static_cast<int>(c.op);
        // A count of zero proves that the call reached the faulty operation, and it lets the next
        // case start with no fault pending.
        EXPECT_EQ(Sim::PendingFaults(), 0u);
    }
    // Nothing was written by the failed writes.
    EXPECT_EQ(camera.ReadGVCPRegister(0x0938), 3000u);
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D04), 0x400005DCu);
    EXPECT_EQ(Memory(0x00E8, 4), std::vector<uint8_t>(4, 0));
}

TEST_F(GigE, CameraBaseOperationsWorkOnAGigECamera) {
    const M::CameraInfo info = camera.GetCameraInfo();
    EXPECT_EQ(info.serialNumber(), kSerial);
    EXPECT_EQ(info.interfaceType(), M::InterfaceType::GigE);
    // The version 2.0 comes from the register at address 0, which reads 0x00020000 in the
    // bootstrap test.
    EXPECT_EQ(info.gigEMajorVersion(), 2u);
    EXPECT_EQ(info.gigEMinorVersion(), 0u);
    EXPECT_EQ(info.ipAddress()->GetAddressBytes(), (std::vector<uint8_t>{192, 0, 2, 10}));
    camera.StartCapture();
    // Frames are asked for once the capture runs. ProduceFrames returns how many it made, and
    // stopping here on a mismatch avoids waiting for a frame that will not come.
    ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    EXPECT_EQ(image.cols(), 20u);
    EXPECT_EQ(image.rows(), 6u);
    // Byte 5 belongs to row 0, column 5, so no stride is needed to find it.
    EXPECT_EQ(image.data()[5], Sim::ExpectedPixel(guid, 1, 0, 5));
    camera.StopCapture();
    EXPECT_EQ(camera.GetMemoryChannelInfo(), 2u);
    EXPECT_NO_THROW((void)camera.GetStats());
}

}  // namespace

namespace {

// Control channel privilege and the heartbeat.
class GigEControl : public GigE {
  protected:
    // The question goes to the bus and not to the camera object, so it can also be asked while
    // nothing is connected.
    bool Controllable() { return bus.IsCameraControlable(ToManaged(guid)); }
    M::ManagedBusManager bus;
};

// The control privilege passes from this process to another application, back to nobody, and to a
// second camera object. At each stage the test checks both the bus's answer and who is turned
// away.
TEST_F(GigEControl, ConnectingTakesControlAndRefusesASecondController) {
    EXPECT_EQ(camera.ReadGVCPRegister(0x0A00), 0x2u) << "control bit";
    EXPECT_TRUE(Controllable());
    EXPECT_FALSE(Sim::SetControlledElsewhere(guid, true)) << "refused while this process controls";
    EXPECT_TRUE(Controllable());

    // The disconnect has to come first: it gives up the privilege, and until then the other
    // application's claim is refused, as the lines above show.
    camera.Disconnect();
    ASSERT_TRUE(Sim::SetControlledElsewhere(guid, true));
    EXPECT_FALSE(Controllable());
    M::ManagedGigECamera other;
    // The error type alone does not say why the connection failed, so the trace is checked for the
    // reason too.
    const M::OrxException refused = Throws([&] { other.Connect(ToManaged(guid)); });
    EXPECT_EQ(refused.Type(), M::ErrorType::NotConnected);
    EXPECT_NE(refused.NativeErrorTrace().find("another application"), std::string::npos)
        << refused.NativeErrorTrace();
    EXPECT_FALSE(other.IsConnected());

    ASSERT_TRUE(Sim::SetControlledElsewhere(guid, false));
    EXPECT_TRUE(Controllable());
    other.Connect(ToManaged(guid));
    EXPECT_EQ(other.ReadGVCPRegister(0x0A00), 0x2u);
    other.Disconnect();
    EXPECT_TRUE(Sim::SetControlledElsewhere(guid, true)) << "Disconnect gave control back";
    Sim::SetControlledElsewhere(guid, false);
}

TEST_F(GigEControl, TheHeartbeatKeepsControlPastTheTimeout) {
    M::GigEProperty timeout = camera.GetGigEProperty(M::GigEPropertyType::HeartbeatTimeout);
    // Heartbeats come at most 150 ms apart: a 1 s timeout leaves room for a busy machine.
    timeout.value(1000);
    camera.SetGigEProperty(timeout);
    // The wait is two and a half times the timeout. The test makes no call of its own meanwhile,
    // so control can last this long just through the heartbeats sent in the background.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(camera.ReadGVCPRegister(0x0A00), 0x2u);
    EXPECT_TRUE(camera.IsConnected());
    EXPECT_FALSE(Sim::SetControlledElsewhere(guid, true));
}

TEST_F(GigEControl, ALapseIsAnEventAndTheNextCallFailsNotConnected) {
    // The event may arrive on another thread while the test waits, so the list is used under the
    // mutex and the condition variable ends the wait.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::string, uint64_t>> seen;
    auto opts = std::make_shared<M::ManagedEventOptions>();
    opts->EventName = "HeartbeatLapse";
    opts->EventCallbackFcn = [&](std::shared_ptr<M::ManagedEventCallbackData> d) {
        std::lock_guard lock(mutex);
        seen.emplace_back(d->EventName.value_or("(none)"), d->EventID);
        cv.notify_all();
    };
    camera.RegisterEvent(opts);
    // The lapse is forced, so the test need not wait for a real timeout.
    Sim::ExpireHeartbeat(guid);
    {
        // The lock is held for this block alone. The calls that follow run without it, so a
        // callback that came during them would not be held up.
        std::unique_lock lock(mutex);
        // The condition is tested before waiting, so an event that arrived earlier is not missed.
        // The 10 seconds are an upper limit for a failing test.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty(); }));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, "HeartbeatLapse");
        EXPECT_EQ(seen[0].second, 0x9020u);
    }
    EXPECT_EQ(Throws([&] { (void)camera.ReadGVCPRegister(0x0A00); }).Type(),
              M::ErrorType::NotConnected);
    EXPECT_EQ(Throws([&] { (void)camera.GetProperty(M::PropertyType::Gain); }).Type(),
              M::ErrorType::NotConnected);
    EXPECT_FALSE(camera.IsConnected());
    // Another application may take the camera now; after it lets go, a new connection works.
    EXPECT_TRUE(Sim::SetControlledElsewhere(guid, true));
    EXPECT_TRUE(Sim::SetControlledElsewhere(guid, false));
    // The object still has to be disconnected before it can connect anew, even though its
    // connection is already lost.
    camera.Disconnect();
    camera.Connect(ToManaged(guid));
    EXPECT_EQ(camera.ReadGVCPRegister(0x0A00), 0x2u);
    // The callback refers to local variables of this test, so it is removed before they go out of
    // scope. This is done without holding the mutex, which a running callback might need.
    camera.DeregisterAllEvents();
    std::lock_guard lock(mutex);
    // The failed calls and the new connection raised no further event: one lapse is reported once.
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(GigEControl, WithoutHeartbeatsTheCameraDropsControlAfterItsTimeout) {
    // A camera object of the plain class takes control by register (0xFFFF xxxx xxxx reaches
    // GVCP address xxxx xxxx) and sends no heartbeat: the camera drops it after the timeout.
    camera.Disconnect();
    M::ManagedCamera plain;
    plain.Connect(ToManaged(guid));
    // 500 ms is the shortest timeout the camera accepts, which keeps the waits below short.
    plain.WriteRegisterBlock(0xFFFF, 0x0938, std::vector<uint32_t>{500});
    plain.WriteRegisterBlock(0xFFFF, 0x0A00, std::vector<uint32_t>{0x2});
    // The refusal shows that writing the control bit really took the privilege. Without this check
    // the later success would prove nothing.
    EXPECT_FALSE(Sim::SetControlledElsewhere(guid, true));
    // 800 ms leaves a margin of 300 ms over the timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(Sim::SetControlledElsewhere(guid, true)) << "the privilege lapsed";
    EXPECT_FALSE(Controllable());
    // The other application lets go again, so the plain camera object can take control a second
    // time below.
    Sim::SetControlledElsewhere(guid, false);
    // With the heartbeat disabled it never lapses.
    plain.WriteRegisterBlock(0xFFFF, 0x0954, std::vector<uint32_t>{1});
    plain.WriteRegisterBlock(0xFFFF, 0x0A00, std::vector<uint32_t>{0x2});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The same 800 ms pass as before, but now control is still held, so the disabled heartbeat is
    // what makes the difference.
    EXPECT_FALSE(Sim::SetControlledElsewhere(guid, true));
}

}  // namespace

namespace {

// Imaging modes and image settings: the region of the sensor on the pixels, refusals.
TEST_F(GigE, ImagingModeZeroIsTheCamerasOnlyMode) {
    EXPECT_TRUE(camera.QueryGigEImagingMode(M::Mode::Mode0));
    EXPECT_FALSE(camera.QueryGigEImagingMode(M::Mode::Mode1));
    EXPECT_FALSE(camera.QueryGigEImagingMode(M::Mode::Mode31));
    EXPECT_EQ(camera.GetGigEImagingMode(), M::Mode::Mode0);
    // Setting the mode that is already in force is accepted without an error.
    camera.SetGigEImagingMode(M::Mode::Mode0);
    EXPECT_EQ(Throws([&] { camera.SetGigEImagingMode(M::Mode::Mode2); }).Type(),
              M::ErrorType::InvalidMode);
    EXPECT_EQ(camera.GetGigEImagingMode(), M::Mode::Mode0);
}

TEST_F(GigE, ImageSettingsCropTheSensorOnThePixels) {
    const M::GigEImageSettingsInfo info = camera.GetGigEImageSettingsInfo();
    EXPECT_EQ(info.maxWidth(), 20u);
    EXPECT_EQ(info.maxHeight(), 6u);
    EXPECT_EQ(info.imageHStepSize(), 2u) << "a Bayer camera sizes in whole tiles";
    EXPECT_EQ(info.imageVStepSize(), 2u);
    EXPECT_EQ(info.offsetHStepSize(), 1u);
    EXPECT_EQ(info.offsetVStepSize(), 1u);
    EXPECT_EQ(info.pixelFormatBitField(), static_cast<uint32_t>(M::PixelFormat::PixelFormatRaw8));

    M::GigEImageSettings s = camera.GetGigEImageSettings();
    EXPECT_EQ(s.width(), 20u);
    EXPECT_EQ(s.height(), 6u);
    EXPECT_EQ(s.offsetX(), 0u);
    EXPECT_EQ(s.pixelFormat(), M::PixelFormat::PixelFormatRaw8);
    // The region is 8x4 at column 4, row 2. It ends at column 12 of 20 and at row 6 of 6, so it
    // touches the bottom edge and is just allowed.
    s.offsetX(4);
    s.offsetY(2);
    s.width(8);
    s.height(4);
    camera.SetGigEImageSettings(s);
    const M::GigEImageSettings back = camera.GetGigEImageSettings();
    EXPECT_EQ(back.offsetX(), 4u);
    EXPECT_EQ(back.offsetY(), 2u);
    EXPECT_EQ(back.width(), 8u);
    EXPECT_EQ(back.height(), 4u);
    // The left offset is in the upper 16 bits and the top offset in the lower, which gives
    // 0x00040002.
    EXPECT_EQ(camera.ReadRegister(0x3008), 4u << 16 | 2u) << "the Format7 region registers";

    camera.StartCapture();
    ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    camera.StopCapture();
    ASSERT_EQ(image.cols(), 8u);
    ASSERT_EQ(image.rows(), 4u);
    // Wrong pixels are counted and checked once at the end, so a shifted image gives one failure
    // and not 32.
    uint32_t wrong = 0;
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 8; ++c) {
            // Rows are found by the stride, which need not equal the number of columns.
            const uint8_t got = image.data()[r * image.stride() + c];
            // Pixel (0, 0) of the frame is the sensor's pixel at row 2, column 4. The colour
            // pattern is counted from the sensor's corner, so the scene is asked with sensor
            // coordinates. The block id is passed because the scene depends on the frame.
            wrong +=
                got != Sim::ScenePixel(Orlex::BayerTileFormat::RGGB, image.blockId(), r + 2, c + 4);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(GigE, ImageSettingsOutsideTheSensorOrItsStepsAreRefused) {
    struct Case {
        uint32_t x, y, w, h;
        M::PixelFormat pf;
        const char* what;
    };
    // Each row breaks one rule and keeps the others. A width of 0 is a multiple of the step 2 and
    // still refused. 14 + 8 = 22 passes the width of 20, and 4 + 4 = 8 the height of 6.
    const Case cases[] = {
        {0, 0, 3, 6, M::PixelFormat::PixelFormatRaw8, "odd width"},
        {0, 0, 20, 5, M::PixelFormat::PixelFormatRaw8, "odd height"},
        {0, 0, 0, 6, M::PixelFormat::PixelFormatRaw8, "empty"},
        {14, 0, 8, 6, M::PixelFormat::PixelFormatRaw8, "past the right edge"},
        {0, 4, 20, 4, M::PixelFormat::PixelFormatRaw8, "past the bottom"},
        {0, 0, 20, 6, M::PixelFormat::PixelFormatMono8, "not the camera's pixel format"},
        {0, 0, 20, 6, static_cast<M::PixelFormat>(0), "no pixel format"},
    };
    for (const Case& c : cases) {
        M::GigEImageSettings s;
        s.offsetX(c.x);
        s.offsetY(c.y);
        s.width(c.w);
        s.height(c.h);
        s.pixelFormat(c.pf);
        EXPECT_EQ(Throws([&] { camera.SetGigEImageSettings(s); }).Type(),
                  M::ErrorType::InvalidSettings)
            << c.what;
        // The full width after each refusal shows that a bad record is not applied in part.
        EXPECT_EQ(camera.GetGigEImageSettings().width(), 20u) << c.what;
    }
}

TEST_F(GigE, ImageSettingsAreRefusedWhileStreaming) {
    camera.StartCapture();
    M::GigEImageSettings s = camera.GetGigEImageSettings();
    // A width of 10 is even and fits the sensor, so streaming is the one reason left to refuse it.
    s.width(10);
    EXPECT_EQ(Throws([&] { camera.SetGigEImageSettings(s); }).Type(),
              M::ErrorType::IsochAlreadyStarted);
    // Even the mode that is already set is refused while the camera streams, although it is
    // accepted when it does not.
    EXPECT_EQ(Throws([&] { camera.SetGigEImagingMode(M::Mode::Mode0); }).Type(),
              M::ErrorType::IsochAlreadyStarted);
    // The camera itself refuses the register writes.
    EXPECT_EQ(Throws([&] { camera.WriteGVCPRegister(0xF0F0300C, 10u << 16 | 6u); }).Type(),
              M::ErrorType::WriteRegisterFailed);
    EXPECT_EQ(camera.GetGigEImageSettings().width(), 20u);
    camera.StopCapture();
    // The very record refused above is accepted once the capture has stopped.
    camera.SetGigEImageSettings(s);
    EXPECT_EQ(camera.GetGigEImageSettings().width(), 10u);
}

TEST_F(GigE, ImagingOperationsFailAsInjected) {
    using Op = Sim::Operation;
    // All the arguments are valid ones, such as an 8x4 region in Raw8, so a failure can come from
    // the injected fault alone.
    const std::pair<Op, std::function<void()>> cases[] = {
        {Op::CameraQueryGigEImagingMode,
         [&] { (void)camera.QueryGigEImagingMode(M::Mode::Mode0); }},
        {Op::CameraGetGigEImagingMode, [&] { (void)camera.GetGigEImagingMode(); }},
        {Op::CameraSetGigEImagingMode, [&] { camera.SetGigEImagingMode(M::Mode::Mode0); }},
        {Op::CameraGetGigEImageSettingsInfo, [&] { (void)camera.GetGigEImageSettingsInfo(); }},
        {Op::CameraGetGigEImageSettings, [&] { (void)camera.GetGigEImageSettings(); }},
        {Op::CameraSetGigEImageSettings,
         [&] {
             M::GigEImageSettings s;
             s.width(8);
             s.height(4);
             s.pixelFormat(M::PixelFormat::PixelFormatRaw8);
             camera.SetGigEImageSettings(s);
         }},
    };
    for (const auto& [op, call] : cases) {
        Sim::Fault fault;
        fault.operation = op;
        fault.device = guid;
        fault.error = orlex_test::MakeError(Orlex::ErrorType::IidcFailed, "injected", 3);
        Sim::InjectFault(fault);
        EXPECT_EQ(Throws(call).Type(), M::ErrorType::IidcFailed) << static_cast<int>(op);
        EXPECT_EQ(Sim::PendingFaults(), 0u);
    }
    // The failed call asked for a width of 8, and the camera still has 20.
    EXPECT_EQ(camera.GetGigEImageSettings().width(), 20u);
}

}  // namespace

namespace {

TEST_F(GigE, PacketSizeDiscoveryFindsThePathMtu) {
    // 2000 is none of the sizes tried below, so a size left behind by the search would be noticed
    // in the check after each case.
    camera.WriteGVCPRegister(0x0D04, 0x40000000u | 2000);
    struct Case {
        uint32_t mtu;
        uint32_t found;
    };
    // The result is the path's limit, held to the camera's largest size: 9600 gives 9000. The pair
    // 577 and 576 shows that the search is exact to one byte and works down to the smallest size.
    for (const Case& c : {Case{1500, 1500}, Case{9000, 9000}, Case{4000, 4000}, Case{9600, 9000},
                          Case{577, 577}, Case{576, 576}}) {
        ASSERT_TRUE(Sim::SetGigEPathMtu(guid, c.mtu));
        EXPECT_EQ(camera.DiscoverGigEPacketSize(), c.found) << c.mtu;
        EXPECT_EQ(camera.ReadGVCPRegister(0x0D04), 0x40000000u | 2000) << "left as it was";
    }
    // 500 bytes lie below the smallest packet size, 576, so no size can get through and the search
    // ends in a timeout.
    ASSERT_TRUE(Sim::SetGigEPathMtu(guid, 500));
    EXPECT_EQ(Throws([&] { (void)camera.DiscoverGigEPacketSize(); }).Type(), M::ErrorType::Timeout);
    // The register is put back on the failing path as well.
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D04), 0x40000000u | 2000);
    Sim::SetGigEPathMtu(guid, 1500);

    Sim::Fault fault;
    fault.operation = Sim::Operation::CameraDiscoverGigEPacketSize;
    fault.device = guid;
    Sim::InjectFault(fault);
    // No error was set in this fault, and it then surfaces as the general type Failed.
    EXPECT_EQ(Throws([&] { (void)camera.DiscoverGigEPacketSize(); }).Type(), M::ErrorType::Failed);
}

}  // namespace

namespace {

TEST_F(GigEControl, ALapseWhileCapturingEndsTheCaptureAndAReconnectStreamsAgain) {
    std::mutex mutex;
    std::condition_variable cv;
    bool lapsed = false;
    auto opts = std::make_shared<M::ManagedEventOptions>();
    opts->EventName = "HeartbeatLapse";
    opts->EventCallbackFcn = [&](std::shared_ptr<M::ManagedEventCallbackData>) {
        std::lock_guard lock(mutex);
        lapsed = true;
        cv.notify_all();
    };
    camera.RegisterEvent(opts);
    M::OrxConfig config = camera.GetConfiguration();
    // The timeout gives each RetrieveBuffer a limit of 5 seconds. The loss of control must show up
    // as NotConnected and not as this timeout.
    config.grabTimeout(5000);
    camera.SetConfiguration(config);
    M::GigEStreamChannel channel = camera.GetGigEStreamChannelInfo(0);
    // A port other than zero is set so that the 0 read after the reconnect proves the camera
    // closed the channel.
    channel.hostPort(50000);
    channel.destinationIpAddress(M::IPAddress{192, 0, 2, 100});
    camera.SetGigEStreamChannelInfo(0, channel);
    camera.StartCapture();
    ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    Sim::ExpireHeartbeat(guid);
    {
        std::unique_lock lock(mutex);
        // The test goes on once the lapse has been reported, so the next RetrieveBuffer meets a
        // connection known to be lost.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return lapsed; }));
    }
    EXPECT_EQ(Throws([&] { camera.RetrieveBuffer(image); }).Type(), M::ErrorType::NotConnected);
    // The camera that lost its controller stops streaming and closes its stream channel.
    for (int i = 0; i < 200 && Sim::IsStreaming(guid); ++i) {
        // The camera stops on its own a little later, so it is asked up to 200 times at 10 ms, two
        // seconds at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(Sim::IsStreaming(guid));
    camera.Disconnect();
    camera.Connect(ToManaged(guid));
    // The 50000 set earlier is gone, and connecting again does not bring it back.
    EXPECT_EQ(camera.ReadGVCPRegister(0x0D00), 0u);
    camera.StartCapture();
    ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
    camera.RetrieveBuffer(image);
    EXPECT_EQ(image.cols(), 20u);
    camera.StopCapture();
}

}  // namespace

namespace {

// Operations shared by all cameras are run one after another on the same GigE object, so each
// section leaves the camera in a state the next one can use.
TEST_F(GigE, TheControlsAndCaptureOfEveryCameraWorkOnAGigECamera) {
    // The image callback.
    std::mutex mutex;
    std::vector<uint32_t> blocks;
    camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
        std::lock_guard lock(mutex);
        blocks.push_back(image->blockId());
    });
    ASSERT_EQ(Sim::ProduceFrames(guid, 2), 2u);
    // The test does not wait for the callbacks, so it relies on both having run by the time
    // StopCapture returns.
    camera.StopCapture();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(blocks, (std::vector<uint32_t>{1, 2}));
    }
    // The callback is dropped because the next captures fetch their frames with RetrieveBuffer.
    camera.SetCallback(nullptr);

    // A software trigger makes one frame.
    M::TriggerMode trigger = camera.GetTriggerMode();
    trigger.onOff(true);
    trigger.source(7);
    trigger.mode(0);
    camera.SetTriggerMode(trigger);
    EXPECT_TRUE(camera.GetTriggerMode().onOff());
    camera.StartCapture();
    // There is no ProduceFrames in this part: the frame retrieved below comes from the trigger.
    camera.FireSoftwareTrigger(false);
    M::ManagedImage image;
    camera.RetrieveBuffer(image);
    EXPECT_EQ(image.cols(), 20u);
    camera.StopCapture();
    trigger.onOff(false);
    camera.SetTriggerMode(trigger);

    // Memory channels keep a gain; GPIO, strobe, LUT, embedded information, registers.
    M::CameraProperty gain = camera.GetProperty(M::PropertyType::Gain);
    gain.absControl(false);
    gain.valueA(7);
    camera.SetProperty(gain);
    camera.SaveToMemoryChannel(1);
    // The gain is moved to 9 after 7 was saved, so reading 7 again can come just from the restored
    // channel.
    gain.valueA(9);
    camera.SetProperty(gain);
    camera.RestoreFromMemoryChannel(1);
    EXPECT_EQ(camera.GetProperty(M::PropertyType::Gain).valueA(), 7u);
    EXPECT_EQ(camera.ReadGVCPRegister(0xF0F00820) & 0xFFF, 7u);
    camera.SetGPIOPinDirection(1, 1);
    EXPECT_EQ(camera.GetGPIOPinDirection(1), 1u);
    EXPECT_TRUE(camera.GetStrobeInfo(0).present());
    EXPECT_GT(camera.GetLUTInfo().numEntries(), 0u);
    M::EmbeddedImageInfo embedded = camera.GetEmbeddedImageInfo();
    embedded.frameCounter().onOff(true);
    camera.SetEmbeddedImageInfo(embedded);
    EXPECT_TRUE(camera.GetEmbeddedImageInfo().frameCounter().onOff());
    std::vector<uint32_t> block(2);
    // The two words are the neighbours 0x81C and 0x820, here reached through the general block
    // read with 0xFFFF as the upper part of the address.
    camera.ReadRegisterBlock(0xFFFF, 0xF0F0081C, block);
    EXPECT_EQ(block[0], camera.ReadGVCPRegister(0xF0F0081C));
    EXPECT_EQ(block[1], camera.ReadGVCPRegister(0xF0F00820));
    // Either part may be zero at a given moment, so their sum is checked.
    EXPECT_GT(camera.GetCycleTime().seconds() + camera.GetCycleTime().microSeconds(), 0u);
    camera.ResetStats();
    EXPECT_EQ(camera.GetStats().regReadFailed(), 0u);
}

}  // namespace

namespace {

// Binning on the pixels: each frame site the rounded mean of the sensor sites it bins.
TEST_F(GigE, BinningAveragesTheSceneOnThePixels) {
    struct Case {
        bool color;
        uint32_t h, v;
        uint32_t cols, rows;
    };
    // Sizes are rounded down to what the camera can send. Mono 3x3 gives 20 / 3 = 6 columns and 6
    // / 3 = 2 rows. Colour 2x2 gives 10 columns, but its 3 rows become 2 because a mosaic needs
    // whole tiles.
    const Case cases[] = {
        {true, 2, 2, 10, 2}, {true, 2, 1, 10, 6}, {true, 1, 1, 20, 6},
        {false, 4, 2, 5, 3}, {false, 3, 3, 6, 2}, {false, 1, 3, 20, 2},
    };
    for (const Case& c : cases) {
        // Whether the sensor is colour is part of the spec, so each case plugs in a new camera.
        // The old one is disconnected and unplugged first, as the new one has the same serial
        // number.
        camera.Disconnect();
        Sim::UnplugAll();
        Sim::CameraSpec spec = GigESpec();
        spec.isColor = c.color;
        guid = Sim::PlugCamera(spec);
        camera.Connect(ToManaged(guid));
        camera.SetGigEImageBinningSettings(c.h, c.v);
        uint32_t h = 0, v = 0;
        camera.GetGigEImageBinningSettings(h, v);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(v, c.v);
        EXPECT_EQ(camera.ReadGVCPRegister(0xA000), c.h);
        camera.StartCapture();
        ASSERT_EQ(Sim::ProduceFrames(guid, 1), 1u);
        M::ManagedImage image;
        camera.RetrieveBuffer(image);
        camera.StopCapture();
        ASSERT_EQ(image.cols(), c.cols) << c.h << "x" << c.v;
        ASSERT_EQ(image.rows(), c.rows) << c.h << "x" << c.v;
        const auto tile = c.color ? Orlex::BayerTileFormat::RGGB : Orlex::BayerTileFormat::None;
        // In a mosaic, sites of the same colour lie two apart, so a colour camera bins every
        // second site and a mono camera adjacent ones.
        const uint32_t step = c.color ? 2 : 1;
        uint32_t wrong = 0;
        for (uint32_t r = 0; r < c.rows; ++r) {
            for (uint32_t col = 0; col < c.cols; ++col) {
                // This is the first sensor row that goes into frame row r. For colour, whole tiles
                // are scaled and the position within the tile is kept. The columns work alike:
                // with h = 2, frame column 3 starts at (3 & ~1) * 2 + 1 = 5 and bins sensor
                // columns 5 and 7.
                const uint32_t r0 = c.color ? (r & ~1u) * c.v + (r & 1) : r * c.v;
                const uint32_t c0 = c.color ? (col & ~1u) * c.h + (col & 1) : col * c.h;
                uint32_t sum = 0;
                for (uint32_t i = 0; i < c.v; ++i) {
                    for (uint32_t j = 0; j < c.h; ++j) {
                        sum += Sim::ScenePixel(tile, image.blockId(), r0 + step * i, c0 + step * j);
                    }
                }
                const uint32_t n = c.h * c.v;
                // Adding half of n before dividing rounds to the nearest whole number: with n = 4,
                // a sum of 10 gives 12 / 4 = 3.
                wrong += image.data()[r * image.stride() + col] != (sum + n / 2) / n;
            }
        }
        EXPECT_EQ(wrong, 0u) << c.h << "x" << c.v << (c.color ? " colour" : " mono");
    }
}

TEST_F(GigE, BinningOutOfRangeTooLargeOrWhileStreamingIsRefused) {
    // Each pair has one factor just outside 1 to 4 and the other valid, so both directions are
    // checked at both ends.
    for (auto [h, v] : {std::pair{0u, 1u}, {1u, 0u}, {5u, 1u}, {1u, 5u}}) {
        EXPECT_EQ(Throws([&] { camera.SetGigEImageBinningSettings(h, v); }).Type(),
                  M::ErrorType::InvalidSettings)
            << h << "x" << v;
    }
    M::GigEImageSettings s = camera.GetGigEImageSettings();
    // The region is cut to 4x2 so that binning can make it too small: two rows binned by two leave
    // one, less than a tile. Binning by 2 across leaves two columns and both rows, one whole tile,
    // and is accepted below.
    s.width(4);
    s.height(2);
    camera.SetGigEImageSettings(s);
    EXPECT_EQ(Throws([&] { camera.SetGigEImageBinningSettings(1, 2); }).Type(),
              M::ErrorType::InvalidSettings)
        << "two rows of a mosaic cannot bin two down";
    camera.SetGigEImageBinningSettings(2, 1);
    camera.StartCapture();
    EXPECT_EQ(Throws([&] { camera.SetGigEImageBinningSettings(1, 1); }).Type(),
              M::ErrorType::IsochAlreadyStarted);
    EXPECT_EQ(Throws([&] { camera.WriteGVCPRegister(0xA000, 1); }).Type(),
              M::ErrorType::WriteRegisterFailed);
    camera.StopCapture();
    // The factors are still 2 and 1, so neither the library call nor the register write took
    // effect during the capture.
    uint32_t h = 0, v = 0;
    camera.GetGigEImageBinningSettings(h, v);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(v, 1u);

    using Op = Sim::Operation;
    for (Op op : {Op::CameraGetGigEImageBinningSettings, Op::CameraSetGigEImageBinningSettings}) {
        Sim::Fault fault;
        fault.operation = op;
        fault.device = guid;
        Sim::InjectFault(fault);
        // 77 is no valid factor. If it is still there after the failure, the read did not write to
        // the caller's variables.
        uint32_t a = 77, b = 77;
        EXPECT_EQ(Throws([&] {
                      if (op == Op::CameraGetGigEImageBinningSettings) {
                          camera.GetGigEImageBinningSettings(a, b);
                      } else {
                          camera.SetGigEImageBinningSettings(1, 1);
                      }
                  }).Type(),
                  M::ErrorType::Failed);
        EXPECT_EQ(a, 77u);
        EXPECT_EQ(b, 77u);
    }
    camera.GetGigEImageBinningSettings(h, v);
    EXPECT_EQ(h, 2u);
}

}  // namespace

namespace {

// ZIP fields are little-endian, unlike the big-endian camera registers. The last byte is cast
// before its shift because a value of 0x80 or more shifted by 24 does not fit an int. The caller
// makes sure that four bytes exist at the position.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(GigE, AZippedDescriptionUnzipsToTheSameXml) {
    // The file is found through the first URL, as in the test of the plain description. The camera
    // is a parameter because the same steps are run on both cameras.
    auto description = [&](M::ManagedGigECamera& cam, std::string* file) {
        std::vector<uint8_t> urlBytes(512);
        cam.ReadGVCPMemory(0x0200, urlBytes);
        const std::string url(reinterpret_cast<const char*>(urlBytes.data()));
        const size_t a = url.find(';'), b = url.find(';', a + 1);
        *file = url.substr(6, a - 6);
        const uint32_t address = std::stoul(url.substr(a + 1, b - a - 1), nullptr, 16);
        const uint32_t length = std::stoul(url.substr(b + 1), nullptr, 16);
        // The read covers whole words, and the resize below cuts the buffer back to the file's
        // exact length. Otherwise the padding would disturb the comparison and the CRC.
        std::vector<uint8_t> bytes((length + 3) / 4 * 4);
        cam.ReadGVCPMemory(address, bytes);
        bytes.resize(length);
        return bytes;
    };
    std::string plainName, zipName;
    const std::vector<uint8_t> xml = description(camera, &plainName);

    Sim::CameraSpec spec = GigESpec(kSerial + 1);
    // The second camera gets its own MAC address as well as its own serial.
    spec.macAddress[5] = 0xcd;
    spec.zippedDescription = true;
    M::ManagedGigECamera zipped;
    zipped.Connect(ToManaged(Sim::PlugCamera(spec)));
    const std::vector<uint8_t> zip = description(zipped, &zipName);
    EXPECT_EQ(plainName, "Orlex_Sim.xml");
    EXPECT_EQ(zipName, "Orlex_Sim.zip");

    // One local file header: signature, deflate, CRC, sizes, the file's name, the data.
    ASSERT_GT(zip.size(), 30u);
    EXPECT_EQ(Le32(zip, 0), 0x04034b50u);
    EXPECT_EQ(zip[8] | zip[9] << 8, 8) << "deflated";
    // In the local header the CRC is at offset 14, the packed size at 18, the full size at 22 and
    // the length of the name at 26. The name itself follows the 30 fixed bytes.
    const uint32_t packed = Le32(zip, 18), size = Le32(zip, 22);
    const uint32_t nameLength = zip[26] | zip[27] << 8;
    EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 30 + nameLength), "Orlex_Sim.xml");
    EXPECT_EQ(size, xml.size());
    EXPECT_LT(packed, size);
    // The CRC in a ZIP header is that of the unpacked data, so it is compared with the XML read
    // from the first camera.
    EXPECT_EQ(Le32(zip, 14), static_cast<uint32_t>(crc32(0, xml.data(), xml.size())));
    std::vector<uint8_t> unpacked(size);
    z_stream z{};
    // The negative window size selects raw deflate data, which is what a ZIP entry holds. With a
    // positive one zlib would expect its own header and fail.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    // The packed data is taken to start right after the name, which holds for a header without an
    // extra field. The cast is needed where zlib declares its input pointer without const; inflate
    // does not change the input.
    z.next_in = const_cast<Bytef*>(zip.data() + 30 + nameLength);
    z.avail_in = packed;
    z.next_out = unpacked.data();
    z.avail_out = size;
    // The output buffer has the full size from the header, so one call is enough. Z_STREAM_END
    // shows that the stream was complete and fitted.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    inflateEnd(&z);
    // The same camera model apart from the serial: the same XML.
    EXPECT_EQ(unpacked, xml);
    // The end of central directory record closes the archive.
    EXPECT_EQ(Le32(zip, zip.size() - 22), 0x06054b50u);
}

}  // namespace
