// The GVCP reports over the whole stack: the decoded bootstrap registers and the register and
// memory commands.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

#include "bus/src/GuidConversion.h"
#include "tests/support/SimFixture.h"
#include "tools/orlex-grab/GigEReport.h"

namespace {

namespace M = OrlexManaged;
namespace Sim = Orlex::Simulation;

// Runs the GigE report functions against one simulated camera with known addresses and serial
// number. SetUp plugs the camera, converts its native identifier to the managed form and connects,
// so each test starts with an open camera. One test looks for decoded lines in the bootstrap
// report; the other sends text commands through GvcpCommand and checks the result, the output and
// the exception for a refused write.
class GigEReport : public orlex_test::SimFixture {
  protected:
    void SetUp() override {
        // The base must run first: it unplugs every device, and would remove the camera plugged
        // below.
        SimFixture::SetUp();
        Sim::CameraSpec spec;
        spec.serialNumber = 8800001;
        spec.interfaceType = Orlex::InterfaceType::GigE;
        spec.width = 16;
        spec.height = 4;
        spec.macAddress = {0x02, 0x4f, 0x52, 0x01, 0x02, 0x03};
        spec.ipAddress = {192, 0, 2, 44};
        spec.subnetMask = {255, 255, 255, 0};
        const Orlex::VelGuid g = Sim::PlugCamera(spec);
        M::ManagedVelGuid m;
        M::detail::ConvertToManagedGuid(&g, &m);
        camera.Connect(m);
    }
    // Destroyed after TearDown, so its device is unplugged while this object still exists.
    M::ManagedGigECamera camera;
};

TEST_F(GigEReport, BootstrapIsPrintedDecoded) {
    std::ostringstream out;
    orlex_grab::PrintBootstrap(camera, out);
    const std::string text = out.str();
    // Each line is searched for on its own, so neither the order nor further lines matter. The
    // closing newline makes sure that nothing follows the value.
    for (const char* line : {
             "  0x0000  version                        2.0\n",
             "  0x0004  device mode                    0x80000001 big-endian, class 0, UTF-8\n",
             "  0x0008  MAC address                    02:4f:52:01:02:03\n",
             "  0x0014  IP configuration               LLA DHCP\n",
             "  0x0024  current IP address             192.0.2.44\n",
             "  0x0034  current subnet mask            255.255.255.0\n",
             "  0x0068  model name                     \"Orlex Sim 5MP\"\n",
             "  0x00D8  serial number                  \"8800001\"\n",
             "  0x0938  heartbeat timeout              3000 ms\n",
             "  0x093C  timestamp tick frequency       1000000000 Hz\n",
             "  0x0954  heartbeat                      enabled\n",
             "  0x0A00  control channel privilege      control\n",
             "  0x0D04  stream 0 packet size           1500 bytes, do not fragment\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    }
    // Only the start of the URL is compared; what follows the second semicolon is left open.
    EXPECT_NE(text.find("first URL                      \"Local:Orlex_Sim.xml;10000;"),
              std::string::npos);
}

TEST_F(GigEReport, CommandsReadWriteAndDumpMemory) {
    struct Case {
        const char* command;
        const char* printed;
    };
    // The order matters, since all cases share one camera: the write changes 3000 to 5000 and the
    // next read must see it. That read gives the address in decimal, 2360 being 0x938. The dump of
    // 20 bytes fills one row of 16 and leaves 4 for the row at 0x58, with zero bytes shown as
    // dots.
    const Case cases[] = {
        {"read:0x0938", "0x00000938 = 0x00000BB8 (3000)\n"},
        {"write:0x938=5000", "0x00000938 = 0x00001388 (5000)\n"},
        {"read:2360", "0x00000938 = 0x00001388 (5000)\n"},
        {"mem:0x48:20",
         "00000048  4f 72 6c 65 78 20 49 6d 61 67 69 6e 67 00 00 00  Orlex Imaging...\n"
         "00000058  00 00 00 00                                      ....\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        EXPECT_TRUE(orlex_grab::GvcpCommand(camera, c.command, out)) << c.command;
        EXPECT_EQ(out.str(), c.printed) << c.command;
    }
    // Malformed commands must return false and print nothing. They include missing parts, an
    // unknown command word, a length of 0, digits that aren't hexadecimal, and 0x100000000, which
    // is one more than 32 bits can hold.
    for (const char* bad :
         {"read", "read:", "read:x", "write:0x938", "write:0x938=", "mem:0x48", "mem:0x48:0",
          "peek:0x0", "read:0x100000000", "memw:0xE8=6f72", "memw:0xE8=zz00aa11", "memw:0xE8="}) {
        std::ostringstream out;
        EXPECT_FALSE(orlex_grab::GvcpCommand(camera, bad, out)) << bad;
        EXPECT_TRUE(out.str().empty()) << bad;
    }
    std::ostringstream out;
    // This command is well formed, so the refusal comes as an exception and not as a false return.
    EXPECT_THROW(orlex_grab::GvcpCommand(camera, "write:0x0=1", out), M::OrxException)
        << "read-only register";
}

}  // namespace
