// Driver checks: the transport that serves a camera, and the host settings each transport needs.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <Orlex/DriverChecks.h>
#include <Orlex/Simulation.h>
#include <Orlex/Transport.h>
#include <OrlexManaged/ManagedUtilities.h>
#include <OrlexManaged/Simulation.h>

#include "tests/support/SimFixture.h"
#include "tests/utilities/UtilityTestSupport.h"

namespace Sim = Orlex::Simulation;
namespace fs = std::filesystem;
using Orlex::InterfaceType;
using orlex_test::Throws;
using OrlexManaged::ErrorType;
using OrlexManaged::ManagedUtilities;
using OrlexManaged::ManagedVelGuid;

// Tests driver checks at two levels. The DriverCheck tests pass an identifier to ManagedUtilities,
// where the device's own transport supplies the answer and a failure arrives as an OrxException.
// The DriverHostChecks tests call Orlex::DriverChecks directly and get failures back as
// Orlex::Error values. Most of those read a file tree built by HostTree and passed as the root, so
// that the machine's own settings don't decide the result.
class DriverCheck : public orlex_test::SimFixture {};

TEST_F(DriverCheck, SimulatedCamerasAreServedBySim) {
    for (auto type :
         {InterfaceType::Usb3, InterfaceType::GigE, InterfaceType::Usb2, InterfaceType::Ieee1394}) {
        Sim::CameraSpec spec;
        spec.interfaceType = type;
        // Earlier cameras stay plugged in during the loop, so each identifier has to pick out its
        // own device among several.
        const ManagedVelGuid guid = Sim::ManagedGuid(Sim::PlugCamera(spec));
        EXPECT_NO_THROW(ManagedUtilities::CheckDriver(guid));
        EXPECT_EQ(ManagedUtilities::GetDriverDeviceName(guid), "sim");
    }
}

TEST_F(DriverCheck, UnknownCameraIsNotFound) {
    // Two ways to be unknown: an identifier that was valid until its camera was unplugged, and one
    // that no plugged camera was given. Both must give the same error.
    const ManagedVelGuid gone = Sim::ManagedGuid(Sim::PlugCamera());
    Sim::Unplug(gone);
    ManagedVelGuid never;
    never.value0 = 0xdeadbeef;
    for (const auto& guid : {gone, never}) {
        // Two lambdas have two different types, so both are wrapped in std::function to form one
        // list.
        for (auto call :
             {std::function<void()>([&] { ManagedUtilities::CheckDriver(guid); }),
              std::function<void()>([&] { ManagedUtilities::GetDriverDeviceName(guid); })}) {
            auto e = Throws(call);
            EXPECT_EQ(e.Type(), ErrorType::NotFound);
            EXPECT_NE(std::string(e.what()).find("no device has the identifier"), std::string::npos)
                << e.what();
        }
    }
}

