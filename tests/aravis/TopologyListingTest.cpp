// Aravis cameras in the bus topology and in orlex-grab's listing, against Aravis's fake camera in
// the test's private network namespace (Main.cpp enters it with unshare -n; the fixture switches
// Aravis on only there, and orlex-grab runs there as the test's child).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <OrlexManaged/OrlexManaged.h>

#include "tests/aravis/FakeCameraFixture.h"

namespace {

namespace M = OrlexManaged;
using Node = M::ManagedTopologyNode;

constexpr uint32_t kSerial = 40311;

class AravisTopology : public orlex_test::FakeCameraTest {
  protected:
    void SetUp() override {
        FakeCameraTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(fake.Start(std::to_string(kSerial))) << "orlex-fake-gige did not start";
    }
};

// The nodes of the tree whose identifier is `guid`, with their parents.
void FindNode(const Node& node, const Node* parent, const M::ManagedVelGuid& guid,
              std::vector<std::pair<const Node*, const Node*>>* found) {
    if (node.GetGuid()->Equals(&guid)) {
        found->emplace_back(&node, parent);
    }
    for (uint32_t i = 0; i < node.GetNumChildren(); ++i) {
        FindNode(*node.GetChild(i), &node, guid, found);
    }
}

TEST_F(AravisTopology, TheCameraSitsUnderAGigEBusUntilItGoes) {
    M::ManagedBusManager::EnableTransports("sim");
    const uint32_t simulatedBuses = bus.GetTopology().GetNumChildren();

    SwitchOn("sim,aravis");
    const M::ManagedVelGuid guid = bus.GetCameraFromSerialNumber(kSerial);
    const Node root = bus.GetTopology();
    ASSERT_EQ(root.GetNumChildren(), simulatedBuses + 1) << "one bus node for the GigE camera";
    std::vector<std::pair<const Node*, const Node*>> found;
    FindNode(root, nullptr, guid, &found);
    ASSERT_EQ(found.size(), 1u) << "the camera is in the tree once";
    const Node& node = *found[0].first;
    const Node& gige = *found[0].second;
    EXPECT_EQ(node.GetNodeType(), Node::NodeType::Camera);
    EXPECT_EQ(node.GetInterfaceType(), M::InterfaceType::GigE);
    EXPECT_EQ(node.GetDeviceId(), 1);
    EXPECT_EQ(node.GetNumChildren(), 0u);
    ASSERT_EQ(node.GetNumPorts(), 1u);
    EXPECT_EQ(node.GetPortType(0), Node::PortType::ConnectedToParent);
    EXPECT_EQ(gige.GetNodeType(), Node::NodeType::Bus);
    EXPECT_EQ(gige.GetInterfaceType(), M::InterfaceType::GigE);
    ASSERT_EQ(gige.GetNumChildren(), 1u);
    ASSERT_EQ(gige.GetNumPorts(), 1u);
    EXPECT_EQ(gige.GetPortType(0), Node::PortType::ConnectedToChild);
    EXPECT_EQ(&gige, &*root.GetChild(simulatedBuses)) << "after the simulated buses";

    // Gone from discovery, gone from the tree.
    fake.Kill();
    bus.RescanBus();
    EXPECT_EQ(bus.GetTopology().GetNumChildren(), simulatedBuses);
}

// orlex-grab --list: the camera line with serial, model, interface and addresses, and the camera
// under its GigE bus in the tree.
TEST_F(AravisTopology, OrlexGrabListsTheCamera) {
    SwitchOn("aravis");
    const std::vector<M::CameraInfo> cameras = M::ManagedBusManager::DiscoverGigECameras();
    ASSERT_EQ(cameras.size(), 1u);
    ASSERT_TRUE(cameras[0].macAddress().has_value());
    const std::vector<uint8_t> m = cameras[0].macAddress()->GetAddressBytes();
    ASSERT_EQ(m.size(), 6u);
    char mac[32];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    M::ManagedBusManager::EnableTransports("sim");

    std::string out;
    {
        FILE* p = popen("'" ORLEX_GRAB "' --transport aravis --list", "r");
        ASSERT_NE(p, nullptr);
        char chunk[512];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) {
            out.append(chunk, n);
        }
        ASSERT_EQ(pclose(p), 0) << out;
    }
    const std::string serial = std::to_string(kSerial);
    EXPECT_EQ(out.find("No camera found"), std::string::npos) << out;
    std::string line = "  camera 0: serial ";
    line += serial;
    line += ", GigE, Aravis Fake, mono, IP 127.0.0.1";
    // On the loopback interface the fake camera's MAC address is all zeros: unknown, left out.
    if (m != std::vector<uint8_t>(6, 0)) {
        line += ", MAC ";
        line += mac;
    }
    line += "\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::string tree = "  Bus 3: GigE [ports: child]\n    Camera ";
    tree += serial;
    tree += " (GigE, node 1) [ports: parent]\n";
    EXPECT_NE(out.find(tree), std::string::npos) << out;
}

}  // namespace
