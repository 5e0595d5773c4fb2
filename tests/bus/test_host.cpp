// The simulated host through the wrapper and the device library: where devices are plugged, the
// topology, the IEEE 1394 PHY registers, the USB link and port words, controllability, and the
// faults of these operations.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <Orlex/Events.h>
#include <OrlexManaged/ManagedBusManager.h>
#include <OrlexManaged/ManagedTopologyNode.h>
#include <OrlexManaged/OrxException.h>
#include <OrlexManaged/Simulation.h>

#include "tests/support/SimFixture.h"
#include "tests/support/Throws.h"

namespace Sim = Orlex::Simulation;
using Orlex::InterfaceType;
using OrlexManaged::ErrorType;
using OrlexManaged::ManagedBusManager;
using OrlexManaged::ManagedTopologyNode;
using OrlexManaged::ManagedVelGuid;
using OrlexManaged::OrxException;

namespace {

using orlex_test::Throws;

// Builds the spec of a 16 x 8 camera for the plug calls. No parent means the camera goes straight
// onto its bus's own ports, and port 0 asks for the lowest free port, so a test passes a real port
// number only when the position matters.
Sim::CameraSpec Camera(uint32_t serial, InterfaceType type,
                       std::optional<Orlex::VelGuid> parent = std::nullopt, uint32_t port = 0) {
    Sim::CameraSpec spec;
    spec.serialNumber = serial;
    spec.interfaceType = type;
    spec.width = 16;
    spec.height = 8;
    spec.parent = parent;
    spec.port = port;
    return spec;
}

// Counterpart of Camera for hubs. The port count is passed through unchecked, so a test can ask
// for a hub with 0 ports and see the simulation refuse it.
Sim::DeviceSpec Hub(InterfaceType type, uint32_t ports = 4,
                    std::optional<Orlex::VelGuid> parent = std::nullopt, uint32_t port = 0) {
    Sim::DeviceSpec spec;
    spec.interfaceType = type;
    spec.ports = ports;
    spec.parent = parent;
    spec.port = port;
    return spec;
}

// One line per node, depth first: indentation, node type, interface type, device id, the
// identifier's plug counter (its second word), and the ports (P parent, C child, - none).
void Flatten(const ManagedTopologyNode& node, int depth, std::vector<std::string>* out) {
    // Both tables are indexed by the integer value of the enumerators, so their order has to match
    // the enums. A new enumerator without an entry here would index past the end of the array.
    static const char* kTypes[] = {"Computer", "Bus", "Camera", "Node"};
    static const char* kInterfaces[] = {"1394", "Usb2", "Usb3", "GigE", "Unknown"};
    std::ostringstream line;
    line << std::string(2 * depth, ' ') << kTypes[static_cast<int>(node.GetNodeType())] << " "
         << kInterfaces[static_cast<int>(node.GetInterfaceType())] << " id " << node.GetDeviceId()
         << " #" << node.GetGuid()->value1 << " ";
    for (uint32_t p = 0; p < node.GetNumPorts(); ++p) {
        switch (node.GetPortType(p)) {
            case ManagedTopologyNode::PortType::ConnectedToParent:
                line << 'P';
                break;
            case ManagedTopologyNode::PortType::ConnectedToChild:
                line << 'C';
                break;
            default:
                line << '-';
        }
    }
    out->push_back(line.str());
    // The node's own line is already stored when its children are visited, which gives parent
    // before child. Children follow by child index, which is port order and not the order of
    // plugging.
    for (uint32_t c = 0; c < node.GetNumChildren(); ++c) {
        Flatten(*node.GetChild(c), depth + 1, out);
    }
}

// The simulation speaks in native identifiers and the wrapper in managed ones, so whatever a plug
// call returns goes through here before it is handed to bus or compared with a node's identifier.
ManagedVelGuid M(const Orlex::VelGuid& g) {
    return Sim::ManagedGuid(g);
}

}  // namespace

