// Camera discovery through the wrapper, the native bus manager and the simulated bus.

#include <gtest/gtest.h>

#include <set>

#include <Orlex/BusManager.h>
#include <OrlexManaged/ManagedBusManager.h>
#include <OrlexManaged/OrxException.h>

#include "tests/support/SimFixture.h"
#include "tests/support/Throws.h"

namespace Sim = Orlex::Simulation;
using OrlexManaged::ManagedBusManager;
using OrlexManaged::ManagedVelGuid;
using OrlexManaged::OrxException;

namespace {

using orlex_test::Throws;

// Copies the four words in order, so identifiers from the simulator can be compared with those the
// wrapper returns.
ManagedVelGuid ToManaged(const Orlex::VelGuid& g) {
    ManagedVelGuid m;
    m.value0 = g.value[0];
    m.value1 = g.value[1];
    m.value2 = g.value[2];
    m.value3 = g.value[3];
    return m;
}

Sim::CameraSpec Camera(uint32_t serial, Orlex::InterfaceType type = Orlex::InterfaceType::Usb3) {
    Sim::CameraSpec spec;
    spec.serialNumber = serial;
    spec.interfaceType = type;
    return spec;
}

}  // namespace

// Every test gets a new bus manager, created after the simulator fixture's base part and destroyed
// before it.
class Discovery : public orlex_test::SimFixture {
  protected:
    ManagedBusManager bus;
};

TEST_F(Discovery, EmptyBus) {
    EXPECT_EQ(bus.GetNumOfCameras(), 0u);
    EXPECT_EQ(bus.GetNumOfDevices(), 0u);
    auto e = Throws([&] { bus.GetCameraFromIndex(0); });
    EXPECT_EQ(e.Type(), OrlexManaged::ErrorType::NotFound);
    // The message reports both the index asked for and the number found, so an empty bus can be
    // told from an index just past the end.
    EXPECT_STREQ(e.what(), "no camera at index 0: 0 camera(s) found");
}

// The hub is plugged between the cameras on purpose: it takes a device index but no camera index,
// so the second camera is camera 1 and device 2.
TEST_F(Discovery, CamerasByIndexAndSerialInPlugOrder) {
    const auto a = Sim::PlugCamera(Camera(111));
    const auto hub = Sim::PlugDevice();
    const auto b = Sim::PlugCamera(Camera(222, Orlex::InterfaceType::GigE));

    EXPECT_EQ(bus.GetNumOfCameras(), 2u);
    EXPECT_EQ(bus.GetNumOfDevices(), 3u);
    EXPECT_EQ(bus.GetCameraFromIndex(0), ToManaged(a));
    EXPECT_EQ(bus.GetCameraFromIndex(1), ToManaged(b));
    EXPECT_EQ(bus.GetCameraSerialNumberFromIndex(0), 111u);
    EXPECT_EQ(bus.GetCameraSerialNumberFromIndex(1), 222u);
    EXPECT_EQ(bus.GetCameraFromSerialNumber(222), ToManaged(b));
    EXPECT_EQ(bus.GetDeviceFromIndex(0), ToManaged(a));
    EXPECT_EQ(bus.GetDeviceFromIndex(1), ToManaged(hub));
    EXPECT_EQ(bus.GetDeviceFromIndex(2), ToManaged(b));
}

// One camera and one hub make the two counts differ. Index 1 is therefore valid for a device but
// already out of range for a camera.
TEST_F(Discovery, FailuresNameTheIndexOrSerial) {
    Sim::PlugCamera(Camera(111));
    Sim::PlugDevice();
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { bus.GetCameraFromIndex(1); }, "no camera at index 1: 1 camera(s) found"},
        {[&] { bus.GetCameraSerialNumberFromIndex(4000000000u); },
         "no camera at index 4000000000: 1 camera(s) found"},
        {[&] { bus.GetCameraFromSerialNumber(999); }, "no camera has serial number 999"},
        {[&] { bus.GetDeviceFromIndex(2); }, "no device at index 2: 2 device(s) found"},
    };
    for (const auto& c : cases) {
        auto e = Throws(c.call);
        EXPECT_EQ(e.Type(), OrlexManaged::ErrorType::NotFound);
        EXPECT_STREQ(e.what(), c.message);
        // The search stops at the opening bracket, so the test does not depend on the line number
        // that follows.
        EXPECT_NE(e.NativeErrorTrace().find("native/bus/src/BusManager.cpp("), std::string::npos);
    }
}

