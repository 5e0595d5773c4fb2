// The GigE network operations of the bus manager over the simulated GigE cameras: discovery of
// GigE cameras only, lookup by address, addresses forced by MAC and given automatically, with
// the new address checked in the bootstrap registers, the description and the next lookup.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

#include "bus/src/GuidConversion.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Throws.h"

namespace {

namespace M = OrlexManaged;
namespace Sim = Orlex::Simulation;
using orlex_test::Throws;

// Sim::PlugCamera returns native guids, while the bus manager and the cameras under test take and
// return managed ones, so the tests convert before they connect or compare.
M::ManagedVelGuid ToManaged(const Orlex::VelGuid& g) {
    M::ManagedVelGuid m;
    M::detail::ConvertToManagedGuid(&g, &m);
    return m;
}

using Bytes = std::vector<uint8_t>;

// The last two MAC bytes are the low 16 bits of the serial number, so 6002 (0x1772) gives
// 02:4f:52:10:17:72. Serials that differ by a multiple of 65536 would share a MAC, which the
// lookups by MAC rely on being unique.
Sim::CameraSpec GigESpec(uint32_t serial, std::array<uint8_t, 4> ip,
                         std::array<uint8_t, 4> mask = {255, 255, 255, 0}) {
    Sim::CameraSpec spec;
    spec.serialNumber = serial;
    spec.interfaceType = Orlex::InterfaceType::GigE;
    spec.width = 16;
    spec.height = 4;
    spec.macAddress = {
        0x02, 0x4f, 0x52, 0x10, static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)};
    spec.ipAddress = ip;
    spec.subnetMask = mask;
    return spec;
}

class GigENetwork : public orlex_test::SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        Sim::CameraSpec usb;
        usb.serialNumber = 5001;
        usb.width = 16;
        usb.height = 4;
        Sim::PlugCamera(usb);
        a = Sim::PlugCamera(GigESpec(6001, {192, 0, 2, 10}));
        b = Sim::PlugCamera(GigESpec(6002, {169, 254, 7, 7}, {255, 255, 0, 0}));  // another subnet
        Sim::CameraSpec ieee;
        ieee.serialNumber = 5002;
        ieee.interfaceType = Orlex::InterfaceType::Ieee1394;
        ieee.width = 16;
        ieee.height = 4;
        Sim::PlugCamera(ieee);
    }

    // Must build the same bytes as GigESpec does. If the two drift apart, forcing an address by
    // MAC finds no camera and the tests fail with NotFound.
    static M::PhysicalAddress Mac(uint32_t serial) {
        return M::PhysicalAddress{0x02,
                                  0x4f,
                                  0x52,
                                  0x10,
                                  static_cast<uint8_t>(serial >> 8),
                                  static_cast<uint8_t>(serial)};
    }

    // The current address as the camera's bootstrap registers give it.
    static Bytes BootstrapAddress(const Orlex::VelGuid& guid, uint32_t reg = 0x0024) {
        M::ManagedGigECamera camera;
        camera.Connect(ToManaged(guid));
        const uint32_t v = camera.ReadGVCPRegister(reg);
        return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }

    // Runs a new discovery on each call, so it sees an address changed just before. An unknown
    // serial number gives an empty vector, which compares unequal to any four-byte address and so
    // fails the expectation.
    static Bytes DescribedAddress(uint32_t serial) {
        for (const M::CameraInfo& info : M::ManagedBusManager::DiscoverGigECameras()) {
            if (info.serialNumber() == serial) {
                return info.ipAddress()->GetAddressBytes();
            }
        }
        return {};
    }

    Orlex::VelGuid a, b;
    M::ManagedBusManager bus;
};

TEST_F(GigENetwork, DiscoveryDescribesTheGigECamerasOnlyOnEverySubnet) {
    const std::vector<M::CameraInfo> found = M::ManagedBusManager::DiscoverGigECameras();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].serialNumber(), 6001u);
    EXPECT_EQ(found[1].serialNumber(), 6002u);
    for (const M::CameraInfo& info : found) {
        EXPECT_EQ(info.interfaceType(), M::InterfaceType::GigE);
        EXPECT_EQ(info.modelName(), "Orlex Sim 5MP");
        EXPECT_EQ(info.gigEMajorVersion(), 2u);
        EXPECT_EQ(info.maximumBusSpeed(), M::BusSpeed::GigE_1000Base_T);
    }
    EXPECT_EQ(found[0].ipAddress()->GetAddressBytes(), (Bytes{192, 0, 2, 10}));
    EXPECT_EQ(found[0].subnetMask()->GetAddressBytes(), (Bytes{255, 255, 255, 0}));
    EXPECT_EQ(found[1].ipAddress()->GetAddressBytes(), (Bytes{169, 254, 7, 7}));
    EXPECT_EQ(found[1].macAddress()->GetAddressBytes(),
              (Bytes{0x02, 0x4f, 0x52, 0x10, 0x17, 0x72}));

    // The USB and IEEE 1394 cameras are still plugged in here, so the empty result shows that they
    // are filtered out and that finding no GigE camera is not an error.
    Sim::Unplug(a);
    Sim::Unplug(b);
    EXPECT_TRUE(M::ManagedBusManager::DiscoverGigECameras().empty());
}