class Host : public orlex_test::SimFixture {
  protected:
    // GoogleTest builds a new fixture object for each test, so a callback registered on this
    // manager by one test belongs to that test's manager alone.
    ManagedBusManager bus;
};

TEST_F(Host, TopologyOfAHubAndCamerasOnTwoBusesDepthFirst) {
    // The order of these calls is part of the expectation. Each plug takes the next counter and,
    // with port 0, the lowest free port: camera a asks for hub port 3, so e, plugged last, still
    // gets hub port 1 and is listed before a. Swapping two lines changes counters, ids and ports
    // below.
    const auto hub = Sim::PlugDevice(Hub(InterfaceType::Usb3, 4));              // #1, root port 1
    const auto a = Sim::PlugCamera(Camera(11, InterfaceType::Usb3, hub, 3));    // #2, hub port 3
    const auto b = Sim::PlugCamera(Camera(12, InterfaceType::Usb3));            // #3, root port 2
    const auto c = Sim::PlugCamera(Camera(13, InterfaceType::Ieee1394));        // #4, adapter 1
    const auto d = Sim::PlugCamera(Camera(14, InterfaceType::Ieee1394, c, 2));  // #5, c's port 2
    const auto e = Sim::PlugCamera(Camera(15, InterfaceType::Usb3, hub));       // #6, hub port 1
    const auto root = bus.GetTopology();
    std::vector<std::string> lines;
    Flatten(root, 0, &lines);
    // Device ids count per bus in plug order while lines follow port order, which is why id 4
    // stands above id 2 under the hub. The hub shows five ports for its four: the upstream one
    // first, then PC-C- reads as children on ports 1 and 3. Camera c shows its child in the third
    // place, port 2 counted from 0.
    const std::vector<std::string> expected = {
        "Computer Unknown id 0 #0 ",   "  Bus 1394 id 0 #0 C--",
        "    Camera 1394 id 1 #4 P-C", "      Camera 1394 id 2 #5 P--",
        "  Bus Usb2 id 1 #0 --------", "  Bus Usb3 id 2 #0 CC------",
        "    Node Usb3 id 1 #1 PC-C-", "      Camera Usb3 id 4 #6 P",
        "      Camera Usb3 id 2 #2 P", "    Camera Usb3 id 3 #3 P",
        "  Bus GigE id 3 #0 --------",
    };
    // Plug counters are process-wide; compare them relative to the hub's.
    const uint32_t base = hub.value[1] - 1;
    std::vector<std::string> relative;
    for (auto line : lines) {
        const auto hash = line.find('#');
        const auto space = line.find(' ', hash);
        const uint32_t n = std::stoul(line.substr(hash + 1, space - hash - 1));
        // Counter 0 belongs to the computer and the buses, which were not plugged, and must stay
        // 0, since subtracting base from it would wrap around. Otherwise, with a hub counter of
        // 57, base is 56 and "#58" becomes "#2".
        line.replace(hash + 1, space - hash - 1, std::to_string(n == 0 ? 0 : n - base));
        relative.push_back(line);
    }
    EXPECT_EQ(relative, expected);
    // The identifiers are the devices' and the buses' own.
    EXPECT_EQ(*root.GetChild(2)->GetChild(0)->GetChild(1)->GetGuid(), M(a));
    EXPECT_EQ(*root.GetChild(2)->GetChild(1)->GetGuid(), M(b));
    // GetChild takes a child index, not a port number: d sits on port 2 of camera c but is c's
    // only child, hence index 0. In the same way camera a on hub port 3 is the hub's child 1.
    EXPECT_EQ(*root.GetChild(0)->GetChild(0)->GetChild(0)->GetGuid(), M(d));
    EXPECT_EQ(*root.GetChild(2)->GetChild(0)->GetChild(0)->GetGuid(), M(e));
    const auto buses = Sim::Buses();
    // Fatal on purpose: the loop below indexes four buses, so a shorter list has to end the test
    // here.
    ASSERT_EQ(buses.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(*root.GetChild(i)->GetGuid(), M(buses[i]));
    }
}