TEST_F(Discovery, IdentifiersAreStableWhilePluggedAndNeverReused) {
    const auto a = Sim::PlugCamera(Camera(111));
    const auto before = bus.GetCameraFromSerialNumber(111);
    const auto b = Sim::PlugCamera(Camera(222));
    EXPECT_EQ(bus.GetCameraFromSerialNumber(111), before);  // unchanged by an arrival

    ASSERT_TRUE(Sim::Unplug(a));
    // The second unplug finds nothing and says so with false instead of throwing.
    EXPECT_FALSE(Sim::Unplug(a));
    EXPECT_EQ(bus.GetCameraFromIndex(0), ToManaged(b));  // indices close up
    const auto again = Sim::PlugCamera(Camera(111));     // same camera plugged back in
    // The four words are put in a tuple because a set needs an ordering.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> seen;
    for (const auto& g : {a, b, again}) {
        seen.insert({g.value[0], g.value[1], g.value[2], g.value[3]});
    }
    // Three distinct identifiers: the camera with serial 111 gets a new one when it returns, so
    // one held from before the unplug cannot silently mean the new connection.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(bus.GetCameraFromSerialNumber(111), ToManaged(again));
}

TEST_F(Discovery, SimulatorRefusesADuplicateSerialAndAssignsFreeOnes) {
    Sim::PlugCamera(Camera(10000001));
    EXPECT_THROW(Sim::PlugCamera(Camera(10000001)), std::invalid_argument);
    const auto g = Sim::PlugCamera();  // next free serial skips the taken one
    // The description is read through the native bus manager, which returns an Error value to
    // check instead of throwing.
    Orlex::BusManager native;
    Orlex::DeviceDescription d;
    ASSERT_EQ(native.GetDeviceDescription(&g, &d).GetType(), Orlex::ErrorType::Ok);
    // Checks only what the assigned serial must not be, so the test does not fix the simulator's
    // numbering.
    EXPECT_NE(d.serialNumber, 10000001u);
    EXPECT_NE(d.serialNumber, 0u);
}

TEST_F(Discovery, GigECamerasGetAddressesDerivedFromTheSerial) {
    const auto g = Sim::PlugCamera(Camera(0x00123456, Orlex::InterfaceType::GigE));
    Orlex::BusManager native;
    Orlex::DeviceDescription d;
    ASSERT_EQ(native.GetDeviceDescription(&g, &d).GetType(), Orlex::ErrorType::Ok);
    // The last three bytes are the low 24 bits of the serial: 0x00123456 gives 12 34 56. The first
    // three are fixed.
    EXPECT_EQ(d.macAddress, (std::array<uint8_t, 6>{0x02, 0x4f, 0x52, 0x12, 0x34, 0x56}));
    EXPECT_EQ(d.ipAddress[0], 169);
    EXPECT_EQ(d.ipAddress[1], 254);
    EXPECT_EQ(d.subnetMask, (std::array<uint8_t, 4>{255, 255, 0, 0}));
    Orlex::InterfaceType type{};
    ASSERT_EQ(native.GetInterfaceTypeFromGuid(&g, &type).GetType(), Orlex::ErrorType::Ok);
    EXPECT_EQ(type, Orlex::InterfaceType::GigE);
}