TEST_F(GigENetwork, DiscoveryReturnsAtMost128InOrder) {
    // With a and b gone, the 130 cameras plugged below are the only GigE ones, so index i of the
    // result can be matched to serial number 7000 + i.
    Sim::Unplug(a);
    Sim::Unplug(b);
    // The GigE network interface has 8 ports: two levels of switches make room for 130.
    for (int s = 0; s < 16; ++s) {
        // Eight switches on the interface's own ports offer at most 8 x 15 = 120 places, too few
        // for 130 cameras. The other eight go below them, each using up one place and adding more.
        Sim::DeviceSpec sw;
        sw.interfaceType = Orlex::InterfaceType::GigE;
        sw.ports = 15;
        Sim::PlugDevice(sw);
    }
    for (uint32_t i = 0; i < 130; ++i) {
        Sim::PlugCamera(GigESpec(7000 + i, {192, 0, 2, static_cast<uint8_t>(1 + i)}));
    }
    const std::vector<M::CameraInfo> found = M::ManagedBusManager::DiscoverGigECameras();
    // Cameras 7128 and 7129 are left out without an error; a caller can't tell from the result
    // that the list was cut.
    ASSERT_EQ(found.size(), 128u);
    for (uint32_t i = 0; i < 128; ++i) {
        EXPECT_EQ(found[i].serialNumber(), 7000 + i);
    }
}