TEST_F(Host, TopologyIsASnapshotWhoseCopiesShareTheIdentifier) {
    const auto cam = Sim::PlugCamera(Camera(21, InterfaceType::GigE));
    const auto root = bus.GetTopology();
    // The unplug comes after the first GetTopology and before the second, so the two trees must
    // differ: the first keeps the camera, the fresh one has lost it.
    Sim::Unplug(cam);
    const auto gige = root.GetChild(3);
    ASSERT_EQ(gige->GetNumChildren(), 1u);  // unchanged by the unplug
    EXPECT_EQ(*gige->GetChild(0)->GetGuid(), M(cam));
    EXPECT_EQ(bus.GetTopology().GetChild(3)->GetNumChildren(), 0u);

    ManagedTopologyNode copy(*gige);
    // These two checks compare what the getters return, not the words behind it: the copy hands
    // out the same identifier object and the same child object as the node it was copied from. A
    // write through one is therefore seen through the other, as the next lines show.
    EXPECT_EQ(copy.GetGuid(), gige->GetGuid());
    EXPECT_EQ(copy.GetChild(0), gige->GetChild(0));
    copy.GetGuid()->value0 = 7;
    EXPECT_EQ(gige->GetGuid()->value0, 7u);

    // The node has one child, so 1 is the first position out of range. The two large values turn
    // negative when taken as signed 32-bit numbers, so a signed comparison with the child count
    // would let them through.
    for (uint32_t position : {1u, 0x80000000u, 0xffffffffu}) {
        EXPECT_THROW(gige->GetChild(position), std::out_of_range) << position;
    }
    // A bus node shows eight ports, numbered 0 to 7, so 8 is the first one refused.
    EXPECT_THROW(gige->GetPortType(8), std::out_of_range);
    EXPECT_THROW(root.GetPortType(0), std::out_of_range);  // the computer has no ports
}