// A transport of its own answers for its devices: the check and the name come from it, its
// description of what to change reaches the application, and a NUL in a name cuts it there.
TEST_F(DriverCheck, EachTransportAnswersForItsDevices) {
    // The smallest transport these calls need: it lists one device and answers for it. OpenSession
    // only has to exist, as neither call under test opens a session.
    class Network final : public Orlex::Transport {
      public:
        std::string_view Name() const override { return "net"; }
        Orlex::Error EnumerateDevices(std::vector<Orlex::DeviceDescription>* devices) override {
            Orlex::DeviceDescription d;
            // The test builds its managed identifier from this same value below; that match is
            // what leads the calls to this transport.
            d.guid.value[0] = 0x6e657400;
            d.isCamera = true;
            devices->push_back(d);
            // An Error built without arguments means success.
            return {};
        }
        Orlex::Error OpenSession(const Orlex::VelGuid&, std::unique_ptr<Orlex::Session>*) override {
            return Orlex::Error(Orlex::ErrorType::NotSupported, "no sessions", "t", 1, "d");
        }
        // The description given here must reach the caller unchanged as the exception's what().
        Orlex::Error CheckDriver(const Orlex::DeviceDescription&) override {
            return Orlex::Error(Orlex::ErrorType::IncompatibleDriver, "set rp_filter to 2", "t", 2,
                                "d");
        }
        // The length of 9 is given explicitly (4 characters, the NUL, 4 more), since a string
        // built from the literal alone would already end at the NUL. The caller must see only
        // "eth7".
        Orlex::Error GetDriverDeviceName(const Orlex::DeviceDescription&,
                                         std::string* name) override {
            *name = std::string("eth7\0junk", 9);
            return {};
        }
    };
    auto transport = std::make_shared<Network>();
    Orlex::TransportRegistry::Register(transport);
    ManagedVelGuid guid;
    guid.value0 = 0x6e657400;
    auto e = Throws([&] { ManagedUtilities::CheckDriver(guid); });
    EXPECT_EQ(e.Type(), ErrorType::IncompatibleDriver);
    EXPECT_STREQ(e.what(), "set rp_filter to 2");
    EXPECT_EQ(ManagedUtilities::GetDriverDeviceName(guid), "eth7");
    // The simulated bus still answers for its own.
    const ManagedVelGuid sim = Sim::ManagedGuid(Sim::PlugCamera());
    EXPECT_NO_THROW(ManagedUtilities::CheckDriver(sim));
    // The fixture clears only simulated devices and faults, so the test has to take its own
    // transport out of the registry, or later tests in the process would still find it.
    Orlex::TransportRegistry::Unregister(transport.get());
}

TEST_F(DriverCheck, InjectedFaultsConcernTheirCamera) {
    const ManagedVelGuid a = Sim::ManagedGuid(Sim::PlugCamera());
    const ManagedVelGuid b = Sim::ManagedGuid(Sim::PlugCamera());
    for (auto op :
         {Sim::Operation::UtilitiesCheckDriver, Sim::Operation::UtilitiesGetDriverDeviceName}) {
        Sim::Fault fault;
        fault.operation = op;
        // Ties the fault to camera b, so a call for camera a must neither fail nor use the fault
        // up.
        fault.device = Sim::NativeGuid(b);
        fault.error =
            orlex_test::MakeError(Orlex::ErrorType::IncompatibleDriver, "driver too old", 5);
        Sim::InjectFault(fault);
        auto call = [&](const ManagedVelGuid& g) {
            if (op == Sim::Operation::UtilitiesCheckDriver) {
                ManagedUtilities::CheckDriver(g);
            } else {
                ManagedUtilities::GetDriverDeviceName(g);
            }
        };
        // The order of the three calls shows the fault's life: a passes and leaves it in place, b
        // meets it, and the second call for b passes because the fault is spent after one use.
        EXPECT_NO_THROW(call(a));
        auto e = Throws([&] { call(b); });
        EXPECT_EQ(e.Type(), ErrorType::IncompatibleDriver);
        EXPECT_STREQ(e.what(), "driver too old");
        EXPECT_NO_THROW(call(b));
    }
}