TEST_F(GigENetwork, LookupByAddressFindsTheCurrentAddressOnly) {
    EXPECT_EQ(bus.GetCameraFromIPAddress(M::IPAddress{192, 0, 2, 10}), ToManaged(a));
    EXPECT_EQ(bus.GetCameraFromIPAddress(M::IPAddress{169, 254, 7, 7}), ToManaged(b));
    // An IPv6 address is looked up by the first four bytes of its 16.
    EXPECT_EQ(bus.GetCameraFromIPAddress(
                  M::IPAddress{169, 254, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
              ToManaged(b));
    EXPECT_EQ(Throws([&] {
                  (void)bus.GetCameraFromIPAddress(M::IPAddress{192, 0, 2, 11});
              }).Type(),
              M::ErrorType::NotFound);
}

// Moves b from its link-local subnet into a's, then looks for the new address in each place that
// reports it: registers, discovery, lookup and the camera information. The old address must stop
// resolving as well.
TEST_F(GigENetwork, ForcedAddressShowsInRegistersDescriptionAndLookup) {
    M::ManagedBusManager::ForceIPAddressToCamera(Mac(6002), M::IPAddress{192, 0, 2, 77},
                                                 M::IPAddress{255, 255, 255, 0},
                                                 M::IPAddress{192, 0, 2, 1});
    EXPECT_EQ(BootstrapAddress(b), (Bytes{192, 0, 2, 77}));
    EXPECT_EQ(BootstrapAddress(b, 0x0034), (Bytes{255, 255, 255, 0}));
    EXPECT_EQ(BootstrapAddress(b, 0x0044), (Bytes{192, 0, 2, 1}));
    EXPECT_EQ(DescribedAddress(6002), (Bytes{192, 0, 2, 77}));
    EXPECT_EQ(bus.GetCameraFromIPAddress(M::IPAddress{192, 0, 2, 77}), ToManaged(b));
    EXPECT_THROW((void)bus.GetCameraFromIPAddress(M::IPAddress{169, 254, 7, 7}), M::OrxException);
    // A connected camera's description follows too.
    M::ManagedGigECamera camera;
    camera.Connect(ToManaged(b));
    EXPECT_EQ(camera.GetCameraInfo().defaultGateway()->GetAddressBytes(), (Bytes{192, 0, 2, 1}));
    // The other camera kept its address.
    EXPECT_EQ(BootstrapAddress(a), (Bytes{192, 0, 2, 10}));
}

TEST_F(GigENetwork, ForcedAddressesThatCannotBeAreRefusedAndChangeNothing) {
    struct Case {
        M::PhysicalAddress mac;
        M::IPAddress ip;
        M::IPAddress mask;
        M::ErrorType type;
        const char* what;
    };
    const M::IPAddress mask24{255, 255, 255, 0};
    const Case cases[] = {
        {M::PhysicalAddress{0x02, 0, 0, 0, 0, 1}, M::IPAddress{192, 0, 2, 50}, mask24,
         M::ErrorType::NotFound, "unknown MAC"},
        {Mac(6001), M::IPAddress{0, 0, 0, 0}, mask24, M::ErrorType::InvalidParameter, "zero"},
        {Mac(6001), M::IPAddress{224, 0, 0, 1}, mask24, M::ErrorType::InvalidParameter,
         "multicast"},
        {Mac(6001), M::IPAddress{239, 255, 255, 250}, mask24, M::ErrorType::InvalidParameter,
         "multicast"},
        {Mac(6001), M::IPAddress{255, 255, 255, 255}, mask24, M::ErrorType::InvalidParameter,
         "broadcast"},
        {Mac(6001), M::IPAddress{192, 0, 2, 255}, mask24, M::ErrorType::InvalidParameter,
         "the subnet's broadcast"},
        {Mac(6001), M::IPAddress{192, 0, 2, 50}, M::IPAddress{255, 0, 255, 0},
         M::ErrorType::InvalidParameter, "mask with a hole"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Throws([&] {
                      M::ManagedBusManager::ForceIPAddressToCamera(c.mac, c.ip, c.mask,
                                                                   M::IPAddress{0, 0, 0, 0});
                  }).Type(),
                  c.type)
            << c.what;
    }
    // Has to come before the last call of this test, which succeeds and does change the address of
    // a.
    EXPECT_EQ(BootstrapAddress(a), (Bytes{192, 0, 2, 10}));
    // Too few bytes fail in the conversion, before the native call.
    EXPECT_THROW(M::ManagedBusManager::ForceIPAddressToCamera(
                     M::PhysicalAddress{1, 2, 3}, M::IPAddress{192, 0, 2, 50}, mask24, mask24),
                 std::out_of_range);
    // An IPv6 mask gives its first four bytes.
    M::ManagedBusManager::ForceIPAddressToCamera(
        Mac(6001), M::IPAddress{192, 0, 2, 50},
        M::IPAddress{255, 255, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, M::IPAddress{0, 0, 0, 0});
    EXPECT_EQ(BootstrapAddress(a, 0x0034), (Bytes{255, 255, 0, 0}));
}

TEST_F(GigENetwork, AutomaticAddressesAreFreeLinkLocalAndNeverTwice) {
    // Three more cameras whose MACs pick the same place in the range.
    for (uint32_t serial : {6101u, 6102u, 6103u}) {
        Sim::CameraSpec spec = GigESpec(serial, {192, 0, 2, static_cast<uint8_t>(serial % 200)});
        // The serial's low byte keeps the three MACs distinct (0xd5, 0xd6, 0xd7), while the equal
        // last three bytes make the cameras compete for one address.
        spec.macAddress = {0x02, 0x4f, static_cast<uint8_t>(serial), 0x00, 0x00, 0x05};
        Sim::PlugCamera(spec);
    }
    M::ManagedBusManager::ForceAllIPAddressesAutomatically();
    std::set<uint32_t> seen;
    const auto found = M::ManagedBusManager::DiscoverGigECameras();
    ASSERT_EQ(found.size(), 5u);
    for (const M::CameraInfo& info : found) {
        const Bytes ip = info.ipAddress()->GetAddressBytes();
        EXPECT_EQ(ip[0], 169);
        EXPECT_EQ(ip[1], 254);
        EXPECT_GE(ip[2], 1);
        EXPECT_LE(ip[2], 254);
        EXPECT_EQ(info.subnetMask()->GetAddressBytes(), (Bytes{255, 255, 0, 0}));
        EXPECT_EQ(info.defaultGateway()->GetAddressBytes(), (Bytes{0, 0, 0, 0}));
        // The first two octets are already checked, so the last two are enough to identify an
        // address. The insert reports false when an earlier camera had the same pair.
        EXPECT_TRUE(seen.insert(ip[2] << 8 | ip[3]).second) << "given twice";
        EXPECT_EQ(bus.GetCameraFromIPAddress(*info.ipAddress()),
                  bus.GetCameraFromSerialNumber(info.serialNumber()));
    }
    EXPECT_EQ(BootstrapAddress(a), DescribedAddress(6001));
}

TEST_F(GigENetwork, AutomaticAddressForOneSerialAvoidsTheOthers) {
    // Camera a takes the address that b's MAC (..:10:17:72) picks first: 169.254.56.114.
    M::ManagedBusManager::ForceIPAddressToCamera(Mac(6001), M::IPAddress{169, 254, 56, 114},
                                                 M::IPAddress{255, 255, 0, 0},
                                                 M::IPAddress{0, 0, 0, 0});
    M::ManagedBusManager::ForceAllIPAddressesAutomatically(6002);
    const Bytes ipA = DescribedAddress(6001), ipB = DescribedAddress(6002);
    EXPECT_EQ(ipA, (Bytes{169, 254, 56, 114})) << "a keeps its address";
    EXPECT_EQ(ipB, (Bytes{169, 254, 56, 115})) << "the next free one";
    EXPECT_EQ(ipB[0], 169);
    EXPECT_EQ(ipB[1], 254);
    EXPECT_EQ(BootstrapAddress(b), ipB);
    // Serial 5001 is plugged in but is not a GigE camera, and 999 below is not plugged in at all.
    // Both give the same NotFound.
    EXPECT_EQ(Throws([] { M::ManagedBusManager::ForceAllIPAddressesAutomatically(5001); }).Type(),
              M::ErrorType::NotFound)
        << "a USB camera's serial is no GigE camera's";
    EXPECT_EQ(Throws([] { M::ManagedBusManager::ForceAllIPAddressesAutomatically(999); }).Type(),
              M::ErrorType::NotFound);
}

TEST_F(GigENetwork, NetworkOperationsFailAsInjected) {
    using Op = Sim::Operation;
    struct Case {
        Op op;
        std::function<void()> call;
    };
    // The automatic operation is listed twice because the form for all cameras and the form for
    // one serial number answer to the same fault operation.
    const Case cases[] = {
        {Op::BusManagerDiscoverGigECameras,
         [] { (void)M::ManagedBusManager::DiscoverGigECameras(); }},
        {Op::BusManagerGetCameraFromIPAddress,
         [&] {
             (void)bus.GetCameraFromIPAddress(M::IPAddress{192, 0, 2, 10});
         }},
        {Op::BusManagerForceIPAddressToCamera,
         [] {
             M::ManagedBusManager::ForceIPAddressToCamera(Mac(6001), M::IPAddress{192, 0, 2, 99},
                                                          M::IPAddress{255, 255, 255, 0},
                                                          M::IPAddress{0, 0, 0, 0});
         }},
        {Op::BusManagerForceAllIPAddressesAutomatically,
         [] { M::ManagedBusManager::ForceAllIPAddressesAutomatically(); }},
        {Op::BusManagerForceAllIPAddressesAutomatically,
         [] { M::ManagedBusManager::ForceAllIPAddressesAutomatically(6001); }},
    };
    for (const Case& c : cases) {
        Sim::Fault fault;
        fault.operation = c.op;
        fault.error = orlex_test::MakeError(Orlex::ErrorType::LowLevelFailure, "injected", 2);
        Sim::InjectFault(fault);
        const M::OrxException e = Throws(c.call);
        EXPECT_EQ(e.Type(), M::ErrorType::LowLevelFailure) << static_cast<int>(c.op);
        // The fault must be used up by the call it was meant for; one left pending could hit a
        // later case and make it pass or fail for the wrong reason.
        EXPECT_EQ(Sim::PendingFaults(), 0u);
    }
    EXPECT_EQ(BootstrapAddress(a), (Bytes{192, 0, 2, 10}));
    EXPECT_EQ(BootstrapAddress(b), (Bytes{169, 254, 7, 7}));
    // A fault aimed at one camera leaves a lookup of another alone.
    Sim::Fault aimed;
    // No error is set on this fault, so the lookup of b reports the default, Failed. Looking up a
    // first shows that the fault neither fires for another camera nor is used up by it, as it
    // still strikes b afterwards.
    aimed.operation = Op::BusManagerGetCameraFromIPAddress;
    aimed.device = b;
    Sim::InjectFault(aimed);
    EXPECT_EQ(bus.GetCameraFromIPAddress(M::IPAddress{192, 0, 2, 10}), ToManaged(a));
    EXPECT_EQ(Throws([&] {
                  (void)bus.GetCameraFromIPAddress(M::IPAddress{169, 254, 7, 7});
              }).Type(),
              M::ErrorType::Failed);
}

}  // namespace