// The native layer answers a null pointer with an error value; nothing is thrown and nothing is
// written.
TEST_F(Discovery, NativeNullOutputsAreInvalidParameters) {
    Orlex::BusManager native;
    EXPECT_EQ(native.GetNumOfCameras(nullptr).GetType(), Orlex::ErrorType::InvalidParameter);
    EXPECT_EQ(native.GetCameraFromIndex(0, nullptr).GetType(), Orlex::ErrorType::InvalidParameter);
    EXPECT_EQ(native.GetDeviceDescription(nullptr, nullptr).GetType(),
              Orlex::ErrorType::InvalidParameter);
}

TEST_F(Discovery, InjectedFaultReachesTheApplicationIntact) {
    Sim::PlugCamera(Camera(111));
    // Built from the innermost cause outwards, because each Error is given a pointer to the one
    // that caused it. The expected trace lists them the other way round, outermost first.
    Orlex::Error root(Orlex::ErrorType::LowLevelFailure, "usb transfer stalled", "usb.cpp", 88,
                      "Mar  3 2026");
    Orlex::Error mid(Orlex::ErrorType::Timeout, "no answer in 100 ms", "link.cpp", 42,
                     "Mar  3 2026", &root);
    Orlex::Error top(Orlex::ErrorType::FailedGuid, "cannot read the identifier", "bus.cpp", 7,
                     "Mar  3 2026", &mid);
    // The 2 makes the fault fire twice, and nullopt leaves it unbound to any one device.
    Sim::InjectFault({Sim::Operation::BusManagerGetCameraFromIndex, 2, std::nullopt, top});

    for (int i = 0; i < 2; ++i) {
        auto e = Throws([&] { bus.GetCameraFromIndex(0); });
        EXPECT_EQ(e.Type(), OrlexManaged::ErrorType::FailedGuid);
        // CauseType gives the direct cause, the timeout, and not the root of the chain.
        EXPECT_EQ(e.CauseType(), OrlexManaged::ErrorType::Timeout);
        EXPECT_STREQ(e.what(), "cannot read the identifier");
        EXPECT_EQ(e.NativeErrorTrace(),
                  "Error Trace:\n"
                  "Source: bus.cpp(7) Built: Mar  3 2026 - cannot read the identifier\n"
                  "+-> From: link.cpp(42) Built: Mar  3 2026 - no answer in 100 ms\n"
                  "+-> From: usb.cpp(88) Built: Mar  3 2026 - usb transfer stalled");
    }
    EXPECT_EQ(Sim::PendingFaults(), 0u);
    EXPECT_NO_THROW(bus.GetCameraFromIndex(0));  // the fault is spent
    EXPECT_EQ(bus.GetNumOfCameras(), 1u);        // other operations were never affected
}

TEST_F(Discovery, DeviceSpecificFaultsHitOnlyThatDevice) {
    const auto a = Sim::PlugCamera(Camera(111));
    const auto b = Sim::PlugCamera(Camera(222));
    // Bound to camera b, so the fault is used up only by a call that resolves to that device.
    Sim::InjectFault({Sim::Operation::BusManagerGetCameraFromSerialNumber, 1, b,
                      Orlex::Error(Orlex::ErrorType::Failed, "b is broken", "x", 1, "d")});
    EXPECT_EQ(bus.GetCameraFromSerialNumber(111), ToManaged(a));
    EXPECT_THROW(bus.GetCameraFromSerialNumber(999), OrxException);  // NotFound, fault untouched
    // Neither the lookup of the other camera nor the failed lookup of an unknown serial has spent
    // the fault.
    EXPECT_EQ(Sim::PendingFaults(), 1u);
    auto e = Throws([&] { bus.GetCameraFromSerialNumber(222); });
    EXPECT_STREQ(e.what(), "b is broken");
    EXPECT_EQ(bus.GetCameraFromSerialNumber(222), ToManaged(b));
}

