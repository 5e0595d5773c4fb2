// Driver checks: which transport serves a device, and whether the host's settings let it work.

#include <Orlex/DriverChecks.h>
#include <Orlex/Transport.h>
#include <Orlex/Utilities.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "native/devices/sim/src/FaultPoint.h"
#include "native/utilities/src/HostFiles.h"

namespace Orlex {

namespace DriverChecks {

namespace {

// Plain concatenation, with no separator added, so the second part has to begin with '/'. With
// root "/tmp/host", "/sys/x" becomes "/tmp/host/sys/x"; with an empty root it stays as it is.
std::string Path(std::string_view root, std::string_view path) {
    return std::string(root) + std::string(path);
}

// A host file that a check needs but cannot read.
Error Unreadable(const std::string& path, const char* what) {
    return ORLEX_ERROR(ErrorType::Failed, std::string("cannot read ") + what + " from " + path);
}

// One description of everything that needs changing, or Ok.
Error Findings(const std::vector<std::string>& findings) {
    // Joins the findings with "; ", so "a" and "b" give the single text "a; b". The checks gather
    // what is wrong first and call this last, which lets one error name several settings at once.
    if (findings.empty()) {
        return {};
    }
    std::string text;
    for (const auto& f : findings) {
        text += text.empty() ? f : "; " + f;
    }
    return ORLEX_ERROR(ErrorType::IncompatibleDriver, text);
}

}  // namespace

Error CheckGigEHost(std::string_view interfaceName, std::string_view root) {
    const std::string name(interfaceName);
    // The name becomes a directory name below conf, so a slash, "." or ".." would lead the lookup
    // to something other than an interface's directory. IFNAMSIZ counts the terminating NUL, which
    // is why a name of exactly that length is refused too.
    if (name.empty() || name.size() >= IFNAMSIZ || name.find('/') != std::string::npos ||
        name == "." || name == "..") {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "'" + name + "' is not a network interface name");
    }
    const std::string conf = Path(root, "/proc/sys/net/ipv4/conf/");
    struct stat st {};
    // The kernel keeps one directory per interface here, so its existence answers whether the host
    // has the interface, without opening a socket.
    if (::stat((conf + name).c_str(), &st) != 0) {
        return ORLEX_ERROR(ErrorType::NotFound, "the host has no network interface '" + name + "'");
    }
    std::vector<std::string> findings;

    const std::string rmemPath = Path(root, "/proc/sys/net/core/rmem_max");
    const auto rmem = util::ReadNumber(rmemPath);
    // A setting that cannot be read ends the check with Failed rather than counting as a finding,
    // because its value is unknown.
    if (!rmem) {
        return Unreadable(rmemPath, "the largest socket receive buffer");
    }
    // The limit is 16 << 20 = 16777216 bytes. A host at 212992 gets a finding; one at exactly
    // 16777216 passes.
    if (*rmem < kMinimumReceiveBuffer) {
        findings.push_back(
            "net.core.rmem_max is " + std::to_string(*rmem) +
            " bytes, too small for a GigE Vision stream's receive buffer: set it "
            "to at least " +
            std::to_string(kMinimumReceiveBuffer) + " (sysctl -w net.core.rmem_max=" +
            std::to_string(kMinimumReceiveBuffer) + ", and in /etc/sysctl.d/ to keep it)");
    }

    // The kernel applies the larger of the interface's and the "all" value.
    const auto all = util::ReadNumber(conf + "all/rp_filter");
    const auto own = util::ReadNumber(conf + name + "/rp_filter");
    // Both values are needed for the comparison below. The error names the path of "all" when that
    // one is missing, otherwise the interface's own. A buffer finding gathered above is not
    // reported in this case.
    if (!all || !own) {
        return Unreadable(conf + (all ? name : std::string("all")) + "/rp_filter",
                          "reverse-path filtering");
    }
    // Only an effective value of 1 is strict. With all = 1 and own = 0 the larger is 1 and gives a
    // finding; with all = 1 and own = 2 it is 2, which is loose and passes.
    if (std::max(*all, *own) == 1) {
        findings.push_back(
            "reverse-path filtering is strict on " + name +
            " (net.ipv4.conf.all.rp_filter = " + std::to_string(*all) + ", net.ipv4.conf." + name +
            ".rp_filter = " + std::to_string(*own) +
            "), so replies of a camera whose address lies outside the interface's subnet are "
            "dropped: set both to 2 (loose) or 0 (sysctl -w net.ipv4.conf.all.rp_filter=2 "
            "net.ipv4.conf." +
            name + ".rp_filter=2)");
    }
    return Findings(findings);
}

Error CheckUsb3VisionHost(std::string_view deviceNode, std::string_view root) {
    const std::string node(deviceNode);
    // An absolute path is required because the root is put directly in front of it.
    if (node.empty() || node.front() != '/') {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "'" + node + "' is not the absolute path of a device node");
    }
    const std::string nodePath = Path(root, node);
    struct stat st {};
    // The result is kept beyond this test: the mode, owner and group in the access finding below
    // come from it.
    if (::stat(nodePath.c_str(), &st) != 0) {
        return ORLEX_ERROR(ErrorType::NotFound, "the device node " + node + " does not exist");
    }
    std::vector<std::string> findings;