TEST_F(Host, PlacementIsCheckedAndAHubTakesItsDevicesWithIt) {
    // After the five plug calls both hubs are full: the outer hub holds camera 32 on port 1 and
    // the inner hub on port 2, and the inner one holds 31 on port 1 and 33 on port 2, the only
    // port left. The refusals below depend on this exact layout.
    const auto hub = Sim::PlugDevice(Hub(InterfaceType::Usb2, 2));
    const auto inner = Sim::PlugDevice(Hub(InterfaceType::Usb2, 2, hub, 2));
    Sim::PlugCamera(Camera(31, InterfaceType::Usb2, inner, 1));
    Sim::PlugCamera(Camera(32, InterfaceType::Usb2, hub, 1));
    const auto camera = Sim::PlugCamera(Camera(33, InterfaceType::Usb2, inner));
    struct Case {
        const char* name;
        std::function<void()> plug;
    } refused[] = {
        {"port taken", [&] { Sim::PlugCamera(Camera(34, InterfaceType::Usb2, hub, 1)); }},
        {"no such port", [&] { Sim::PlugCamera(Camera(34, InterfaceType::Usb2, hub, 3)); }},
        {"hub full", [&] { Sim::PlugCamera(Camera(34, InterfaceType::Usb2, inner)); }},
        {"parent on another bus", [&] { Sim::PlugCamera(Camera(34, InterfaceType::Usb3, hub)); }},
        {"parent is a camera", [&] { Sim::PlugCamera(Camera(34, InterfaceType::Usb2, camera)); }},
        {"no bus", [&] { Sim::PlugCamera(Camera(34, InterfaceType::Unknown)); }},
        {"hub without ports", [&] { Sim::PlugDevice(Hub(InterfaceType::Usb2, 0)); }},
        {"root port taken", [&] { Sim::PlugCamera(Camera(34, InterfaceType::Usb2, {}, 1)); }},
    };
    // A refused placement is a mistake in the use of the simulation, so it arrives as
    // std::invalid_argument and not as the wrapper's OrxException. Each row tries serial 34, and
    // the device count afterwards shows that none of them was plugged: two hubs and three cameras
    // remain.
    for (const auto& c : refused) {
        EXPECT_THROW(c.plug(), std::invalid_argument) << c.name;
    }
    EXPECT_EQ(bus.GetNumOfDevices(), 5u);

    std::mutex mutex;
    std::vector<uint32_t> removed;
    // The list is filled under the mutex because the callback may run on another thread. Five
    // devices go away but only the three camera serials are expected, so hubs are not reported
    // here.
    bus.RegisterCallback(
        [&](void*, uint32_t serial) {
            std::lock_guard lock(mutex);
            removed.push_back(serial);
        },
        OrlexManaged::ManagedCallbackType::Removal, nullptr);
    ASSERT_TRUE(Sim::Unplug(hub));
    // The events have to be delivered before the list is read, otherwise the comparison could run
    // against a partly filled vector.
    Orlex::FlushEvents();
    EXPECT_EQ(bus.GetNumOfDevices(), 0u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(removed, (std::vector<uint32_t>{32, 31, 33}));  // port order, deepest first
}

TEST_F(Host, PhyRegistersRoundTripAndRefuseBadPagesAndPorts) {
    const auto first = M(Sim::PlugCamera(Camera(41, InterfaceType::Ieee1394)));
    const auto second = M(Sim::PlugCamera(Camera(42, InterfaceType::Ieee1394)));
    // Post order below the host adapter: both are leaves on the adapter's ports 1 and 2.
    EXPECT_EQ(bus.ReadPhyRegister(first, 0, 0, 0), 0x01u);   // physical id 0, cable power
    // Register 0 keeps the physical id above two flag bits, so id 1 reads as 1 << 2 | 1 = 0x05 and
    // id 0 as 0x01. Plug order decides the ids here, since the cameras took ports 1 and 2 in turn.
    EXPECT_EQ(bus.ReadPhyRegister(second, 0, 0, 0), 0x05u);  // physical id 1
    EXPECT_EQ(bus.ReadPhyRegister(first, 0, 0, 2), 0xe3u);   // extended map, 3 ports
    EXPECT_EQ(bus.ReadPhyRegister(first, 0, 0, 1), 0x3fu);   // gap count 63

    // Each row is written and read back at once, and readBack is what the register lets through.
    // Writing 0xff to address 4 gives 0xc7 because the three bits of 0x38 hold their 0; writing
    // 0x01 for port 1 gives 0xf1 because only the disable bit is taken and the line states above
    // it stay.
    struct Write {
        uint32_t page, port, address, value, readBack;
    } writes[] = {
        {0, 0, 1, 0x2a, 0x2a},   // gap count
        {0, 0, 7, 0x21, 0x21},   // page and port select
        {0, 0, 4, 0xff, 0xc7},   // the jitter bits stay
        {0, 1, 8, 0x01, 0xf1},   // port 1 disabled; nothing attached there
        {1, 0, 10, 0x00, 0x4f},  // the vendor id is read-only
        {0, 0, 2, 0x00, 0xe3},   // so is the port count
    };
    for (const auto& w : writes) {
        bus.WritePhyRegister(first, w.page, w.port, w.address, w.value);
        EXPECT_EQ(bus.ReadPhyRegister(first, w.page, w.port, w.address), w.readBack)
            << "address " << w.address;
    }
    EXPECT_EQ(bus.ReadPhyRegister(second, 0, 0, 1), 0x3fu);  // each PHY its own
    // 0x06 is connected (0x04) plus bias (0x02). The child bit 0x08 is clear because the neighbour
    // on this port is the parent.
    EXPECT_EQ(bus.ReadPhyRegister(first, 0, 0, 8), 0x06u);   // port 0: the parent, connected

    struct Bad {
        // One argument is wrong in each row: pages 2 and 7 do not exist, a PHY with 3 ports ends
        // at port 2, and address 16 is the first past the sixteen registers. The loop expects the
        // same refusal from reading and from writing.
        uint32_t page, port, address;
    } bad[] = {{2, 0, 8}, {7, 0, 9}, {0, 3, 8}, {1, 0xffffffff, 15}, {0, 0, 16}};
    for (const auto& b : bad) {
        EXPECT_EQ(Throws([&] { bus.ReadPhyRegister(first, b.page, b.port, b.address); }).Type(),
                  ErrorType::InvalidParameter);
        EXPECT_EQ(Throws([&] { bus.WritePhyRegister(first, b.page, b.port, b.address, 0); }).Type(),
                  ErrorType::InvalidParameter);
    }
    // Registers are eight bits wide, so 0x100 is the smallest value refused. The gap count keeps
    // the 0x2a written by the table, which the next read shows.
    EXPECT_EQ(Throws([&] { bus.WritePhyRegister(first, 0, 0, 1, 0x100); }).Type(),
              ErrorType::InvalidParameter);
    // Base registers ignore page and port.
    EXPECT_EQ(bus.ReadPhyRegister(first, 9, 9, 1), 0x2au);

    const auto usb = M(Sim::PlugCamera(Camera(43, InterfaceType::Usb3)));
    // A device that is plugged but has no PHY gives NotSupported; once it is unplugged the same
    // call gives NotFound.
    EXPECT_EQ(Throws([&] { bus.ReadPhyRegister(usb, 0, 0, 0); }).Type(), ErrorType::NotSupported);
    Sim::Unplug(Sim::NativeGuid(usb));
    EXPECT_EQ(Throws([&] { bus.ReadPhyRegister(usb, 0, 0, 0); }).Type(), ErrorType::NotFound);
}

TEST_F(Host, WritingTheResetBitOfAPhyResetsTheBus) {
    const auto cam = M(Sim::PlugCamera(Camera(44, InterfaceType::Ieee1394)));
    // A bus reset should carry serial 0. Any other serial adds 100 instead of 1, so a single wrong
    // event cannot hide in the expected total of 2.
    std::atomic<int> resets{0};
    bus.RegisterCallback([&](void*, uint32_t serial) { resets += serial == 0 ? 1 : 100; },
                         OrlexManaged::ManagedCallbackType::BusReset, nullptr);
    // The reset bit shares its register with the gap count. Writing 0x40 alone would also set the
    // gap count to 0, so 0x3f is written along with it.
    bus.WritePhyRegister(cam, 0, 0, 1, 0x40 | 0x3f);  // IBR
    bus.WritePhyRegister(cam, 0, 0, 5, 0x40);         // ISBR
    Orlex::FlushEvents();
    EXPECT_EQ(resets.load(), 2);
    EXPECT_EQ(bus.ReadPhyRegister(cam, 0, 0, 5), 0u);  // ISBR reads back 0
    EXPECT_EQ(bus.GetNumOfCameras(), 1u);
}

TEST_F(Host, UsbWordsAfterPlugSuspendOverCurrentAndUnplug) {
    const auto hub = Sim::PlugDevice(Hub(InterfaceType::Usb2, 4));
    const auto two = M(Sim::PlugCamera(Camera(51, InterfaceType::Usb2, hub, 3)));
    const auto three = M(Sim::PlugCamera(Camera(52, InterfaceType::Usb3, {}, 5)));
    // The steps build on one another: each starts from the port state the previous one left, so
    // they cannot be reordered or run alone. In a status word the upper half holds change bits and
    // the lower half the current state. In a link word the lowest digit is the speed, the next the
    // link state, then come the port byte and the tier.
    struct Step {
        const char* name;
        std::function<void()> action;
        uint32_t usb2Status, usb2Link, usb3Status, usb3Link;
    } steps[] = {
        // USB 2: connection, enable, power, high speed; USB 3: connection, enable, power.
        // Change bits: the new connection. Link: speed, state, port, tier.
        {"plugged", [] {}, 0x0001'0503, 0x0002'0303, 0x0001'0203, 0x0001'0504},
        {"acknowledged", [&] { bus.RescanBus(); }, 0x0503, 0x0002'0303, 0x0203, 0x0001'0504},
        {"suspended",
         [&] {
             // Suspending adds 0x4 to the USB 2 status, 0x0503 to 0x0507, with change bit 0x0004.
             // USB 3 has a link state field instead, so state 3 appears as 3 << 5 = 0x60, and
             // 0x0203 becomes 0x0263.
             Sim::SuspendPort(two, true);
             Sim::SuspendPort(three, true);
         },
         0x0004'0507, 0x0002'0333, 0x0040'0263, 0x0001'0534},
        {"resumed and reset",
         [&] {
             // The USB 3 camera's change bit 0x0040 stays pending here, as the reset goes to the
             // other bus. Reading the status did not clear it either, so it shows up once more in
             // the next step, where 0x0040 and 0x0008 make 0x0048.
             Sim::SuspendPort(two, false);
             Sim::SuspendPort(three, false);
             bus.FireBusReset(two);  // acknowledges the changes of the USB 2 bus only
         },
         0x0503, 0x0002'0303, 0x0040'0203, 0x0001'0504},
        {"over current",
         [&] {
             // Over current takes the port's enable bit away and sets 0x8: 0x0503 becomes 0x0509,
             // with change bits 0x2 and 0x8 making 0x000a. On USB 3 the link state goes to 4, so 4
             // << 5 = 0x80 joins the word and gives 0x0289.
             Sim::SetOverCurrent(two, true);
             Sim::SetOverCurrent(three, true);
         },
         0x000a'0509, 0x0002'0343, 0x0048'0289, 0x0001'0544},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.action();
        EXPECT_EQ(bus.GetUsbPortStatus(two), s.usb2Status);
        EXPECT_EQ(bus.GetUsbLinkInfo(two), s.usb2Link);
        EXPECT_EQ(bus.GetUsbPortStatus(three), s.usb3Status);
        EXPECT_EQ(bus.GetUsbLinkInfo(three), s.usb3Link);
    }
    Sim::Unplug(Sim::NativeGuid(two));
    EXPECT_EQ(Throws([&] { bus.GetUsbPortStatus(two); }).Type(), ErrorType::NotFound);
    EXPECT_EQ(Throws([&] { bus.GetUsbLinkInfo(two); }).Type(), ErrorType::NotFound);
    EXPECT_EQ(bus.GetUsbLinkInfo(M(hub)), 0x0001'0103u);  // the hub's own link, root port 1

    const auto gige = M(Sim::PlugCamera(Camera(53, InterfaceType::GigE)));
    const auto fw = M(Sim::PlugCamera(Camera(54, InterfaceType::Ieee1394)));
    // Both kinds of device exist but have no USB port, so the answer is NotSupported and not the
    // NotFound of the unplugged camera above.
    for (const auto& g : {gige, fw}) {
        EXPECT_EQ(Throws([&] { bus.GetUsbPortStatus(g); }).Type(), ErrorType::NotSupported);
        EXPECT_EQ(Throws([&] { bus.GetUsbLinkInfo(g); }).Type(), ErrorType::NotSupported);
    }
}

TEST_F(Host, ControllabilityAndInterfaceType) {
    const auto cam = M(Sim::PlugCamera(Camera(61, InterfaceType::GigE)));
    const auto hub = M(Sim::PlugDevice(Hub(InterfaceType::Usb3)));
    EXPECT_TRUE(bus.IsCameraControlable(cam));
    ASSERT_TRUE(Sim::SetControlledElsewhere(cam, true));
    EXPECT_FALSE(bus.IsCameraControlable(cam));
    Sim::SetControlledElsewhere(cam, false);
    EXPECT_TRUE(bus.IsCameraControlable(cam));
    // Only a camera can be controlled from elsewhere. The simulation reports this with false for
    // the hub, the wrapper with NotSupported.
    EXPECT_FALSE(Sim::SetControlledElsewhere(hub, true));
    EXPECT_EQ(Throws([&] { bus.IsCameraControlable(hub); }).Type(), ErrorType::NotSupported);
    EXPECT_EQ(bus.GetInterfaceTypeFromGuid(cam), OrlexManaged::InterfaceType::GigE);
    EXPECT_EQ(bus.GetInterfaceTypeFromGuid(hub), OrlexManaged::InterfaceType::Usb3);
    EXPECT_EQ(Throws([&] { bus.GetInterfaceTypeFromGuid(ManagedVelGuid()); }).Type(),
              ErrorType::NotFound);
}

TEST_F(Host, InjectedFaultsOfTheHostOperations) {
    const auto fw = M(Sim::PlugCamera(Camera(71, InterfaceType::Ieee1394)));
    const auto usb = M(Sim::PlugCamera(Camera(72, InterfaceType::Usb3)));
    struct Case {
        Sim::Operation operation;
        const ManagedVelGuid* device;
        std::function<void()> call;
    } cases[] = {
        {Sim::Operation::BusManagerReadPhyRegister, &fw, [&] { bus.ReadPhyRegister(fw, 0, 0, 0); }},
        {Sim::Operation::BusManagerWritePhyRegister, &fw,
         [&] { bus.WritePhyRegister(fw, 0, 0, 1, 1); }},
        {Sim::Operation::BusManagerGetUsbLinkInfo, &usb, [&] { bus.GetUsbLinkInfo(usb); }},
        {Sim::Operation::BusManagerGetUsbPortStatus, &usb, [&] { bus.GetUsbPortStatus(usb); }},
        {Sim::Operation::BusManagerIsCameraControlable, &usb,
         [&] { bus.IsCameraControlable(usb); }},
        {Sim::Operation::BusManagerGetTopology, nullptr, [&] { bus.GetTopology(); }},
    };
    // Each operation is called up to three times: with a fault meant for the other camera, with
    // its own fault, and once more with the fault used up. GetTopology has no device, so it skips
    // the first round and its fault names none.
    for (const auto& c : cases) {
        Sim::Fault fault;
        fault.operation = c.operation;
        if (c.device != nullptr) {
            // A fault for another device leaves this call alone.
            fault.device = Sim::NativeGuid(*c.device == fw ? usb : fw);
            Sim::InjectFault(fault);
            EXPECT_NO_THROW(c.call());
            // The fault for the other camera was not met by the call and is still waiting. It has
            // to go before the real one is injected.
            Sim::ClearFaults();
            fault.device = Sim::NativeGuid(*c.device);
        }
        const Orlex::Error cause =
            orlex_test::MakeError(Orlex::ErrorType::LowLevelFailure, "host controller died", 1);
        // The cause is chained below the timeout so that the conversion to OrxException can be
        // checked at both levels, the error itself and what led to it.
        fault.error = orlex_test::MakeError(Orlex::ErrorType::Timeout, "no answer", 2, &cause);
        Sim::InjectFault(fault);
        auto e = Throws(c.call);
        EXPECT_EQ(e.Type(), ErrorType::Timeout);
        EXPECT_EQ(e.CauseType(), ErrorType::LowLevelFailure);
        // An injected fault hits one call by default, so the same call works again straight away.
        EXPECT_NO_THROW(c.call());
    }
}