namespace {

// A prepared host tree: the files the checks read, under a root of their own.
class HostTree {
  public:
    void Write(const std::string& path, const std::string& content) {
        // Joined as text because path starts with a slash: the path operator / would treat it as
        // absolute and drop the root, and the file would land in the real system tree.
        const fs::path file = dir.path().string() + path;
        fs::create_directories(file.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the checks can read the content at once.
        std::ofstream(file) << content;
    }
    // A GigE host: the receive buffer limit, and rp_filter for "all" and for eth0.
    void GigE(const std::string& rmem, const std::string& all, const std::string& eth0) {
        Write("/proc/sys/net/core/rmem_max", rmem + "\n");
        Write("/proc/sys/net/ipv4/conf/all/rp_filter", all + "\n");
        Write("/proc/sys/net/ipv4/conf/eth0/rp_filter", eth0 + "\n");
    }
    std::string root() const { return dir.path().string(); }

    orlex_test::TempDir dir;
};

// One prepared host and the expected outcome. Each text in inDescription must occur somewhere in
// the error's description; an empty list checks the type alone.
struct HostCase {
    const char* name;
    std::string rmem, all, eth0;
    Orlex::ErrorType type;
    std::vector<std::string> inDescription;
};

}  // namespace

// Linux applies the larger of the "all" and interface values of rp_filter, where 1 is strict and 2
// is loose. So 1 with 0 gives 1 and fails, while 2 with 1 gives 2 and passes. This is also why the
// advice for a strict "all" can be to set eth0 to 2.
TEST(DriverHostChecks, GigE) {
    // Taken from the library's constant so that the cases follow it. A limit exactly equal to the
    // minimum must pass.
    const std::string big = std::to_string(Orlex::DriverChecks::kMinimumReceiveBuffer);
    const HostCase cases[] = {
        {"all good", big, "0", "0", Orlex::ErrorType::Ok, {}},
        {"loose filtering", big, "2", "2", Orlex::ErrorType::Ok, {}},
        {"small buffer",
         "212992",
         "0",
         "0",
         Orlex::ErrorType::IncompatibleDriver,
         {"net.core.rmem_max is 212992", "sysctl -w net.core.rmem_max=" + big}},
        {"strict on all",
         big,
         "1",
         "0",
         Orlex::ErrorType::IncompatibleDriver,
         {"strict on eth0", "net.ipv4.conf.all.rp_filter = 1", "net.ipv4.conf.eth0.rp_filter=2"}},
        {"strict on the interface",
         big,
         "0",
         "1",
         Orlex::ErrorType::IncompatibleDriver,
         {"net.ipv4.conf.eth0.rp_filter = 1"}},
        {"loose wins over strict", big, "2", "1", Orlex::ErrorType::Ok, {}},
        {"both",
         "4096",
         "1",
         "1",
         Orlex::ErrorType::IncompatibleDriver,
         {"rmem_max is 4096", "; reverse-path filtering is strict"}},
        {"unreadable", "", "0", "0", Orlex::ErrorType::Failed, {"rmem_max"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so no setting carries over from the one before.
        HostTree host;
        host.GigE(c.rmem, c.all, c.eth0);
        const Orlex::Error e = Orlex::DriverChecks::CheckGigEHost("eth0", host.root());
        EXPECT_EQ(e.GetType(), c.type) << e.GetDescription();
        for (const auto& text : c.inDescription) {
            EXPECT_NE(std::string(e.GetDescription()).find(text), std::string::npos)
                << e.GetDescription();
        }
        // The tree has no entry for eth9, which must give NotFound whatever the other settings of
        // the case are.
        const Orlex::Error missing = Orlex::DriverChecks::CheckGigEHost("eth9", host.root());
        EXPECT_EQ(missing.GetType(), Orlex::ErrorType::NotFound);
        // The interface name selects a directory under conf, so a name that would step out of it
        // is refused as a parameter and not looked up.
        EXPECT_EQ(Orlex::DriverChecks::CheckGigEHost("../all", host.root()).GetType(),
                  Orlex::ErrorType::InvalidParameter);
    }
}

// The checks read the host and change nothing.
TEST(DriverHostChecks, OnlyRead) {
    HostTree host;
    // Both settings are too low or too strict on purpose, so that the checks go down the paths
    // where they have a change to suggest.
    host.GigE("1000", "1", "1");
    host.Write("/sys/module/usbcore/parameters/usbfs_memory_mb", "16\n");
    host.Write("/dev/bus/usb/002/005", "");
    // Joins the path and content of every regular file into one text, so a file that is added,
    // removed or altered makes the two snapshots differ.
    auto snapshot = [&] {
        std::string all;
        for (const auto& f : fs::recursive_directory_iterator(host.dir.path())) {
            if (f.is_regular_file()) {
                std::ifstream in(f.path());
                all +=
                    f.path().string() + "=" + std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return all;
    };
    const std::string before = snapshot();
    EXPECT_EQ(Orlex::DriverChecks::CheckGigEHost("eth0", host.root()).GetType(),
              Orlex::ErrorType::IncompatibleDriver);
    EXPECT_EQ(
        Orlex::DriverChecks::CheckUsb3VisionHost("/dev/bus/usb/002/005", host.root()).GetType(),
        Orlex::ErrorType::IncompatibleDriver);
    EXPECT_EQ(snapshot(), before);
}

TEST(DriverHostChecks, Usb3Vision) {
    struct Case {
        const char* limit;
        Orlex::ErrorType type;
        const char* inDescription;
    };
    // The limit is inclusive: 1000 passes and 999 does not. Zero passes too, so a plain "less than
    // 1000" comparison would be wrong.
    const Case cases[] = {
        {"0", Orlex::ErrorType::Ok, ""},  // no limit
        {"1000", Orlex::ErrorType::Ok, ""},
        {"16", Orlex::ErrorType::IncompatibleDriver, "usbcore.usbfs_memory_mb is 16 MiB"},
        {"999", Orlex::ErrorType::IncompatibleDriver, "at least 1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        HostTree host;
        host.Write("/sys/module/usbcore/parameters/usbfs_memory_mb", std::string(c.limit) + "\n");
        host.Write("/dev/bus/usb/002/005", "");
        const Orlex::Error e =
            Orlex::DriverChecks::CheckUsb3VisionHost("/dev/bus/usb/002/005", host.root());
        EXPECT_EQ(e.GetType(), c.type) << e.GetDescription();
        EXPECT_NE(std::string(e.GetDescription()).find(c.inDescription), std::string::npos)
            << e.GetDescription();
        // A missing node is NotFound under each of the limits above, including those that are too
        // low.
        EXPECT_EQ(
            Orlex::DriverChecks::CheckUsb3VisionHost("/dev/bus/usb/002/006", host.root()).GetType(),
            Orlex::ErrorType::NotFound);
    }
}

// A device node this user may not open is reported with what to change. Run as an unprivileged
// user in a child process, since the superuser may open any node.
TEST(DriverHostChecks, Usb3VisionNodePermissions) {
    HostTree host;
    // Zero means no memory limit, so the node's permissions are the only thing left to complain
    // about.
    host.Write("/sys/module/usbcore/parameters/usbfs_memory_mb", "0\n");
    host.Write("/dev/bus/usb/002/005", "");
    const fs::path node = host.root() + "/dev/bus/usb/002/005";
    fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write);
    // mkdtemp creates the directory for its owner alone. Without this, the other user would be
    // stopped at the directory and never get to the node's own permissions.
    fs::permissions(host.dir.path(), fs::perms::all);  // the unprivileged user may walk the tree
    // Giving up superuser rights can't be undone, so it happens in a child and the test process
    // keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Exit code 2 means the switch failed, 1 that the check gave another answer, and 0
        // that it answered as expected. The child leaves through _exit so that it runs no
        // destructors or exit handlers; HostTree's would delete the tree that the parent still
        // uses.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        const Orlex::Error e =
            Orlex::DriverChecks::CheckUsb3VisionHost("/dev/bus/usb/002/005", host.root());
        const std::string text = e.GetDescription();
        ::_exit(e.GetType() == Orlex::ErrorType::IncompatibleDriver &&
                        text.find("may not read and write /dev/bus/usb/002/005") !=
                            std::string::npos &&
                        text.find("udev rule") != std::string::npos
                    ? 0
                    : 1);
    }
    int status = 0;
    // The wait also keeps the tree in place until the child has finished reading it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and not by a signal, so this
    // is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The owner may.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner case needs the node to be this user's";
    }
    // Only the child changed its user. This process is still the superuser that created the node,
    // so the same check on the same tree must now pass.
    EXPECT_EQ(
        Orlex::DriverChecks::CheckUsb3VisionHost("/dev/bus/usb/002/005", host.root()).GetType(),
        Orlex::ErrorType::Ok);
}

TEST(DriverHostChecks, NetworkInterfaceOfAnAddress) {
    EXPECT_EQ(Orlex::DriverChecks::NetworkInterfaceFor({127, 0, 0, 1}), "lo");
    EXPECT_EQ(Orlex::DriverChecks::NetworkInterfaceFor({127, 1, 2, 3}), "lo");
}