    const std::string limitPath = Path(root, "/sys/module/usbcore/parameters/usbfs_memory_mb");
    const auto limit = util::ReadNumber(limitPath);
    if (!limit) {
        return Unreadable(limitPath, "the USB core's usbfs memory limit");
    }
    // Zero has to be excluded before the comparison, since as a number it lies below the minimum.
    // A limit of 16 gives a finding, 1000 does not.
    if (*limit != 0 && *limit < kMinimumUsbfsMemoryMb) {
        findings.push_back("usbcore.usbfs_memory_mb is " + std::to_string(*limit) +
                           " MiB, too little for a USB3 Vision stream: set it to at least " +
                           std::to_string(kMinimumUsbfsMemoryMb) + " (echo " +
                           std::to_string(kMinimumUsbfsMemoryMb) +
                           " > /sys/module/usbcore/parameters/usbfs_memory_mb, and "
                           "usbcore.usbfs_memory_mb=" +
                           std::to_string(kMinimumUsbfsMemoryMb) +
                           " on the kernel command line to keep it)");
    }
    // AT_EACCESS tests with the effective user and group, the ones that count when the node is
    // opened. Without it the real ids would be used, and the answer could disagree with the user
    // named in the finding.
    if (::faccessat(AT_FDCWD, nodePath.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        char mode[16];
        // The mask drops the file type bits and keeps the permission bits, at most four octal
        // digits: a character device with st_mode 020664 is shown as 0664.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        findings.push_back("this process (user " + std::to_string(::geteuid()) +
                           ") may not read and write " + node + " (mode " + mode + ", owner " +
                           std::to_string(st.st_uid) + ", group " + std::to_string(st.st_gid) +
                           "): add a udev rule that gives the camera's users access, for "
                           "example SUBSYSTEM==\"usb\", ATTR{idVendor}==\"<vendor>\", "
                           "MODE=\"0660\", GROUP=\"plugdev\", and add the user to that group");
    }
    return Findings(findings);
}

std::string NetworkInterfaceFor(const std::array<uint8_t, 4>& address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    // Address and masks all stay in network order, so they can be combined bit by bit without
    // swapping bytes.
    uint32_t wanted = 0;
    std::memcpy(&wanted, address.data(), 4);  // network order, as in sockaddr_in
    std::string name;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An interface may be listed without an address, and once for each address family. The
        // casts below hold only for AF_INET entries.
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr ||
            i->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const auto own = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        const auto mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        if ((own & mask) == (wanted & mask)) {
            name = i->ifa_name;
            break;
        }
    }
    ::freeifaddrs(list);
    return name;
}

}  // namespace DriverChecks

using Simulation::Operation;

Error Utilities::CheckDriver(const VelGuid* pGuid) {
    ORLEX_FAULT_POINT(Operation::UtilitiesCheckDriver, pGuid);
    if (pGuid == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "CheckDriver: pGuid is null");
    }
    // Find supplies both the transport that serves the identifier and the description that
    // transport needs. They are used only once it has returned Ok; its error goes to the caller
    // unchanged.
    std::shared_ptr<Transport> transport;
    DeviceDescription device;
    if (Error e = TransportRegistry::Find(*pGuid, &transport, &device); e != ErrorType::Ok) {
        return e;
    }
    return transport->CheckDriver(device);
}

Error Utilities::GetDriverDeviceName(const VelGuid* pGuid, std::string& deviceName) {
    ORLEX_FAULT_POINT(Operation::UtilitiesGetDriverDeviceName, pGuid);
    if (pGuid == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter, "GetDriverDeviceName: pGuid is null");
    }
    std::shared_ptr<Transport> transport;
    DeviceDescription device;
    if (Error e = TransportRegistry::Find(*pGuid, &transport, &device); e != ErrorType::Ok) {
        return e;
    }
    // The name is collected in a local string and moved out at the end, so the caller's deviceName
    // keeps its old content when either the lookup or the transport fails.
    std::string name;
    if (Error e = transport->GetDriverDeviceName(device, &name); e != ErrorType::Ok) {
        return e;
    }
    deviceName = std::move(name);
    return {};
}

}  // namespace Orlex