// Faults on the same operation form a queue: the earlier one is thrown first and the later one
// waits for the next call.
TEST_F(Discovery, FaultsFireInInjectionOrderAndClearForgetsThem) {
    Sim::InjectFault({Sim::Operation::BusManagerGetNumOfDevices, 1, std::nullopt,
                      Orlex::Error(Orlex::ErrorType::Failed, "first", "x", 1, "d")});
    Sim::InjectFault({Sim::Operation::BusManagerGetNumOfDevices, 1, std::nullopt,
                      Orlex::Error(Orlex::ErrorType::Timeout, "second", "x", 2, "d")});
    // A count of 0 means there is nothing to fire, so this one is not pending and the total below
    // is 2, not 3.
    Sim::InjectFault({Sim::Operation::BusManagerGetNumOfCameras, 0, std::nullopt, {}});
    EXPECT_EQ(Sim::PendingFaults(), 2u);
    EXPECT_STREQ(Throws([&] { bus.GetNumOfDevices(); }).what(), "first");
    Sim::ClearFaults();
    // The second fault was still waiting here; had it not been cleared, this call would throw it.
    EXPECT_EQ(bus.GetNumOfDevices(), 0u);
    EXPECT_EQ(bus.GetNumOfCameras(), 0u);
}

TEST_F(Discovery, DisposeReleasesOnceAndLaterCallsAreRefused) {
    bus.Dispose();
    // Disposing again must do no harm, since an application may dispose an object more than once.
    bus.Dispose();
    EXPECT_THROW(bus.GetNumOfCameras(), std::logic_error);
    EXPECT_THROW(bus.GetDeviceFromIndex(0), std::logic_error);
}

// A transport of the application's own joins discovery after the simulated bus.
TEST_F(Discovery, RegisteredTransportsAreAskedInOrder) {
    class OneCamera final : public Orlex::Transport {
      public:
        std::string_view Name() const override { return "test"; }
        Orlex::Error EnumerateDevices(std::vector<Orlex::DeviceDescription>* devices) override {
            // When told to fail it returns before adding a device, so the list stays untouched.
            if (fail) {
                return Orlex::Error(Orlex::ErrorType::LowLevelFailure, "bus gone", "t", 1, "d");
            }
            Orlex::DeviceDescription d;
            d.guid.value[0] = 0x7e570000;
            d.isCamera = true;
            d.serialNumber = 4242;
            devices->push_back(d);
            return {};
        }
        // Discovery does not open a session, so refusing here does not affect the test.
        Orlex::Error OpenSession(const Orlex::VelGuid&, std::unique_ptr<Orlex::Session>*) override {
            return Orlex::Error(Orlex::ErrorType::NotSupported, "no sessions", "t", 2, "d");
        }
        bool fail = false;
    };
    // The test keeps its own shared pointer so that it can switch fail on later and name the
    // transport when unregistering it.
    auto transport = std::make_shared<OneCamera>();
    Orlex::TransportRegistry::Register(transport);
    Sim::PlugCamera(Camera(111));
    EXPECT_EQ(bus.GetNumOfCameras(), 2u);
    // The simulated bus is asked first, so its camera takes index 0 even though it was plugged
    // after this transport was registered.
    EXPECT_EQ(bus.GetCameraSerialNumberFromIndex(1), 4242u);

    transport->fail = true;
    // One failing transport fails the whole call; the simulated camera is not returned as a
    // partial result. The wrapper's error names the transport and carries the transport's own
    // error as its cause.
    auto e = Throws([&] { bus.GetNumOfCameras(); });
    EXPECT_EQ(e.Type(), OrlexManaged::ErrorType::LowLevelFailure);
    EXPECT_STREQ(e.what(), "enumerating the devices of transport 'test' failed");
    EXPECT_EQ(e.CauseType(), OrlexManaged::ErrorType::LowLevelFailure);

    // The registry is reached through static calls and outlives the fixture's bus manager, so a
    // transport left in it would add its camera or its failure to later tests.
    Orlex::TransportRegistry::Unregister(transport.get());
    EXPECT_EQ(bus.GetNumOfCameras(), 1u);
}
