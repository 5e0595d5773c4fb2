// The host checks for a USB3 Vision camera, over a fake host tree: the camera's device node found
// in sysfs by its serial number, the node's access and the usbfs memory limit.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "native/devices/aravis/src/UsbHost.h"

namespace {

namespace fs = std::filesystem;
using Orlex::ErrorType;

// A host tree in a temporary directory: USB devices as sysfs shows them (a link in
// /sys/bus/usb/devices to the device's directory), their nodes and the usbfs limit.
class UsbHost : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/orlex-usbhost-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
    }
    void TearDown() override { fs::remove_all(root); }

    void Write(const std::string& path, const std::string& text) {
        const fs::path file = root + path;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // A device `port` on `bus` at `address`, with these string descriptors; its node is made
    // when `node` is true.
    void Device(const std::string& port, int bus, int address, const std::string& serial,
                const std::string& vendor, const std::string& model, bool node = true) {
        const std::string dir = "/sys/devices/pci0000:00/usb" + std::to_string(bus) + "/" + port;
        Write(dir + "/serial", serial + "\n");
        Write(dir + "/manufacturer", vendor + "\n");
        Write(dir + "/product", model + "\n");
        Write(dir + "/busnum", std::to_string(bus) + "\n");
        Write(dir + "/devnum", std::to_string(address) + "\n");
        fs::create_directories(root + "/sys/bus/usb/devices");
        fs::create_symlink(root + dir, root + "/sys/bus/usb/devices/" + port);
        if (node) {
            char path[64];
            std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", bus, address);
            Write(path, "");
        }
    }
    void Limit(const std::string& mb) {
        Write("/sys/module/usbcore/parameters/usbfs_memory_mb", mb + "\n");
    }

    std::string root;
};

TEST_F(UsbHost, TheNodeIsFoundBySerialNumberAndVendorAmongTwins) {
    Device("2-1", 2, 5, "A100", "Acme", "Cam U3");
    Device("2-2", 2, 9, "B200", "Acme", "Cam U3");
    Device("3-4.1", 3, 17, "B200", "Other", "Sensor");  // the same serial from another vendor
    Write("/sys/bus/usb/devices/2-1:1.0/bInterfaceClass", "ef\n");  // an interface, no serial
    EXPECT_EQ(Orlex::aravis::UsbDeviceNode("A100", "Acme", "Cam U3", root), "/dev/bus/usb/002/005");
    EXPECT_EQ(Orlex::aravis::UsbDeviceNode("B200", "Other", "Sensor", root),
              "/dev/bus/usb/003/017");
    EXPECT_EQ(Orlex::aravis::UsbDeviceNode("B200", "Acme", "Cam U3", root), "/dev/bus/usb/002/009");
    // Aravis's vendor text may differ from the descriptor's; the serial alone then decides.
    EXPECT_EQ(Orlex::aravis::UsbDeviceNode("A100", "ACME Corp.", "", root), "/dev/bus/usb/002/005");
    EXPECT_EQ(Orlex::aravis::UsbDeviceNode("C300", "Acme", "Cam U3", root), "");
    EXPECT_EQ(Orlex::aravis::UsbDeviceNode("", "Acme", "Cam U3", root), "");
}

TEST_F(UsbHost, ChecksNameWhatIsMissing) {
    const struct {
        const char* name;
        bool node;  // the device node exists
        const char* limit;
        const char* serial;
        ErrorType type;
        const char* inDescription;
    } cases[] = {
        {"ready", true, "1000", "A100", ErrorType::Ok, ""},
        {"no usbfs limit", true, "0", "A100", ErrorType::Ok, ""},
        {"usbfs too small", true, "16", "A100", ErrorType::IncompatibleDriver,
         "usbcore.usbfs_memory_mb is 16 MiB"},
        {"no node", false, "1000", "A100", ErrorType::IncompatibleDriver,
         "has no device node /dev/bus/usb/002/005"},
        {"not in sysfs", true, "1000", "Z999", ErrorType::IncompatibleDriver,
         "serial number 'Z999' has no entry in /sys/bus/usb/devices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Device("2-1", 2, 5, "A100", "Acme", "Cam U3", c.node);
        Limit(c.limit);
        std::string node = "unset";
        const Orlex::Error e =
            Orlex::aravis::CheckUsb3VisionCamera(c.serial, "Acme", "Cam U3", root, &node);
        EXPECT_EQ(e.GetType(), c.type) << e.GetDescription();
        EXPECT_NE(std::string(e.GetDescription()).find(c.inDescription), std::string::npos)
            << e.GetDescription();
        EXPECT_EQ(node, std::string(c.serial) == "A100" ? "/dev/bus/usb/002/005" : "");
    }
}

// A node nobody may open (mode 0000), checked as an unprivileged user in a child process (the
// superuser may open any node).
TEST_F(UsbHost, ANodeThisUserMayNotOpenIsReported) {
    Device("2-1", 2, 5, "A100", "Acme", "Cam U3");
    Limit("1000");
    fs::permissions(root + "/dev/bus/usb/002/005", fs::perms::none);
    fs::permissions(root, fs::perms::all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(2);
        }
        const Orlex::Error e = Orlex::aravis::CheckUsb3VisionCamera("A100", "Acme", "", root);
        const std::string text = e.GetDescription();
        _exit(e.GetType() == ErrorType::IncompatibleDriver &&
                      text.find("(/dev/bus/usb/002/005)") != std::string::npos &&
                      text.find("may not read and write") != std::string::npos
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "no unprivileged user (65534) to check as in this user namespace";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
